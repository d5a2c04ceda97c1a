// One conversion of the example in WebAssembly, in node, against the same
// conversion native and in process (the benchmark's figure): at most three
// times as long. Both are the fastest of several rounds, measured one after
// the other.
import { execFileSync } from 'node:child_process';
import { testArguments, requireFile } from './arguments.mjs';

const given = testArguments(['missing', 'speed', 'benchmark', 'module']);
requireFile(given, given.benchmark, 'the native benchmark');
const run = (command, args) => execFileSync(command, args, { timeout: 60000 }).toString();

const wasm = JSON.parse(run(process.execPath, [given.speed, given.module, '20000']));
const native = JSON.parse(run(given.benchmark, ['--benchmark_filter=^BM_ConvertExample$',
  '--benchmark_format=json', '--benchmark_repetitions=7']));
const runs = native.benchmarks.filter((entry) => entry.run_type === 'iteration');
const nativeNs = Math.min(...runs.map((entry) => entry.real_time * { ns: 1, us: 1e3 }[entry.time_unit]));
const ratio = wasm.conversion_ns / nativeNs;
console.log('conversion of ' + given.module + ': native ' + nativeNs.toFixed(0) + ' ns, WebAssembly ' +
  wasm.conversion_ns + ' ns (' + ratio.toFixed(2) + ' x); the page\'s whole conversion, with its ' +
  'lines and grid, ' + wasm.page_conversion_ns + ' ns');
if (!(ratio <= 3)) {
  console.error('the conversion in WebAssembly takes more than 3 times the native one');
  process.exit(1);
}
