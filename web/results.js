// A result's grid and texts, outside the engine's factory: a function made
// in there holds the whole engine, and an engine whose allocation failed
// holds all the memory it got (about 2 GB) for as long as a result shown.
// The texts are the engine's, taken as each conversion gives them, and the
// same in every engine: one table, a few thousand texts at most.
var zrvnResults = (function () {
  const texts = { notes: [], samples: [], pitches: new Map(), effects: new Map() };
  // The cell at (pattern, row, channel) of a grid as the engine lays it out
  // (see takeResult), `rest` every cell past the grid's end.
  function cells(grid, rest, shape) {
    const { rows, channels, cellSize, commandAt, periodAt, parameterAt, noteLost, effectLost, noteMoved } = shape;
    return function cell(pattern, row, channel) {
      const index = ((pattern * rows + row) * channels + channel) * cellSize;
      const bytes = index < grid.length ? grid : rest;
      const at = index < grid.length ? index : 0;
      const lost = bytes[at + 2];
      const period = bytes[at + periodAt] | (bytes[at + periodAt + 1] << 8);
      const pitch = lost & (noteLost | noteMoved) && period !== 0 ? texts.pitches.get(period) : null;
      return {
        note: bytes[at],
        sample: bytes[at + 1],
        noteLost: (lost & noteLost) !== 0,
        effectLost: (lost & effectLost) !== 0,
        noteMoved: (lost & noteMoved) !== 0,
        noteText: (lost & noteLost && pitch) || texts.notes[bytes[at]],
        movedFrom: lost & noteMoved ? pitch || '' : '',
        sampleText: texts.samples[bytes[at + 1]],
        effectText: lost & effectLost ? texts.effects.get(bytes[at + commandAt] * 256 + bytes[at + parameterAt]) : '',
      };
    };
  }
  return { texts, cells };
})();
