// The tests' named arguments (--name=value), and how a test that lacks
// what it needs ends: skipped (77), or failed where CI requires it.
import fs from 'node:fs';

export function testArguments(names) {
  const values = {};
  for (const argument of process.argv.slice(2)) {
    const found = argument.match(/^--([a-z-]+)=(.*)$/s);
    if (found && names.includes(found[1])) {
      values[found[1]] = found[2];
    }
  }
  return values;
}

// Ends the test at once when `file` is missing.
export function requireFile(values, file, what) {
  if (!file || !fs.existsSync(file)) {
    console.log('skipped: ' + what + ' is missing' + (file ? ' (' + file + ')' : ''));
    process.exit(Number(values.missing || 77));
  }
}
