// The requests a page made that leave it: data: and blob: URLs are bytes
// the page holds (its empty icon, an image saved, the player's worklet);
// anything else but the page's own files (`own`) would leave it.
export function requestsElsewhere(requests, own) {
  return requests.filter((url) => !own.includes(url) && !url.startsWith('blob:') && !url.startsWith('data:'));
}
