// Writes zrvn-player.js, the file beside the page: the worklet's module
// (chiptune3's build of libopenmpt, then worklet.js), gzip'd and in base64,
// before the glue in player.js.
//   node assemble_player.mjs LIBOPENMPT_WORKLET WORKLET PLAYER OUTPUT
import fs from 'node:fs';
import zlib from 'node:zlib';

const [libopenmptFile, workletFile, playerFile, output] = process.argv.slice(2);
const libopenmpt = fs.readFileSync(libopenmptFile, 'utf8');
// worklet.js calls the build's factory by its name, in the same module.
if (!/^var libopenmpt = /m.test(libopenmpt) || !/export default libopenmpt;\s*$/.test(libopenmpt)) {
  console.error(libopenmptFile + ': not the libopenmpt build worklet.js is written for (no factory named libopenmpt)');
  process.exit(1);
}
const worklet = libopenmpt + '\n' + fs.readFileSync(workletFile, 'utf8');
const packed = zlib.gzipSync(Buffer.from(worklet, 'utf8'), { level: 9 }).toString('base64');
fs.writeFileSync(output, 'var zrvnPlayerWorklet = \'' + packed + '\';\n' + fs.readFileSync(playerFile, 'utf8'));
