// The page's conversion, run in node, against the command line's: for every
// committed module (the example and the seeds) and for the files that are
// hard to take (empty, 100 MB, no module, unreadable, many at once), the
// same lines in the same order and the same image, byte for byte, or no
// image where the command line makes none. The grid's marks agree with the
// loss lines' counts. Node's own test runner.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { testArguments, requireFile } from './arguments.mjs';

const given = testArguments(['missing', 'engine', 'zrvn', 'checkout', 'scratch']);
const { engine: enginePath, zrvn, checkout, scratch } = given;
requireFile(given, zrvn, 'the native zrvn');
const createZrvnEngine = createRequire(import.meta.url)(path.resolve(enginePath));
const engine = await createZrvnEngine();

// A file as the browser gives it, read from disk only where sliced.
function pickedFile(file, name = path.basename(file)) {
  const picked = {
    name,
    size: fs.statSync(file).size,
    bytesRead: 0,
    slice(start, end) {
      return {
        async arrayBuffer() {
          const bytes = Buffer.alloc(Math.max(0, Math.min(end, picked.size) - start));
          const descriptor = fs.openSync(file, 'r');
          try {
            fs.readSync(descriptor, bytes, 0, bytes.length, start);
          } finally {
            fs.closeSync(descriptor);
          }
          picked.bytesRead += bytes.length;
          return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length);
        },
      };
    },
  };
  return picked;
}

// The command line on a copy of the file, in a directory of its own: its
// streams apart, and both into one file to see their order.
function commandLine(file, name) {
  const run = (kind, stdio) => {
    const directory = fs.mkdtempSync(path.join(scratch, kind + '-'));
    fs.symlinkSync(path.resolve(file), path.join(directory, name));
    const done = spawnSync(zrvn, [name], { cwd: directory, stdio, timeout: 20000 });
    assert.equal(done.error, undefined, 'zrvn ran');
    return { directory, done };
  };
  const apart = run('apart', ['ignore', 'pipe', 'pipe']);
  const combinedFile = path.join(scratch, 'combined-' + process.pid + '.txt');
  const descriptor = fs.openSync(combinedFile, 'w');
  try {
    run('combined', ['ignore', descriptor, descriptor]);
  } finally {
    fs.closeSync(descriptor);
  }
  const imageFile = path.join(apart.directory, name.replace(/\.[^.]*$/, '') + '.sav');
  return {
    status: apart.done.status,
    stdout: apart.done.stdout.toString(),
    stderr: apart.done.stderr.toString(),
    combined: fs.readFileSync(combinedFile, 'utf8'),
    image: fs.existsSync(imageFile) ? fs.readFileSync(imageFile) : null,
  };
}

function countIn(stderr, words) {
  const found = stderr.match(new RegExp(words + ': (\\d+)\\n'));
  return found ? Number(found[1]) : 0;
}

function assertSameAsCommandLine(page, expected, name) {
  const joined = (lines) => lines.map((line) => line.text).join('');
  assert.equal(joined(page.lines.filter((line) => !line.error)), expected.stdout, name + ': standard output');
  assert.equal(joined(page.lines.filter((line) => line.error)), expected.stderr, name + ': standard error');
  assert.equal(joined(page.lines), expected.combined, name + ': the lines in their order');
  if (expected.status === 0) {
    assert.ok(page.image, name + ': an image');
    assert.ok(Buffer.from(page.image).equals(expected.image), name + ': the image bytes');
  } else {
    assert.equal(page.image, null, name + ': no image for a refused file');
    assert.equal(expected.image, null, name + ': the command line made none');
  }
  // The marks of the cells the image holds are what the loss lines count.
  let notesLost = 0;
  let notesMoved = 0;
  let effectsLost = 0;
  assert.ok(page.convertedPatterns <= page.patterns, name + ': the image\'s patterns are the module\'s');
  for (let pattern = 0; pattern < page.convertedPatterns; ++pattern) {
    for (let row = 0; row < page.rows; ++row) {
      for (let channel = 0; channel < Math.min(page.channels, page.imageChannels); ++channel) {
        const cell = page.cell(pattern, row, channel);
        notesLost += cell.noteLost ? 1 : 0;
        notesMoved += cell.noteMoved ? 1 : 0;
        effectsLost += cell.effectLost ? 1 : 0;
      }
    }
  }
  assert.equal(notesLost, countIn(expected.stderr, "outside the image's three octaves"), name + ': cells marked for their note');
  assert.equal(notesMoved, countIn(expected.stderr, "moved into the image's three octaves"), name + ': cells marked as moved');
  assert.equal(effectsLost, countIn(expected.stderr, 'cells with effects'), name + ': cells marked for their effect');
}

const corpus = path.join(checkout, 'tests', 'fuzz', 'corpus');
const committed = [path.join(checkout, 'examples', 'demo.mod')].concat(
  fs.readdirSync(corpus).sort().map((name) => path.join(corpus, name)));

test('every committed module gives the command line\'s lines and image', async () => {
  assert.ok(committed.length > 30, 'the seeds are there');
  for (const file of committed) {
    const name = path.basename(file);
    assertSameAsCommandLine(await engine.convertFile(pickedFile(file)), commandLine(file, name), name);
  }
});

test('the module to hear comes with the image, which stays the command line\'s', async () => {
  for (const file of committed) {
    const name = path.basename(file);
    const expected = commandLine(file, name);
    const page = await engine.convertFile(pickedFile(file), { playerModule: true });
    assertSameAsCommandLine(page, expected, name);
    if (expected.status !== 0) {
      assert.equal(page.playerModule, null, name + ': nothing to hear of a refused file');
      continue;
    }
    const played = Buffer.from(page.playerModule);
    assert.equal(page.playerModuleName, name.replace(/\.[^.]*$/, '') + '.sav.mod');
    assert.equal(played.toString('latin1', 1080, 1084), 'M.K.', name);
    assert.equal(played[950], page.convertedPatterns, name + ': the song is the image\'s patterns');
    assert.ok(played.length >= 1084 + 1024 * page.convertedPatterns, name);
  }
});

test('a second file asked for during a conversion is refused, and the first converts whole', async () => {
  const [first, second] = committed;
  const running = engine.convertFile(pickedFile(first));
  await assert.rejects(engine.convertFile(pickedFile(second)), /one file at a time/);
  assertSameAsCommandLine(await running, commandLine(first, path.basename(first)), path.basename(first));
  const name = path.basename(second);
  assertSameAsCommandLine(await engine.convertFile(pickedFile(second)), commandLine(second, name), name);
});

test('a 100 MB module is read only as far as its patterns', async () => {
  const large = path.join(scratch, 'large.mod');
  fs.copyFileSync(path.join(checkout, 'examples', 'demo.mod'), large);
  fs.truncateSync(large, 100 * 1024 * 1024);  // sample data, as far as the conversion goes
  const picked = pickedFile(large);
  const page = await engine.convertFile(picked);
  assertSameAsCommandLine(page, commandLine(large, 'large.mod'), 'large.mod');
  assert.ok(picked.bytesRead <= 128 * 1024, 'read ' + picked.bytesRead + ' bytes of 100 MB');
  assert.equal(page.bytesRead, picked.bytesRead);
  fs.unlinkSync(large);
});

test('a file the browser cannot read says why and saves nothing', async (t) => {
  const demo = path.join(checkout, 'examples', 'demo.mod');
  const cases = [
    { title: 'refused', slice: () => ({ arrayBuffer: () => Promise.reject(new Error('permission to read was withdrawn')) }),
      reason: 'permission to read was withdrawn' },
    { title: 'shorter than it was', slice: () => ({ arrayBuffer: async () => new ArrayBuffer(3) }),
      reason: 'the file changed after it was picked' },
  ];
  for (const c of cases) {
    await t.test(c.title, async () => {
      const page = await engine.convertFile({ name: 'song.mod', size: fs.statSync(demo).size, slice: c.slice });
      assert.deepEqual(page.lines, [
        { error: false, notice: false, loss: false, text: '\n\nInput file: song.mod\nOutput file: song.sav\n' },
        { error: false, notice: false, loss: false, text: "Couldn't read song.mod\n" },
        { error: true, notice: false, loss: false, text: 'zrvn: song.mod: ' + c.reason + '\n' },
      ]);
      assert.equal(page.image, null);
    });
  }
});

test('a name without a dot keeps its name and gets ".sav"', async () => {
  const page = await engine.convertFile(pickedFile(path.join(checkout, 'examples', 'demo.mod'), 'song'));
  assert.equal(page.lines[0].text, '\n\nInput file: song\nOutput file: song.sav\n');
  assert.equal(page.imageName, 'song.sav');
  assert.ok(page.image);
});

// A fresh engine, its WebAssembly memory as it starts.
async function freshEngine() {
  const fresh = await createZrvnEngine();
  return { fresh, memoryAtStart: fresh.HEAPU8.length };
}

test('a walk of 20 MB of 8-byte chunks converts in bounded memory', async () => {
  // Each chunk only its header: 19 bytes of the engine's memory a byte of
  // the file once (297 MB), as every read was noted and kept apart.
  const demo = fs.readFileSync(path.join(checkout, 'examples', 'demo.mod'));
  const walk = 20 * 1024 * 1024;
  const file = Buffer.alloc(12 + walk + 8 + demo.length);
  file.write('FORMsizeMODL', 0, 'latin1');
  for (let at = 12; at < 12 + walk; at += 8) {
    file.write('CMNT', at, 'latin1');
    file.writeUInt32BE(at === 12 ? 12 : 8, at + 4);  // the first counts "MODL" too
  }
  file.write('PTDT', 12 + walk, 'latin1');
  demo.copy(file, 12 + walk + 8);
  const walked = path.join(scratch, 'walk.mod');
  fs.writeFileSync(walked, file);
  const { fresh, memoryAtStart } = await freshEngine();
  const picked = pickedFile(walked);
  const page = await fresh.convertFile(picked);
  assertSameAsCommandLine(page, commandLine(walked, 'walk.mod'), 'walk.mod');
  const grown = fresh.HEAPU8.length - memoryAtStart;
  console.log('a 20 MB walk: the engine\'s memory ' + fresh.HEAPU8.length + ' bytes, grown by ' + grown + '; ' +
    picked.bytesRead + ' bytes read');
  // The two slices it holds at most, half the walk and a quarter, and room.
  assert.ok(grown <= 24 * 1024 * 1024, 'the engine grew by ' + grown + ' bytes');
  assert.ok(picked.bytesRead <= 2 * file.length, 'read ' + picked.bytesRead + ' bytes');
  fs.unlinkSync(walked);
});

// 99 channels in 1,084 bytes, the order table naming pattern 127: no cell
// is in the file, and the grid of 128 patterns (6.5 MB) was once kept whole.
function namingModule() {
  const module = Buffer.alloc(1084);
  module[950] = 1;
  module[952] = 127;
  module.write('99CH', 1080, 'latin1');
  return module;
}

test('300 results of a module naming 127 patterns of 99 channels keep little memory', async () => {
  const named = path.join(scratch, 'named.mod');
  fs.writeFileSync(named, namingModule());
  const { fresh, memoryAtStart } = await freshEngine();
  const first = await fresh.convertFile(pickedFile(named));
  assertSameAsCommandLine(first, commandLine(named, 'named.mod'), 'named.mod');
  assert.equal(first.patterns, 128);
  assert.equal(first.channels, 99);
  // Every cell past the end of the file: what the core's account says of
  // one, a note cut off (none), sample byte 255.
  const past = first.cell(127, 63, 98);
  assert.deepEqual(first.cell(0, 0, 0), past);
  assert.equal(past.note, 0);
  assert.equal(past.sample, 255);
  assert.equal(past.noteText, first.cell(0, 0, 0).noteText);
  const settled = async () => {
    for (let round = 0; round < 3; ++round) {
      global.gc();
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    return process.memoryUsage();
  };
  const before = await settled();
  const kept = [];
  for (let copy = 0; copy < 300; ++copy) {
    kept.push(await fresh.convertFile(pickedFile(named)));
  }
  const after = await settled();
  const held = (after.heapUsed + after.arrayBuffers) - (before.heapUsed + before.arrayBuffers);
  const grown = fresh.HEAPU8.length - memoryAtStart;
  console.log('300 results of named.mod: ' + held + ' bytes of node\'s memory, the engine grown by ' + grown);
  assert.equal(kept.length, 300);
  assert.ok(held < 20 * 1024 * 1024, '300 results hold ' + held + ' bytes');
  assert.ok(grown <= 4 * 1024 * 1024, 'the engine grew by ' + grown + ' bytes');
  fs.unlinkSync(named);
});

test('a name too long for the page is told as the command line tells one too long to open', async () => {
  // The command line cannot be given a name of a million characters (no
  // argument is that long): its lines for a name the system refuses as too
  // long, 300 characters, with the longer name in its place.
  const demo = path.join(checkout, 'examples', 'demo.mod');
  const run = spawnSync(zrvn, ['a'.repeat(296) + '.mod'], { cwd: scratch, timeout: 20000 });
  const told = { status: run.status, stdout: run.stdout.toString(), stderr: run.stderr.toString() };
  told.combined = told.stdout + told.stderr;  // standard error's one line comes last
  assert.match(told.stderr, /: File name too long\n$/);
  const size = fs.statSync(demo).size;
  for (const length of [1600000, 1310721]) {
    const stem = 'b'.repeat(length - 4);
    const page = await engine.convertFile({ ...pickedFile(demo), name: stem + '.mod' });
    const expected = {};
    for (const stream of ['stdout', 'stderr', 'combined']) {
      expected[stream] = told[stream].split('a'.repeat(296)).join(stem);
    }
    assertSameAsCommandLine(page, { ...expected, status: told.status, image: null }, length + ' characters');
    assert.equal(page.lines.length, 3);
  }
  // The longest the page takes, in UTF-16 units as the browser counts them,
  // converts, in characters of one unit and of two.
  for (const stem of ['c'.repeat(1310720 - 4), '\u{1D11E}'.repeat(655358)]) {
    const page = await engine.convertFile({ name: stem + '.mod', size, slice: pickedFile(demo).slice });
    assert.equal(page.lines[0].text, '\n\nInput file: ' + stem + '.mod\nOutput file: ' + stem + '.sav\n');
    assert.ok(page.image, stem.length + ' units: an image');
  }
});

test('a result kept after its engine is replaced does not hold the engine', async () => {
  // Its cells and texts are taken when it is made: an engine whose
  // allocation failed holds all it got (about 2 GB) while a result is shown.
  let old = await createZrvnEngine();
  const result = await old.convertFile(pickedFile(path.join(checkout, 'examples', 'demo.mod')));
  const gone = new WeakRef(old);
  const memory = new WeakRef(old.HEAPU8.buffer);
  old = null;
  const replacement = await createZrvnEngine();
  for (let round = 0; round < 10 && (gone.deref() || memory.deref()); ++round) {
    await new Promise((resolve) => setTimeout(resolve, 10));
    global.gc();
  }
  assert.equal(gone.deref(), undefined, 'the old engine is let go');
  assert.equal(memory.deref(), undefined, 'and its memory');
  const cell = result.cell(0, 0, 0);
  assert.equal(typeof cell.noteText, 'string');
  assert.equal(cell.sampleText.length > 0, true);
  const again = await replacement.convertFile(pickedFile(path.join(checkout, 'examples', 'demo.mod')));
  assert.deepEqual(again.cell(2, 17, 3), result.cell(2, 17, 3));
});
