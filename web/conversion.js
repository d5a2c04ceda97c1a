// The engine's one entry for the page and for node: a picked file (name,
// size and slice(), as a browser's File has them) converted as the command
// line converts it. The file is read in slices, only those the conversion
// asks for; the conversion runs again with each, and the run that had every
// byte it asked for gives the result.

// The engine holds one file at a time. Its caller converts one after
// another (the page keeps the one queue); a second asked for meanwhile is
// refused, and the first goes on unharmed.
let converting = false;

Module['convertFile'] = async function (file) {
  if (converting) {
    throw new Error('a conversion is under way: one file at a time');
  }
  converting = true;
  try {
    return await convertOne(file);
  } finally {
    converting = false;
  }
};

// A file whose conversion could not get the memory it needs, told as the
// command line tells it, by an engine that has memory again (a new one: the
// engine that ran out stops for good).
Module['memoryFailed'] = function (file) {
  Module['ccall']('zrvn_open', null, ['string', 'number'], [file.name, file.size]);
  Module['_zrvn_memory_failed']();
  return takeResult(0);
};

async function convertOne(file) {
  Module['ccall']('zrvn_open', null, ['string', 'number'], [file.name, file.size]);
  let bytesRead = 0;
  try {
    while (!Module['_zrvn_convert']()) {
      const offset = Module['_zrvn_missing_offset']();
      const count = Module['_zrvn_missing_count']();
      const bytes = new Uint8Array(await file.slice(offset, offset + count).arrayBuffer());
      if (bytes.length !== count) {
        throw new Error('the file changed after it was picked');
      }
      // Adding room may grow the memory, and HEAPU8 with it: taken after.
      const at = Module['_zrvn_add_range'](offset, count);
      HEAPU8.set(bytes, at);
      bytesRead += count;
    }
  } catch (error) {
    if (ABORT) {
      // A failed allocation aborts the engine (ABORTING_MALLOC): no call
      // can be made any more.
      const stopped = new Error('the converter stopped: ' + ((error && error.message) || error));
      stopped.outOfMemory = /\(OOM\)/.test(String(error && error.message));
      throw stopped;
    }
    const reason = String((error && error.message) || error);
    Module['ccall']('zrvn_read_failed', null, ['string'], [reason]);
  }
  return takeResult(bytesRead);
}

// The engine's names of the image's notes and of sample numbers, asked for
// once.
let noteNames = null;
let sampleNames = null;

function names(count, exported) {
  return Array.from({ length: count }, (unused, value) => UTF8ToString(exported(value)));
}

function takeResult(bytesRead) {
  const text = (pointer) => UTF8ToString(pointer);
  noteNames = noteNames || names(37, Module['_zrvn_note_name']);
  sampleNames = sampleNames || names(256, Module['_zrvn_sample_name']);
  const lines = [];
  for (let line = 0; line < Module['_zrvn_line_count'](); ++line) {
    lines.push({
      error: Module['_zrvn_line_is_error'](line) === 1,
      notice: Module['_zrvn_line_is_notice'](line) === 1,
      text: text(Module['_zrvn_line_text'](line)),
    });
  }
  const image = Module['_zrvn_image']();
  const gridAt = Module['_zrvn_grid']();
  const grid = HEAPU8.slice(gridAt, gridAt + Module['_zrvn_grid_size']());
  const rows = Module['_zrvn_grid_rows']();
  const channels = Module['_zrvn_grid_channels']();
  const cellSize = Module['_zrvn_grid_cell_size']();
  const noteLost = Module['_zrvn_note_lost']();
  const effectLost = Module['_zrvn_effect_lost']();
  // What the module held where the image lost it, by grid index: taken
  // now, as the engine lets the file go below.
  const heldNotes = new Map();
  const heldEffects = new Map();
  for (let index = 0; index < grid.length / cellSize; ++index) {
    const lost = grid[index * cellSize + 2];
    if (lost & noteLost) {
      heldNotes.set(index, text(Module['_zrvn_cell_lost_note'](index)));
    }
    if (lost & effectLost) {
      heldEffects.set(index, text(Module['_zrvn_cell_lost_effect'](index)));
    }
  }
  const result = {
    lines,
    imageName: text(Module['_zrvn_image_name']()),
    image: image ? HEAPU8.slice(image, image + Module['_zrvn_image_size']()) : null,
    patterns: image ? Module['_zrvn_highest_pattern']() + 1 : 0,
    rows,
    channels,
    // A cell of the image's grid as the engine lays it out (GridCell, by
    // pattern, row and channel): its note and sample, what it lost, and the
    // engine's texts for them; where a note or an effect was lost, what the
    // module held there.
    cell(pattern, row, channel) {
      const index = (pattern * rows + row) * channels + channel;
      const at = index * cellSize;
      return {
        note: grid[at],
        sample: grid[at + 1],
        noteLost: (grid[at + 2] & noteLost) !== 0,
        effectLost: (grid[at + 2] & effectLost) !== 0,
        noteText: heldNotes.get(index) || noteNames[grid[at]],
        sampleText: sampleNames[grid[at + 1]],
        effectText: heldEffects.get(index) || '',
      };
    },
    bytesRead,
  };
  Module['_zrvn_close']();
  return result;
}
