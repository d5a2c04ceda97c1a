// The page in headless Chromium and Firefox, opened from disk: the example and a refused
// file picked together show the command line's lines; the example's image
// saved from the page is the command line's, byte for byte; its grid, drawn
// when opened, shows the image's cells and answers the keyboard; files that
// are hard to take (empty, 100 MB, no module, 500 at once, a 1 GiB chunk
// walk) each get their lines, at a cost that grows as they do; served by
// a static host, it works the same; and no request leaves the page. A
// screenshot of the grid goes to the build folder.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import http from 'node:http';
import zlib from 'node:zlib';
import { pathToFileURL } from 'node:url';
import { testArguments, requireFile } from './arguments.mjs';
import { inFreshBrowser, requestsElsewhere, requireBrowsers, watchPage } from './browser_pages.mjs';

const given = testArguments(['missing', 'page', 'zrvn', 'chromium', 'firefox', 'node-modules', 'checkout',
  'scratch', 'screenshot']);
requireFile(given, given.zrvn, 'the native zrvn');
const puppeteer = requireBrowsers(given);

const scratch = fs.mkdtempSync(path.join(given.scratch, 'browser-'));
const demo = path.join(given.checkout, 'examples', 'demo.mod');
const corpus = path.join(given.checkout, 'tests', 'fuzz', 'corpus');
const refused = path.join(corpus, 'xm_named_mod.mod');

// What the command line prints for a file of this name, its two streams in
// the order they reach one console, blank lines left out as the page does,
// and the image it writes, if any.
function commandLine(file) {
  const name = path.basename(file);
  const directory = fs.mkdtempSync(path.join(scratch, 'cli-'));
  fs.symlinkSync(path.resolve(file), path.join(directory, name));
  const console = path.join(directory, 'console.txt');
  const descriptor = fs.openSync(console, 'w');
  try {
    spawnSync(given.zrvn, [name], { cwd: directory, stdio: ['ignore', descriptor, descriptor], timeout: 20000 });
  } finally {
    fs.closeSync(descriptor);
  }
  const image = path.join(directory, name.replace(/\.[^.]*$/, '') + '.sav');
  return {
    lines: fs.readFileSync(console, 'utf8').split('\n').filter((line) => line !== ''),
    image: fs.existsSync(image) ? fs.readFileSync(image) : null,
  };
}

// The lines, image button and grid each file's section shows.
async function shownFiles(page) {
  return page.$$eval('#results article', (articles) => articles.map((article) => ({
    name: article.querySelector('h2').textContent,
    id: article.querySelector('h2').id,
    noPatternData: article.querySelector('.no-patterns')?.textContent ?? null,
    describedBy: article.querySelector('button.save')?.getAttribute('aria-describedby') ?? null,
    lines: Array.from(article.querySelectorAll('.lines li'), (line) => line.textContent),
    errorLines: Array.from(article.querySelectorAll('.lines li.error'), (line) => line.textContent),
    notices: Array.from(article.querySelectorAll('.lines li.notice'), (line) => line.textContent),
    losses: Array.from(article.querySelectorAll('.lines li.loss'), (line) => line.textContent),
    save: article.querySelector('button.save')?.textContent ?? null,
    tabs: article.querySelectorAll('[role="tab"]').length,
  })));
}

// Note 1 is C-1; sample numbers in hex; "---" and "--" for none.
const pitches = ['C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#', 'A-', 'A#', 'B-'];
function expectedCell(image, pattern, row, channel) {
  const at = 1152 + 128 * (4 * pattern + channel) + 2 * row;
  const note = image[at];
  const sample = image[at + 1];
  const noteText = note === 0 ? '---' : pitches[(note - 1) % 12] + (Math.floor((note - 1) / 12) + 1);
  const sampleText = sample === 0 ? '--' : sample.toString(16).toUpperCase().padStart(2, '0');
  return noteText + ' ' + sampleText;
}

async function shownPattern(page, article) {
  return page.$$eval(article + ' [role="tabpanel"] tbody tr', (rows) =>
    rows.map((row) => Array.from(row.querySelectorAll('td'), (cell) => cell.firstChild.textContent)));
}

function assertGridShowsImage(shown, image, pattern) {
  assert.equal(shown.length, 64, 'pattern ' + pattern + ': 64 rows');
  shown.forEach((cells, row) => {
    assert.deepEqual(cells, [0, 1, 2, 3].map((channel) => expectedCell(image, pattern, row, channel)),
      'pattern ' + pattern + ', row ' + row);
  });
}

// A ProTracker 3.6 wrapper whose chunks of 64 KiB, each only its header
// written, run for `walk` bytes before the chunk that holds `module`.
function writeLongWalk(file, walk, module) {
  const descriptor = fs.openSync(file, 'w');
  try {
    const header = (name, size) => {
      const bytes = Buffer.alloc(8);
      bytes.write(name, 0, 'latin1');
      bytes.writeUInt32BE(size, 4);
      return bytes;
    };
    fs.writeSync(descriptor, Buffer.from('FORM\0\0\0\0MODL', 'latin1'), 0, 12, 0);
    // The first chunk's size counts the 4 bytes of "MODL" too.
    fs.writeSync(descriptor, header('CMNT', 65536 + 4), 0, 8, 12);
    let offset = 12 + 65536;
    for (; offset < walk; offset += 65536) {
      fs.writeSync(descriptor, header('CMNT', 65536), 0, 8, offset);
    }
    fs.writeSync(descriptor, Buffer.concat([header('PTDT', 0), module]), 0, 8 + module.length, offset);
  } finally {
    fs.closeSync(descriptor);
  }
}

// A module of one pattern, C-2 of sample 1 in every channel of row 0, with
// `effect` (0 for none), and nothing else.
function writeOnePattern(file, signature, channels, effect) {
  const module = Buffer.alloc(1084 + 64 * channels * 4);
  module[950] = 1;
  module.write(signature, 1080, 'latin1');
  for (let channel = 0; channel < channels; ++channel) {
    module.writeUInt16BE(428, 1084 + 4 * channel);
    module.writeUInt16BE(0x1000 | effect, 1084 + 4 * channel + 2);
  }
  fs.writeFileSync(file, module);
}

async function waitForFile(file, size) {
  for (let tries = 0; tries < 200; ++tries) {
    if (fs.existsSync(file) && fs.statSync(file).size === size) {
      return fs.readFileSync(file);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(file + ' was not saved');
}

async function waitForZip(file) {
  for (let tries = 0; tries < 200; ++tries) {
    if (fs.existsSync(file)) {
      const bytes = fs.readFileSync(file);
      if (bytes.length >= 22 && bytes.readUInt32LE(bytes.length - 22) === 0x06054B50) {
        return bytes;
      }
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(file + ' was not saved');
}

// A zip's entries from its central directory, each stored, its CRC-32
// checked where node has zlib.crc32.
function readZip(zip) {
  const end = zip.length - 22;
  const count = zip.readUInt16LE(end + 10);
  let at = zip.readUInt32LE(end + 16);
  const entries = [];
  for (let entry = 0; entry < count; ++entry) {
    assert.equal(zip.readUInt32LE(at), 0x02014B50, 'a central directory entry');
    assert.equal(zip.readUInt16LE(at + 10), 0, 'stored');
    const crc = zip.readUInt32LE(at + 16);
    const size = zip.readUInt32LE(at + 24);
    const nameLength = zip.readUInt16LE(at + 28);
    const name = zip.toString('utf8', at + 46, at + 46 + nameLength);
    const local = zip.readUInt32LE(at + 42);
    assert.equal(zip.readUInt32LE(local), 0x04034B50, name + ': a local header');
    const data = local + 30 + zip.readUInt16LE(local + 26) + zip.readUInt16LE(local + 28);
    const bytes = zip.subarray(data, data + size);
    if (typeof zlib.crc32 === 'function') {
      assert.equal(zlib.crc32(bytes), crc, name + ': CRC-32');
    }
    entries.push({ name, bytes });
    at += 46 + nameLength + zip.readUInt16LE(at + 30) + zip.readUInt16LE(at + 32);
  }
  return entries;
}

const isRoot = typeof process.getuid === 'function' && process.getuid() === 0;
const browsers = [
  {
    name: 'Chromium',
    launch: {
      browser: 'chrome',
      executablePath: given.chromium,
      args: ['--disable-gpu', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', '--disable-default-apps',
        // Chromium's sandbox refuses to start as root, which CI runs as.
        ...(isRoot ? ['--no-sandbox'] : [])],
    },
    saves: true,
    screenshot: given.screenshot,
  },
  {
    // Saving is the browser's own download, which only Chromium's protocol
    // lets a test direct to a folder; the rest is checked alike.
    name: 'Firefox',
    launch: { browser: 'firefox', executablePath: given.firefox },
    saves: false,
    screenshot: given.screenshot.replace(/\.png$/, '-firefox.png'),
  },
];

// Every check in one browser; what it measured, as a line.
async function checkPage(browser, kind) {
  const page = await browser.newPage();
  const pageUrl = pathToFileURL(path.resolve(given.page)).href;
  const requests = [];
  const problems = [];
  watchPage(page, requests, problems);
  const downloads = fs.mkdtempSync(path.join(scratch, 'downloads-'));
  if (kind.saves) {
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  }
  await page.goto(pageUrl, { waitUntil: 'load' });

  // The example and a refused file, picked together.
  const picker = await page.$('#modules');
  const started = performance.now();
  await picker.uploadFile(demo, refused);
  await page.waitForFunction(() => document.querySelectorAll('#results article').length === 2, { timeout: 20000 });
  // Of several files, each grid is drawn when it is opened.
  assert.equal(await page.$$eval('#results table', (tables) => tables.length), 0, 'no grid drawn before it is opened');
  assert.equal(await page.$$eval('#results details', (grids) => grids.length), 1, 'a grid to open for the image only');
  await page.click('#results article.converted summary');
  await page.waitForSelector('#results article.converted table', { timeout: 20000 });
  const toGrid = performance.now() - started;
  const demoLine = commandLine(demo);
  const refusedLine = commandLine(refused);
  const [demoShown, refusedShown] = await shownFiles(page);
  assert.equal(demoShown.name, 'demo.mod');
  assert.deepEqual(demoShown.lines, demoLine.lines, 'the example\'s lines');
  // What the player will not get is told as notices, a refusal as an error.
  assert.deepEqual(demoShown.errorLines, []);
  assert.ok(demoShown.notices.length > 0 && demoShown.notices.every((line) => line.startsWith('zrvn: demo.mod: ')));
  assert.equal(demoShown.save, 'Save demo.sav');
  assert.equal(refusedShown.name, 'xm_named_mod.mod');
  assert.deepEqual(refusedShown.lines, refusedLine.lines, 'the refused file\'s lines');
  assert.deepEqual(refusedShown.errorLines, ['zrvn: xm_named_mod.mod: an XM module (Extended Module)']);
  assert.equal(refusedShown.save, null, 'no image for a refused file');
  assert.equal(refusedShown.tabs, 0, 'no grid for a refused file');

  // The saved image is the command line's.
  if (kind.saves) {
    await page.click('#results article.converted button.save');
    const saved = await waitForFile(path.join(downloads, 'demo.sav'), 8192);
    assert.ok(saved.equals(demoLine.image), 'the saved image is the command line\'s, byte for byte');
  }

  // The grid: every pattern of the image, one at a time, from the keyboard.
  const article = '#results article.converted';
  assert.equal(demoShown.tabs, 3, 'patterns 0 to 2');
  assertGridShowsImage(await shownPattern(page, article), demoLine.image, 0);
  await page.focus(article + ' [role="tab"][aria-selected="true"]');
  await page.keyboard.press('ArrowRight');
  const selected = await page.$eval(article + ' [role="tab"][aria-selected="true"]', (tab) =>
    ({ label: tab.getAttribute('aria-label'), focused: tab === document.activeElement }));
  assert.deepEqual(selected, { label: 'Pattern 1', focused: true });
  assertGridShowsImage(await shownPattern(page, article), demoLine.image, 1);
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.$eval(article + ' [role="tab"][aria-selected="true"]', (tab) => tab.getAttribute('aria-label')),
    'Pattern 0');
  assertGridShowsImage(await shownPattern(page, article), demoLine.image, 0);
  await page.keyboard.press('End');
  assertGridShowsImage(await shownPattern(page, article), demoLine.image, 2);
  const marked = await page.$$eval(article + ' td.effect-lost', (cells) => cells.map((cell) => ({
    row: cell.parentElement.rowIndex - 1,
    channel: cell.cellIndex - 1,
    held: cell.querySelector('.held').textContent,
    hidden: cell.querySelector('.mark.effect').getAttribute('aria-hidden'),
  })));
  assert.ok(marked.length > 0, 'cells whose effect is left out are marked');
  // Each shows the module's own effect there, its command and parameter in hex.
  const demoBytes = fs.readFileSync(demo);
  for (const { row, channel, held, hidden } of marked) {
    const at = 1084 + 1024 * 2 + 16 * row + 4 * channel;
    const effect = ((demoBytes[at + 2] & 0x0F) << 8 | demoBytes[at + 3]).toString(16).toUpperCase().padStart(3, '0');
    assert.deepEqual({ held, hidden }, { held: effect, hidden: 'true' }, 'pattern 2, row ' + row + ', channel ' + (channel + 1));
  }
  await page.keyboard.press('Home');
  const grid = await page.$(article);
  await grid.screenshot({ path: kind.screenshot });

  // Files that are hard to take, picked with many others.
  const empty = path.join(scratch, 'empty.mod');
  fs.writeFileSync(empty, '');
  const hello = path.join(scratch, 'hello.mod');
  fs.writeFileSync(hello, 'hello\n');
  // The header alone: the file ends where the first cell would begin.
  const headOnly = path.join(scratch, 'head_only.mod');
  fs.writeFileSync(headOnly, fs.readFileSync(demo).subarray(0, 1084));
  const large = path.join(scratch, 'large.mod');
  fs.copyFileSync(demo, large);
  fs.truncateSync(large, 100 * 1024 * 1024);
  const text = path.join(corpus, 'text.mod');
  const fixture = (name, from) => {
    const file = path.join(scratch, name);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.copyFileSync(from, file);
    return file;
  };
  const thirteenPatterns = path.join(corpus, 'thirteen_patterns.mod');
  // Two names whose images are both twin.sav, as a file system that ignores
  // case sees them; two songs both game.mod, from two folders; and images
  // whose names a made-distinct name would take ("song (2).sav").
  const twins = [fixture('twin.mod', demo), fixture('twin.MOD', thirteenPatterns)];
  const games = [fixture('a/game.mod', demo), fixture('b/game.mod', thirteenPatterns)];
  const songs = [fixture('song (2).mod', thirteenPatterns), fixture('song.mod', demo), fixture('song.nst', path.join(corpus, 'six_channels.mod'))];
  const lossless = path.join(scratch, 'whole.mod');
  writeOnePattern(lossless, 'M.K.', 4, 0);
  // Told how it is named, but it loses nothing: not one with losses.
  const amigaNamed = fixture('mod.whole', lossless);
  const many = [lossless, amigaNamed, empty, hello, headOnly, large, text, ...twins, ...games, ...songs].concat(
    fs.readdirSync(corpus).sort().map((name) => path.join(corpus, name)));
  // Among them the refused file picked before, which replaces its own result
  // in its place, and text.mod twice, which in one pick is two results.
  const before = await shownFiles(page);
  const manyStarted = performance.now();
  await picker.uploadFile(...many);
  await page.waitForFunction((count) => document.querySelector('#status').textContent === 'Done: ' + count + ' files.',
    { timeout: 60000 }, many.length);
  const manyTaken = performance.now() - manyStarted;
  const shown = await shownFiles(page);
  const again = many.indexOf(refused);
  assert.ok(again !== -1 && many.filter((file) => file === text).length === 2, 'a file picked again, one twice');
  const files = [demo, refused].concat(many.filter((file, index) => index !== again));
  assert.deepEqual(shown.map((file) => file.name), files.map((file) => path.basename(file)), 'each file shown, in the order picked');
  assert.equal(shown[0].id, before[0].id, 'a result not picked again stays');
  assert.notEqual(shown[1].id, before[1].id, 'a file picked again replaces its own result');
  files.forEach((file, index) => {
    const expected = commandLine(file);
    const name = path.basename(file);
    assert.deepEqual(shown[index].lines, expected.lines, name + ': lines');
    assert.equal(shown[index].save !== null, expected.image !== null, name + ': a button only for an image');
  });
  // The files that end before their first cell say so beside their save
  // button, which a screen reader reads with it.
  const noPatternData = ['empty.mod', 'hello.mod', 'head_only.mod', 'cut_in_header.mod', 'cut_in_order_table.mod', 'empty.mod'];
  const told = shown.filter((file) => file.noPatternData !== null);
  assert.deepEqual(told.map((file) => file.name).sort(), noPatternData.sort(), 'no pattern data: told for those files only');
  for (const file of told) {
    assert.ok(file.lines.some((line) => / cut short at byte /.test(line)), file.name + ': cut short');
    assert.equal(file.noPatternData, 'This file holds no pattern data: ' + file.save.slice('Save '.length) + ' has no notes.');
    assert.equal(await page.$eval('#' + file.describedBy, (element) => element.textContent), file.noPatternData, file.name + ': described');
  }

  // The summary at the top: its counts, each a filter that brings those
  // results first, from the keyboard.
  const counts = await page.$$eval('#summary [data-show]', (filters) => filters.map((filter) => filter.textContent));
  const converted = shown.filter((file) => file.save !== null);
  assert.deepEqual(counts, ['All: ' + shown.length, 'Converted: ' + converted.length,
    'With losses: ' + converted.filter((file) => file.losses.length > 0).length,
    'Refused or failed: ' + (shown.length - converted.length)]);
  assert.deepEqual(shown.find((file) => file.name === 'whole.mod').notices, [], 'one converts whole');
  const amiga = shown.find((file) => file.name === 'mod.whole');
  assert.ok(amiga.notices.length === 1 && amiga.losses.length === 0, 'a notice that tells no loss');
  assert.ok(converted.every((file) => file.losses.every((line) => file.notices.includes(line))), 'every loss a notice');
  const visible = () => page.$$eval('#results article', (articles) =>
    articles.filter((article) => article.getClientRects().length > 0).map((article) => article.querySelector('h2').id));
  for (const [show, expected] of [['refused', shown.filter((file) => file.save === null)],
    ['losses', converted.filter((file) => file.losses.length > 0)], ['all', shown]]) {
    await page.focus('#summary [data-show="' + show + '"]');
    await page.keyboard.press('Enter');
    assert.deepEqual(await visible(), expected.map((file) => file.id), show + ': those results only, in order');
    assert.deepEqual(await page.$$eval('#summary [data-show]', (filters) => filters.map((filter) => filter.getAttribute('aria-pressed'))),
      ['all', 'converted', 'losses', 'refused'].map((kind) => String(kind === show)));
  }
  await page.screenshot({ path: kind.screenshot.replace(/\.png$/, '-summary.png'), clip: { x: 0, y: 0, width: 800, height: 600 } });
  const summaryTop = await page.$eval('#summary', (summary) => summary.getBoundingClientRect().bottom);
  assert.ok(summaryTop <= await page.$eval('#results article', (article) => article.getBoundingClientRect().top), 'the summary above the results');

  // "Save all": one zip of every image shown, in the page's order, each the
  // command line's bytes, each a name no other entry has, case aside.
  if (kind.saves) {
    await page.click('#save-all');
    const entries = readZip(await waitForZip(path.join(downloads, 'zrvn-images.zip')));
    const images = files.filter((file, index) => shown[index].save !== null);
    assert.equal(entries.length, images.length, 'every image');
    entries.forEach((entry, index) => assert.ok(entry.bytes.equals(commandLine(images[index]).image), entry.name + ': the command line\'s image'));
    const names = entries.map((entry) => entry.name);
    assert.equal(new Set(names.map((name) => name.toLowerCase())).size, names.length, 'no two entries of one name');
    const entryOf = (file) => names[images.indexOf(file)];
    assert.deepEqual([...twins, ...games, ...songs].map(entryOf),
      ['twin.sav', 'twin (2).sav', 'game.sav', 'game (2).sav', 'song (2).sav', 'song.sav', 'song (3).sav']);
    assert.match(await page.$eval('#status', (status) => status.textContent),
      new RegExp('^Saving zrvn-images\\.zip: ' + images.length + ' images, [0-9.]+ MB\\.$'));
  }

  // A note outside the three octaves, marked where it was: the mark is for
  // the eye, the hidden text beside it for a screen reader.
  const between = shown.findIndex((file) => file.name === 'periods_between_notes.mod');
  const betweenArticle = '#results article:nth-of-type(' + (between + 1) + ')';
  await page.click(betweenArticle + ' summary');
  await page.waitForSelector(betweenArticle + ' table');
  const lostNote = await page.$eval(betweenArticle + ' td.note-lost', (cell) => ({
    hidden: cell.querySelector('.mark.note').getAttribute('aria-hidden'),
    told: cell.querySelector('.visually-hidden').textContent,
    held: cell.querySelector('.held').textContent,
  }));
  // The module's pitch by its name in octaves 0 to 4, or its period.
  assert.match(lostNote.held, /^([A-G][-#][0-4]|[0-9]+)$/);
  assert.deepEqual({ hidden: lostNote.hidden, told: lostNote.told }, { hidden: 'true', told: ', note left out,' });

  // The whole module beside the image (whole_module.mod: six channels, 14
  // patterns): channels 5 and 6 and pattern 13 shown and marked as not in
  // the image, what the image loses shown where it was, and the song.
  const whole = shown.findIndex((file) => file.name === 'whole_module.mod');
  const wholeArticle = '#results article:nth-of-type(' + (whole + 1) + ')';
  await page.click(wholeArticle + ' summary');
  await page.waitForSelector(wholeArticle + ' table');
  const wholeShown = await page.$eval(wholeArticle, (section) => {
    const cellAt = (row, channel) => section.querySelectorAll('[role="tabpanel"] tbody tr')[row].querySelectorAll('td')[channel];
    return {
      tabs: Array.from(section.querySelectorAll('[role="tab"]'), (tab) => tab.getAttribute('aria-label')),
      heads: Array.from(section.querySelectorAll('thead th'), (head) => head.textContent),
      lostPitch: cellAt(1, 0).querySelector('.held').textContent,
      lostEffect: cellAt(1, 0).querySelectorAll('.held')[1].textContent,
      lostTold: Array.from(cellAt(1, 0).querySelectorAll('.visually-hidden'), (told) => told.textContent),
      fifth: { text: cellAt(3, 4).firstChild.textContent, outside: cellAt(3, 4).classList.contains('outside') },
      song: Array.from(section.querySelectorAll('ol.song li'), (item) => item.textContent),
      hear: section.querySelector('button.hear').textContent,
    };
  });
  assert.deepEqual(wholeShown.tabs, Array.from({ length: 14 }, (unused, pattern) =>
    'Pattern ' + pattern + (pattern === 13 ? ', not in the image' : '')));
  assert.deepEqual(wholeShown.heads, ['Row', 'Channel 1', 'Channel 2', 'Channel 3', 'Channel 4',
    'Channel 5\u00d7, not in the image', 'Channel 6\u00d7, not in the image']);
  assert.deepEqual([wholeShown.lostPitch, wholeShown.lostEffect, wholeShown.lostTold],
    ['C-0', 'F06', [', note left out,', ', effect left out']], 'period 1712 with F06, by name and in hex');
  assert.deepEqual(wholeShown.fifth, { text: 'C-2 02', outside: true }, 'a note in channel 5');
  assert.deepEqual(wholeShown.song, Array.from({ length: 14 }, (unused, position) =>
    String(position).padStart(3, '0') + ' pattern ' + position + (position < 13 ? '\u2713, in the image' : '')));
  assert.equal(wholeShown.hear, 'Save whole_module.sav.mod');
  await page.focus(wholeArticle + ' [role="tab"][aria-selected="true"]');
  await page.keyboard.press('End');
  const thirteen = await page.$eval(wholeArticle + ' [role="tabpanel"]', (panel) => ({
    caption: panel.querySelector('caption').textContent,
    cell: panel.querySelectorAll('tbody tr')[5].querySelectorAll('td')[1].textContent,
  }));
  assert.deepEqual(thirteen, { caption: 'Pattern 13\u00d7, not in the image', cell: 'C-3 03 037*, effect left out' });
  await page.keyboard.press('Home');
  await (await page.$(wholeArticle)).screenshot({ path: kind.screenshot.replace(/\.png$/, '-whole.png') });

  // The module to hear: the image's patterns in turn, as four channels of
  // M.K., each cell the image's note as its untuned period and its sample
  // number, no effect, and the module's sample.
  if (kind.saves) {
    await page.click(wholeArticle + ' button.hear');
    const image = commandLine(path.join(corpus, 'whole_module.mod')).image;
    const played = await waitForFile(path.join(downloads, 'whole_module.sav.mod'), 1084 + 13 * 1024 + 32);
    assert.equal(played.toString('latin1', 1080, 1084), 'M.K.');
    assert.equal(played[950], 13);
    const untuned = [856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
      302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113];
    for (let pattern = 0; pattern < 13; ++pattern) {
      for (let row = 0; row < 64; ++row) {
        for (let channel = 0; channel < 4; ++channel) {
          const from = 1152 + 128 * (4 * pattern + channel) + 2 * row;
          const note = image[from];
          const period = note === 0 ? 0 : untuned[note - 1];
          const at = 1084 + 1024 * pattern + 16 * row + 4 * channel;
          const cell = [played[at], played[at + 1], played[at + 2], played[at + 3]];
          assert.deepEqual(cell, [(image[from + 1] & 0xF0) | (period >> 8), period & 0xFF, (image[from + 1] & 0x0F) << 4, 0],
            'pattern ' + pattern + ', row ' + row + ', channel ' + (channel + 1));
        }
      }
    }
    assert.ok(played.subarray(played.length - 32).equals(Buffer.from(Array.from({ length: 32 }, (unused, at) => 8 * at))),
      'the module\'s sample data');
  }

  // Many copies of the example: the page's cost grows as the files do, 500
  // taking about ten times what 50 take, not a hundred.
  const copies = fs.mkdtempSync(path.join(scratch, 'copies-'));
  const copy = (index) => {
    const file = path.join(copies, 'copy' + index + '.mod');
    fs.copyFileSync(demo, file);
    return file;
  };
  const timePicking = async (files) => {
    const shownBefore = (await shownFiles(page)).length;
    const pickedAt = performance.now();
    await picker.uploadFile(...files);
    await page.waitForFunction((count) => document.querySelectorAll('#results article').length === count,
      { timeout: 120000 }, shownBefore + files.length);
    return performance.now() - pickedAt;
  };
  const fifty = await timePicking(Array.from({ length: 50 }, (_, index) => copy(index)));
  const fiveHundred = await timePicking(Array.from({ length: 500 }, (_, index) => copy(50 + index)));
  assert.ok(fiveHundred < 30 * fifty + 2000, '500 files took ' + fiveHundred.toFixed(0) + ' ms, 50 took ' + fifty.toFixed(0));

  // A wrapper whose 1 GiB of chunks come before its module (a sparse file):
  // read in a few slices, its lines the command line's.
  const walk = path.join(scratch, 'walk.mod');
  writeLongWalk(walk, 1 << 30, fs.readFileSync(demo));
  const walkTaken = await timePicking([walk]);
  const walkShown = (await shownFiles(page)).pop();
  assert.deepEqual(walkShown.lines, commandLine(walk).lines, 'the long walk\'s lines');

  // Clearing all results, then a file shown before picked again: it is
  // shown anew, and the summary counts it alone.
  await page.click('#clear');
  await page.waitForFunction(() => document.querySelector('#status').textContent.startsWith('Cleared '), { timeout: 20000 });
  assert.deepEqual(await page.$eval('#results', (results) => results.childElementCount), 0);
  assert.equal(await page.$eval('#summary', (summary) => summary.hidden), true, 'no summary without results');
  await picker.uploadFile(demo);
  await page.waitForFunction(() => document.querySelector('#status').textContent === 'Done: 1 file.', { timeout: 20000 });
  assert.deepEqual((await shownFiles(page)).map((file) => file.name), ['demo.mod']);
  assert.equal(await page.$eval('#summary [data-show="all"]', (filter) => filter.textContent), 'All: 1');

  // A grid wider than its column (eight channels on a 1280-pixel screen)
  // scrolls sideways, its row numbers kept in view.
  const wide = await browser.newPage();
  await wide.setViewport({ width: 1280, height: 900 });
  wide.on('pageerror', (error) => problems.push(String(error)));
  await wide.goto(pageUrl, { waitUntil: 'load' });
  const eight = path.join(scratch, 'eight_channels.mod');
  writeOnePattern(eight, '8CHN', 8, 0xC40);
  await (await wide.$('#modules')).uploadFile(eight);
  await wide.waitForSelector('#results article.converted table', { timeout: 20000 });
  const scrolled = await wide.$eval('#results [role="tabpanel"]', (panel) => {
    const wider = panel.scrollWidth > panel.clientWidth;
    panel.scrollLeft = panel.scrollWidth;
    const box = panel.getBoundingClientRect();
    const row = panel.querySelector('tbody th').getBoundingClientRect();
    const last = Array.from(panel.querySelectorAll('thead th')).pop();
    const lastBox = last.getBoundingClientRect();
    return { wider, rowInView: Math.abs(row.left - box.left) <= 2, last: last.textContent,
      lastInView: lastBox.right <= box.right + 1 && lastBox.left >= row.right - 1 };
  });
  assert.deepEqual(scrolled, { wider: true, rowInView: true, last: 'Channel 8\u00d7, not in the image', lastInView: true });
  await (await wide.$('#results article')).screenshot({ path: kind.screenshot.replace(/\.png$/, '-wide.png') });
  await wide.close();

  // The same page from a static host: the same lines, and the page is all
  // it asks for.
  const host = http.createServer((request, response) => {
    response.writeHead(request.url === '/zrvn.html' ? 200 : 404, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(request.url === '/zrvn.html' ? fs.readFileSync(given.page) : '');
  });
  await new Promise((resolve) => host.listen(0, '127.0.0.1', resolve));
  const servedUrl = 'http://127.0.0.1:' + host.address().port + '/zrvn.html';
  try {
    const served = await browser.newPage();
    watchPage(served, requests, problems, { console: false });
    await served.goto(servedUrl, { waitUntil: 'load' });
    await (await served.$('#modules')).uploadFile(demo);
    await served.waitForSelector('#results article.converted table', { timeout: 20000 });
    assert.deepEqual((await shownFiles(served))[0].lines, demoLine.lines, 'the served page\'s lines');
  } finally {
    host.close();
  }

  const elsewhere = requestsElsewhere(requests, [pageUrl, servedUrl]);
  assert.deepEqual(elsewhere, [], 'no request leaves the page');
  assert.deepEqual(problems, [], 'no error or warning in the page');
  return kind.name + ': from picking demo.mod to its grid ' + toGrid.toFixed(0) + ' ms; ' +
    many.length + ' files, one of 100 MB, ' + manyTaken.toFixed(0) + ' ms; 50 copies ' + fifty.toFixed(0) +
    ' ms, 500 copies ' + fiveHundred.toFixed(0) + ' ms; a 1 GiB chunk walk ' + walkTaken.toFixed(0) + ' ms; requests but the page\'s own: ' + elsewhere.length + '; the grid: ' + kind.screenshot;
}

// MMCMP of one stored block: `size` zero bytes, whose rotating checksum is 0.
function writeStoredMmcmp(file, size) {
  const head = Buffer.alloc(28 + 20 + 8);
  head.write('ziRCONia', 0, 'latin1');
  head.writeUInt16LE(14, 8);
  head.writeUInt16LE(0x1340, 10);
  head.writeUInt16LE(1, 12);
  head.writeUInt32LE(size, 14);
  head.writeUInt32LE(24, 18);
  head.writeUInt32LE(28, 24);
  head.writeUInt32LE(size, 28);
  head.writeUInt32LE(size, 32);
  head.writeUInt16LE(1, 40);
  head.writeUInt32LE(size, 52);
  fs.writeFileSync(file, head);
  fs.truncateSync(file, head.length + size);
}

// Chromium whose WebAssembly may not grow past 25 MB: a module that unpacks
// to 16 MiB cannot be read, and says so as the command line says it; the
// next file converts.
async function checkMemoryLimit() {
  const kind = browsers[0];
  const limited = { launch: { ...kind.launch, args: [...kind.launch.args, '--js-flags=--wasm-max-mem-pages=400'] } };
  return inFreshBrowser(puppeteer, limited, async (browser) => {
    const page = await browser.newPage();
    await page.goto(pathToFileURL(path.resolve(given.page)).href, { waitUntil: 'load' });
    const big = path.join(scratch, 'big.mod');
    writeStoredMmcmp(big, 16 << 20);
    await (await page.$('#modules')).uploadFile(big, demo);
    await page.waitForFunction(() => document.querySelectorAll('#results article').length === 2, { timeout: 60000 });
    const [bigShown, demoShown] = await shownFiles(page);
    assert.deepEqual(bigShown.lines, ['Input file: big.mod', 'Output file: big.sav', 'Couldn\'t read big.mod',
      'zrvn: big.mod: Cannot allocate memory']);
    assert.equal(bigShown.save, null, 'no image');
    assert.deepEqual(demoShown.lines, commandLine(demo).lines, 'the next file converts');
    return 'Chromium with 25 MB for WebAssembly: a module of 16 MiB told as memory that cannot be had, the next converted';
  });
}

let failed = false;
for (const check of [...browsers.map((kind) => () => inFreshBrowser(puppeteer, kind, checkPage)), checkMemoryLimit]) {
  try {
    console.log(await check());
  } catch (error) {
    failed = true;
    console.error(error);
  }
}
console.log('zrvn.html: ' + fs.statSync(given.page).size + ' bytes');
process.exit(failed ? 1 : 0);
