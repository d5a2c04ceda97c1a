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
  assert.ok(page.imagePatterns <= page.patterns, name + ': the image\'s patterns are the module\'s');
  for (let pattern = 0; pattern < page.imagePatterns; ++pattern) {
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
    assert.equal(played[950], page.imagePatterns, name + ': the song is the image\'s patterns');
    assert.ok(played.length >= 1084 + 1024 * page.imagePatterns, name);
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
        { error: false, notice: false, text: '\n\nInput file: song.mod\nOutput file: song.sav\n' },
        { error: false, notice: false, text: "Couldn't read song.mod\n" },
        { error: true, notice: false, text: 'zrvn: song.mod: ' + c.reason + '\n' },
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
