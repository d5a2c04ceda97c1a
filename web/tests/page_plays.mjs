// The page's player in headless Chromium and Firefox, opened from disk, on
// sound that needs no device: its file is loaded at the first Listen and not
// before; the example plays, and so does what the player gets, neither
// silent, the two not alike; the grid marks the row the player reports, a
// tab or row chosen moves the playing there, and the switch keeps the
// pattern and row; space plays and pauses; a module the player refuses, one
// whose song is empty and one too large each say so, and the rest plays on;
// a page without its player file says that; served by a static host, it
// plays alike; no request leaves the page. A
// screenshot of the paused example goes to the build folder.
//
// The test taps the player where the page makes it (AudioWorkletNode): an
// AnalyserNode on its output, and the messages on its port. The page has
// no hook of its own for this.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { testArguments, requireFile } from './arguments.mjs';
import { inFreshBrowser, requestsElsewhere, requireBrowsers, watchPage } from './browser_pages.mjs';

const given = testArguments(['missing', 'page', 'player', 'chromium', 'firefox', 'node-modules', 'checkout', 'scratch',
  'screenshot']);
requireFile(given, given.player, 'the page\'s player file');
const puppeteer = requireBrowsers(given);

const scratch = fs.mkdtempSync(path.join(given.scratch, 'plays-'));
const demo = path.join(given.checkout, 'examples', 'demo.mod');
const corpus = path.join(given.checkout, 'tests', 'fuzz', 'corpus');
// Modules the converter takes that libopenmpt does not play as they are:
// one it cannot open, one whose song holds no position; and one past what
// the page hands its player.
const unplayable = [
  { file: path.join(corpus, 'startrekker_midi.mod'), told: /^Cannot play the module: libopenmpt cannot open it/ },
  { file: path.join(corpus, 'fifteen_samples_no_song.mod'), told: /^Cannot play the module: its song holds no position\.$/ },
  { file: path.join(scratch, 'huge.mod'), told: /^Cannot play the module: 100 MB, and the player takes modules of at most 64 MB\.$/ },
];
fs.copyFileSync(demo, unplayable[2].file);
fs.truncateSync(unplayable[2].file, 100e6);

const isRoot = typeof process.getuid === 'function' && process.getuid() === 0;
const browsers = [
  {
    name: 'Chromium',
    screenshot: given.screenshot,
    launch: {
      browser: 'chrome',
      executablePath: given.chromium,
      args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
        '--autoplay-policy=no-user-gesture-required', ...(isRoot ? ['--no-sandbox'] : [])],
    },
  },
  {
    // Headless, Firefox has no sound output but cubeb's mock one.
    name: 'Firefox',
    screenshot: given.screenshot.replace(/\.png$/, '-firefox.png'),
    launch: {
      browser: 'firefox',
      executablePath: given.firefox,
      extraPrefsFirefox: { 'media.autoplay.default': 0, 'media.autoplay.blocking_policy': 0, 'media.cubeb.force_mock_context': true },
    },
  },
];

// Runs in the page before its own script: each player node's output into an
// analyser, the messages on its port, and a copy of each module loaded.
function tapPlayers() {
  const made = window.AudioWorkletNode;
  window.zrvnTaps = [];
  // Firefox runs this in its first, empty document too, which has no audio.
  if (!made) {
    return;
  }
  window.AudioWorkletNode = class extends made {
    constructor(...given) {
      super(...given);
      const tap = { analyser: this.context.createAnalyser(), messages: [], loads: [] };
      this.connect(tap.analyser);
      this.port.addEventListener('message', (event) => tap.messages.push(event.data));
      const send = this.port.postMessage.bind(this.port);
      this.port.postMessage = (message, transfer) => {
        if (message.kind === 'load') {
          tap.loads.push(message.bytes.slice(0));
        }
        send(message, transfer);
      };
      window.zrvnTaps.push(tap);
    }
  };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The section of the n-th result, its control and grid.
const article = (index) => '#results article:nth-of-type(' + (index + 1) + ')';

async function told(page, index) {
  return page.$eval(article(index) + ' .listen .told', (element) => element.textContent);
}

async function waitForTold(page, index, pattern) {
  await page.waitForFunction((selector, source) => new RegExp(source).test(document.querySelector(selector).textContent),
    { timeout: 20000 }, article(index) + ' .listen .told', pattern.source);
  return told(page, index);
}

// The player's messages since `from`, and the loudest sample of its output
// over a few reads.
async function heard(page, from) {
  return page.evaluate(async (start) => {
    const tap = window.zrvnTaps[0];
    const data = new Float32Array(tap.analyser.fftSize);
    let peak = 0;
    for (let read = 0; read < 5; ++read) {
      tap.analyser.getFloatTimeDomainData(data);
      peak = Math.max(peak, ...Array.from(data, Math.abs));
      await new Promise((resolve) => setTimeout(resolve, 60));
    }
    return { peak, messages: tap.messages.slice(start) };
  }, from);
}

const messageCount = (page) => page.evaluate(() => (window.zrvnTaps[0] ? window.zrvnTaps[0].messages.length : 0));

// Waits until the player has reported `count` rows more than at `from`.
async function waitForRows(page, from, count) {
  await page.waitForFunction((start, rows) => window.zrvnTaps[0] &&
    window.zrvnTaps[0].messages.slice(start).filter((message) => message.kind === 'position').length >= rows,
  { timeout: 20000 }, from, count);
}

const positions = (messages) => messages.filter((message) => message.kind === 'position');
const last = (messages) => positions(messages).pop();

// What the grid shows as playing: the selected tab's pattern and the marked row.
async function marked(page, index) {
  return page.$eval(article(index), (section) => ({
    pattern: Number(section.querySelector('[role="tab"][aria-selected="true"]').textContent),
    row: section.querySelector('tbody tr.playing') ? section.querySelector('tbody tr.playing').sectionRowIndex : -1,
    current: section.querySelectorAll('tbody tr[aria-current="true"]').length,
  }));
}

// Pauses from the keyboard (space on the focused button) and waits for the
// control to say where.
async function pauseWithSpace(page, index) {
  await page.focus(article(index) + ' .listen button.play');
  await page.keyboard.press(' ');
  return waitForTold(page, index, /^Paused at /);
}

// Both modules the player was handed, rendered without a device from the
// start of pattern 2 (the module's position 3, the image's 2), whose
// effects the image leaves out: the loudness (RMS) of each, and that of
// their difference.
async function renderedApart(page) {
  return page.evaluate(async () => {
    const [module, image] = window.zrvnTaps[0].loads;
    const render = async (bytes, order) => {
      const context = new OfflineAudioContext(2, 4 * 44100, 44100);
      const player = await zrvnPlayer.start(context);
      await player.load(bytes.slice(0), order, 0, true);
      return (await context.startRendering()).getChannelData(0);
    };
    const [heardModule, heardImage] = [await render(module, 3), await render(image, 2)];
    const rms = (samples) => Math.sqrt(samples.reduce((sum, sample) => sum + sample * sample, 0) / samples.length);
    return { module: rms(heardModule), image: rms(heardImage), apart: rms(heardModule.map((sample, at) => sample - heardImage[at])) };
  });
}

// Every check of the player in one browser; what it measured, as a line.
async function checkPage(browser, kind) {
  const page = await browser.newPage();
  const pageUrl = pathToFileURL(path.resolve(given.page)).href;
  const playerUrl = pathToFileURL(path.resolve(given.player)).href;
  const requests = [];
  const problems = [];
  watchPage(page, requests, problems);
  await page.evaluateOnNewDocument(tapPlayers);
  await page.goto(pageUrl, { waitUntil: 'load' });
  await (await page.$('#modules')).uploadFile(demo);
  await page.waitForSelector(article(0) + ' table', { timeout: 20000 });
  // Converting costs nothing of the player: its file is not loaded yet.
  assert.deepEqual(await page.evaluate(() => [typeof zrvnPlayer, window.zrvnTaps.length]), ['undefined', 0],
    'no player before Listen');
  assert.ok(!requests.includes(playerUrl), 'zrvn-player.js is not asked for before Listen');
  const control = await page.$eval(article(0) + ' .listen', (group) => ({
    role: group.getAttribute('role'),
    radios: Array.from(group.querySelectorAll('[role="radiogroup"] input[type="radio"]'), (radio) => radio.parentElement.textContent.trim()),
    live: group.querySelector('.told').getAttribute('aria-live'),
  }));
  assert.deepEqual(control, { role: 'group', radios: ['The module', 'What the player gets (demo.sav.mod)'], live: 'polite' });

  await page.click(article(0) + ' .listen button.play');
  const said = await waitForTold(page, 0, /^(Playing|Cannot play)/);
  if (kind.name === 'Firefox' && /no sound output/.test(said)) {
    return 'Firefox: skipped, the headless browser gives the page no sound output (' + said + ')';
  }
  assert.equal(said, 'Playing the module: position 0, pattern 0.');
  await waitForRows(page, 0, 4);
  const module = await heard(page, 0);
  assert.ok(module.peak > 0.01, 'the module is heard: its loudest sample ' + module.peak);
  assert.equal(await told(page, 0), said, 'told once a pattern, not every row');
  assert.equal(positions(module.messages)[0].row, 0, 'from the song\'s start');

  // The grid marks the row the player reports, once paused.
  let from = await messageCount(page);
  assert.match(await pauseWithSpace(page, 0), /^Paused at position \d+, pattern \d+, row \d+\.$/);
  await sleep(200);
  let now = last((await heard(page, 0)).messages);
  assert.deepEqual(await marked(page, 0), { pattern: now.pattern, row: now.row, current: 1 }, 'the marked row is the player\'s');
  assert.equal(await told(page, 0), 'Paused at position ' + now.order + ', pattern ' + now.pattern + ', row ' + now.row + '.');
  const paused = await heard(page, (await messageCount(page)));
  assert.ok(paused.peak < 1e-4, 'paused, it is silent: ' + paused.peak);
  await (await page.$(article(0))).screenshot({ path: kind.screenshot });

  // Switched while paused: the image's song is its patterns in turn, so
  // the same pattern and row are that position's.
  from = await messageCount(page);
  await page.click(article(0) + ' .listen input[value="image"]');
  await page.waitForFunction((start) => window.zrvnTaps[0].messages.slice(start).some((message) => message.kind === 'position'),
    { timeout: 20000 }, from);
  const switched = positions((await heard(page, from)).messages)[0];
  assert.deepEqual([switched.order, switched.pattern, switched.row], [now.pattern, now.pattern, now.row], 'the image at the same place');
  assert.equal(await page.$eval(article(0) + ' .listen button.play', (button) => button.textContent), 'Play', 'still paused');

  // Space on the radio plays; what the player gets is heard, from there.
  from = await messageCount(page);
  await page.focus(article(0) + ' .listen input[value="image"]');
  await page.keyboard.press(' ');
  await waitForRows(page, from, 4);
  const image = await heard(page, from);
  assert.ok(image.peak > 0.01, 'what the player gets is heard: ' + image.peak);
  assert.equal(positions(image.messages)[0].pattern, now.pattern, 'on from the pattern it was paused in');

  // A tab chosen while playing moves the playing to its pattern; a row
  // chosen, to that row.
  from = await messageCount(page);
  await page.click(article(0) + ' [role="tab"]:nth-of-type(3)');
  await page.waitForFunction((start) => window.zrvnTaps[0].messages.slice(start).some((message) => message.kind === 'position' && message.pattern === 2),
    { timeout: 20000 }, from);
  from = await messageCount(page);
  await page.click(article(0) + ' tbody tr:nth-of-type(21) td');
  await page.waitForFunction((start) => window.zrvnTaps[0].messages.slice(start).some((message) => message.kind === 'position' &&
    message.pattern === 2 && message.row >= 20 && message.row < 24), { timeout: 20000 }, from);

  // Switched back while playing: the module where the image was, its
  // pattern 2 at song position 3, at a row the image reached between the
  // click and the switch.
  const before = last((await heard(page, 0)).messages);
  from = await messageCount(page);
  await page.click(article(0) + ' .listen input[value="module"]');
  await page.waitForFunction((start) => window.zrvnTaps[0].messages.slice(start).some((message) => message.kind === 'loaded'),
    { timeout: 20000 }, from);
  await waitForRows(page, from, 2);
  const back = (await heard(page, from)).messages;
  const loadedAt = back.findIndex((message) => message.kind === 'loaded');
  const afterLoad = positions(back.slice(loadedAt))[0];
  const lastOfImage = last(back.slice(0, loadedAt)) || before;
  assert.deepEqual([afterLoad.order, afterLoad.pattern], [3, 2], 'the module\'s position that plays pattern 2');
  assert.ok(afterLoad.row >= before.row && afterLoad.row <= lastOfImage.row,
    'row ' + afterLoad.row + ', the image at rows ' + before.row + ' to ' + lastOfImage.row);
  await pauseWithSpace(page, 0);

  // The two are not alike: the image leaves the module's effects out.
  const apart = await renderedApart(page);
  assert.ok(apart.module > 0.01 && apart.image > 0.01, 'both heard offline: ' + JSON.stringify(apart));
  assert.ok(apart.apart > 0.01, 'the module and what the player gets differ: ' + JSON.stringify(apart));

  // What the player cannot play is said in its control; its image still
  // plays, and the example's result is as it was.
  await (await page.$('#modules')).uploadFile(...unplayable.map((bad) => bad.file));
  await page.waitForFunction(() => document.querySelectorAll('#results article').length === 4, { timeout: 30000 });
  const refusals = [];
  for (const [offset, bad] of unplayable.entries()) {
    const index = 1 + offset;
    await page.click(article(index) + ' .listen button.play');
    const refusal = await waitForTold(page, index, /^Cannot play/);
    assert.match(refusal, bad.told, path.basename(bad.file));
    refusals.push(path.basename(bad.file) + ': ' + refusal);
    assert.equal(await page.$eval(article(index) + ' .listen button.play', (button) => button.textContent), 'Play');
  }
  from = await messageCount(page);
  await page.click(article(1) + ' .listen input[value="image"]');
  await page.click(article(1) + ' .listen button.play');
  assert.match(await waitForTold(page, 1, /^Playing /), /^Playing startrekker_midi\.sav\.mod: position 0, pattern 0\.$/);
  // A fixture of a few cells, not of sound: it plays, row after row.
  await waitForRows(page, from, 3);
  const rows = positions((await heard(page, from)).messages).map((message) => message.row);
  assert.ok(rows.at(-1) > rows[0], 'the refused module\'s image plays on: rows ' + rows.join(', '));
  // The example's control, taken over meanwhile, says so and plays again.
  assert.equal(await told(page, 0), 'Stopped: another file plays.');
  from = await messageCount(page);
  await page.click(article(0) + ' .listen button.play');
  await waitForRows(page, from, 3);
  assert.equal(last((await heard(page, from)).messages).order >= 0, true);
  await pauseWithSpace(page, 0);

  // A pattern the image does not hold (whole_module.mod's 13): switched to
  // the image, it plays from its start, and says why.
  await (await page.$('#modules')).uploadFile(path.join(corpus, 'whole_module.mod'));
  await page.waitForFunction(() => document.querySelectorAll('#results article').length === 5, { timeout: 30000 });
  // Picked alone, its grid is open at once.
  await page.waitForSelector(article(4) + ' table', { timeout: 20000 });
  from = await messageCount(page);
  await page.click(article(4) + ' .listen button.play');
  await waitForRows(page, from, 2);
  await page.click(article(4) + ' [role="tab"]:nth-of-type(14)');
  await page.waitForFunction((start) => window.zrvnTaps[0].messages.slice(start).some((message) => message.kind === 'position' &&
    message.pattern === 13), { timeout: 20000 }, from);
  await page.click(article(4) + ' .listen input[value="image"]');
  assert.equal(await waitForTold(page, 4, /not in the song/),
    'Pattern 13 is not in the song of whole_module.sav.mod: from its start. Playing whole_module.sav.mod: position 0, pattern 0.');
  assert.deepEqual((await marked(page, 4)).pattern, 0, 'the grid follows to pattern 0');
  await pauseWithSpace(page, 4);

  // A page whose player file is not beside it says so, and converts.
  const alone = fs.mkdtempSync(path.join(scratch, 'alone-'));
  fs.copyFileSync(given.page, path.join(alone, 'zrvn.html'));
  const lonely = await browser.newPage();
  lonely.on('request', (request) => requests.push(request.url()));
  const aloneUrl = pathToFileURL(path.join(alone, 'zrvn.html')).href;
  await lonely.goto(aloneUrl, { waitUntil: 'load' });
  await (await lonely.$('#modules')).uploadFile(demo);
  await lonely.waitForSelector(article(0) + ' table', { timeout: 20000 });
  await lonely.click(article(0) + ' .listen button.play');
  assert.equal(await waitForTold(lonely, 0, /^Cannot play/), 'Cannot play the module: its file, zrvn-player.js, is not beside the page.');
  await lonely.close();

  // From a static host that serves the two files: the player comes from
  // beside the page there too.
  const files = { '/zrvn.html': [given.page, 'text/html; charset=utf-8'], '/zrvn-player.js': [given.player, 'text/javascript'] };
  const host = http.createServer((request, response) => {
    const found = files[request.url];
    response.writeHead(found ? 200 : 404, { 'Content-Type': found ? found[1] : 'text/plain' });
    response.end(found ? fs.readFileSync(found[0]) : '');
  });
  await new Promise((resolve) => host.listen(0, '127.0.0.1', resolve));
  const servedUrl = 'http://127.0.0.1:' + host.address().port;
  try {
    const served = await browser.newPage();
    watchPage(served, requests, problems, { console: false });
    await served.evaluateOnNewDocument(tapPlayers);
    await served.goto(servedUrl + '/zrvn.html', { waitUntil: 'load' });
    await (await served.$('#modules')).uploadFile(demo);
    await served.waitForSelector(article(0) + ' table', { timeout: 20000 });
    await served.click(article(0) + ' .listen button.play');
    assert.equal(await waitForTold(served, 0, /^(Playing|Cannot play)/), 'Playing the module: position 0, pattern 0.', 'served');
    await waitForRows(served, 0, 3);
    await served.close();
  } finally {
    host.close();
  }

  const elsewhere = requestsElsewhere(requests, [pageUrl, playerUrl, aloneUrl, pathToFileURL(path.join(alone, 'zrvn-player.js')).href,
    servedUrl + '/zrvn.html', servedUrl + '/zrvn-player.js']);
  assert.deepEqual(elsewhere, [], 'no request leaves the page');
  assert.deepEqual(problems, [], 'no error or warning in the page');
  return kind.name + ': the module heard at ' + module.peak.toFixed(3) + ', what the player gets at ' + image.peak.toFixed(3) +
    '; offline, RMS ' + apart.module.toFixed(3) + ' and ' + apart.image.toFixed(3) + ', apart ' + apart.apart.toFixed(3) +
    '; ' + refusals.join('; ') + '; paused: ' + kind.screenshot;
}

let failed = false;
for (const kind of browsers) {
  try {
    console.log(await inFreshBrowser(puppeteer, kind, checkPage));
  } catch (error) {
    failed = true;
    console.error(kind.name + ':', error);
  }
}
console.log('zrvn-player.js: ' + fs.statSync(given.player).size + ' bytes');
process.exit(failed ? 1 : 0);
