// Compresses the WebAssembly that the linked engine holds as a base64 data
// URL, in place: gzip'd, the page's largest part is less than half as
// large (108 KB of code and tables compress to 46 KB), and the engine
// decompresses it with the browser's own DecompressionStream before
// compiling it. Run once after each link: node compress_wasm.mjs ENGINE
import fs from 'node:fs';
import zlib from 'node:zlib';

const enginePath = process.argv[2];
const engine = fs.readFileSync(enginePath, 'latin1');
// Emscripten's glue also names the data URL's prefix on its own: the one
// assigned to wasmBinaryFile is the module's.
const prefix = 'wasmBinaryFile="data:application/octet-stream;base64,';
const start = engine.indexOf(prefix);
if (start < 0 || engine.indexOf(prefix, start + 1) >= 0) {
  throw new Error(enginePath + ' holds ' + (start < 0 ? 'no' : 'more than one') + ' WebAssembly data URL');
}
const from = start + prefix.length;
let to = from;
while (to < engine.length && /[A-Za-z0-9+/=]/.test(engine[to])) {
  to++;
}
const wasm = Buffer.from(engine.slice(from, to), 'base64');
// A second run would compress it twice: only WebAssembly's magic is taken.
if (wasm.subarray(0, 4).toString('latin1') !== '\0asm') {
  throw new Error(enginePath + "'s data URL is no WebAssembly module: compressed already?");
}
const packed = zlib.gzipSync(wasm, { level: 9 }).toString('base64');
fs.writeFileSync(enginePath, engine.slice(0, from) + packed + engine.slice(to), 'latin1');
console.log('WebAssembly ' + wasm.length + ' bytes, gzip\'d ' + Math.ceil(packed.length * 3 / 4));
