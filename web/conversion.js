// The engine's one entry for the page and for node: a picked file (name,
// size and slice(), as a browser's File has them) converted as the command
// line converts it. The file is read in slices, only those the conversion
// asks for; the conversion runs again with each, and the run that had every
// byte it asked for gives the result.

// The engine holds one file at a time. Its caller converts one after
// another (the page keeps the one queue); a second asked for meanwhile is
// refused, and the first goes on unharmed.
let converting = false;

// With { playerModule: true } the result carries the module that plays
// what the image holds (playerModule, playerModuleName), which reads the
// module's samples too.
Module['convertFile'] = async function (file, options) {
  if (converting) {
    throw new Error('a conversion is under way: one file at a time');
  }
  converting = true;
  try {
    return await convertOne(file, Boolean(options && options.playerModule));
  } finally {
    converting = false;
  }
};

// A file whose conversion could not get the memory it needs, told as the
// command line tells it, by an engine that has memory again (a new one: the
// engine that ran out stops for good).
Module['memoryFailed'] = function (file) {
  openFile(file);
  Module['_zrvn_memory_failed']();
  return takeResult(0);
};

// The name goes through the heap: on the stack, a long one would overrun it.
function openFile(file) {
  const bytes = lengthBytesUTF8(file.name);
  stringToUTF8(file.name, Module['_zrvn_name_room'](bytes), bytes + 1);
  Module['_zrvn_open'](file.size);
}

async function convertOne(file, playerModule) {
  openFile(file);
  let bytesRead = 0;
  try {
    while (!Module['_zrvn_convert'](playerModule ? 1 : 0)) {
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

// The engine's texts, each asked for once, into the table that results
// share outside the engine: the image's notes and sample numbers, and the
// pitches and effects the image leaves out, by value.
const texts = zrvnResults.texts;

function names(count, exported) {
  return Array.from({ length: count }, (unused, value) => UTF8ToString(exported(value)));
}

function remember(held, key, make) {
  if (!held.has(key)) {
    held.set(key, UTF8ToString(make()));
  }
}

function takeResult(bytesRead) {
  const text = (pointer) => UTF8ToString(pointer);
  if (texts.notes.length === 0) {
    texts.notes = names(37, Module['_zrvn_note_name']);
    texts.samples = names(256, Module['_zrvn_sample_name']);
  }
  const lines = [];
  for (let line = 0; line < Module['_zrvn_line_count'](); ++line) {
    lines.push({
      error: Module['_zrvn_line_is_error'](line) === 1,
      notice: Module['_zrvn_line_is_notice'](line) === 1,
      loss: Module['_zrvn_line_is_loss'](line) === 1,
      text: text(Module['_zrvn_line_text'](line)),
    });
  }
  const image = Module['_zrvn_image']();
  // The grid as far as its cells differ from the one all after them are.
  const gridAt = Module['_zrvn_grid']();
  const grid = HEAPU8.slice(gridAt, gridAt + Module['_zrvn_grid_size']());
  const restAt = Module['_zrvn_grid_rest']();
  const rest = HEAPU8.slice(restAt, restAt + Module['_zrvn_grid_cell_size']());
  const rows = Module['_zrvn_grid_rows']();
  const channels = Module['_zrvn_grid_channels']();
  const cellSize = Module['_zrvn_grid_cell_size']();
  const commandAt = Module['_zrvn_grid_command_at']();
  const periodAt = Module['_zrvn_grid_period_at']();
  const parameterAt = Module['_zrvn_grid_parameter_at']();
  const noteLost = Module['_zrvn_note_lost']();
  const effectLost = Module['_zrvn_effect_lost']();
  const noteMoved = Module['_zrvn_note_moved']();
  const song = Array.from({ length: Module['_zrvn_song_length']() }, (unused, position) => Module['_zrvn_song_pattern'](position));
  // The texts of what the module holds where the image loses it, taken now:
  // a result asks the engine nothing later.
  let anyMoved = false;
  for (const bytes of [grid, rest]) {
    for (let at = 0; at < bytes.length; at += cellSize) {
      const lost = bytes[at + 2];
      const period = bytes[at + periodAt] | (bytes[at + periodAt + 1] << 8);
      const command = bytes[at + commandAt];
      const parameter = bytes[at + parameterAt];
      if (lost & (noteLost | noteMoved) && period !== 0) {
        remember(texts.pitches, period, () => Module['_zrvn_lost_note_name'](period));
      }
      if (lost & effectLost) {
        remember(texts.effects, command * 256 + parameter, () => Module['_zrvn_effect_text'](command, parameter));
      }
      anyMoved = anyMoved || (lost & noteMoved) !== 0;
    }
  }
  const playerModuleAt = Module['_zrvn_player_module']();
  const playerModuleSize = Module['_zrvn_player_module_size']();
  const result = {
    lines,
    imageName: text(Module['_zrvn_image_name']()),
    image: image ? HEAPU8.slice(image, image + Module['_zrvn_image_size']()) : null,
    playerModuleName: text(Module['_zrvn_player_module_name']()),
    playerModule: image && playerModuleSize > 0 ? HEAPU8.slice(playerModuleAt, playerModuleAt + playerModuleSize) : null,
    // The whole module: every pattern its order table names, every channel;
    // the image holds patterns 0 to convertedPatterns - 1 of its first
    // imageChannels channels. The song: each position's pattern.
    patterns: image ? Module['_zrvn_grid_patterns']() : 0,
    convertedPatterns: image ? Module['_zrvn_highest_pattern']() + 1 : 0,
    channels,
    imageChannels: Module['_zrvn_image_channels'](),
    rows,
    song,
    anyMoved,
    // The file ends before the first cell the image converts (an empty
    // file, a header alone): the image holds none of its pattern data.
    holdsNoPatternData: Module['_zrvn_holds_no_pattern_data']() === 1,
    // A cell of the grid as the engine lays it out (GridCell, by pattern,
    // row and channel): the note and sample the image makes of it, what it
    // loses, and the engine's texts for them; where a note or an effect is
    // lost, what the module holds there.
    cell: zrvnResults.cells(grid, rest, { rows, channels, cellSize, commandAt, periodAt, parameterAt, noteLost, effectLost, noteMoved }),
    bytesRead,
  };
  Module['_zrvn_close']();
  return result;
}
