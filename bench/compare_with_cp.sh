#!/usr/bin/env bash
# zrvn against cp on the same modules: instructions executed (callgrind, the
# same on a busy machine), median wall time (hyperfine's median of the paired
# runs' wall times, from its JSON) and peak resident memory. Needs valgrind,
# hyperfine, python3 and GNU time's /usr/bin/time.
#   bench/compare_with_cp.sh [path/to/zrvn]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
zrvn=$(realpath "${1:-$source_dir/build/zrvn}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The demo; a 13-pattern module with every pattern named; the same module
# behind 600 KB of sample data, which must cost nothing more; the same cut
# to 1 KB, every cell past its end; 13 patterns of eight and of 32 channels,
# of which four are converted; a module of about 100 KB packed with
# PowerPacker, which the tests' own packer writes beside zrvn; and one of
# each of the five other trackers' formats the tests write, and a 13-pattern
# MOD packed into each packed MOD format they write. And two files that are
# tried against every format without a signature: a 15-sample module, and
# text, which is refused.
cp "$source_dir/examples/demo.mod" demo.mod
cp "$source_dir/tests/fuzz/corpus/fifteen_samples.mod" fifteen.mod
head -c 16384 "$source_dir/README.md" > text.mod
cp "$source_dir/tests/fuzz/corpus/thirteen_patterns.mod" thirteen.mod
{ cat thirteen.mod; head -c $((600000 - 14396)) /dev/zero | tr '\000' U; } > large.mod
head -c 1024 thirteen.mod > cut.mod
PYTHONPATH="$source_dir/tools" python3 -c '
from make_fuzz_corpus import module
open("eight.mod", "wb").write(module(13, list(range(13)), signature=b"8CHN", channels=8))
open("thirtytwo.mod", "wb").write(module(13, list(range(13)), signature=b"32CH", channels=32))'
modules=(demo.mod thirteen.mod large.mod cut.mod eight.mod thirtytwo.mod fifteen.mod text.mod)
packer="$(dirname "$zrvn")/tests/make_packed_module"
if [[ -x "$packer" ]]; then
  "$packer" packed.mod
  modules+=(packed.mod)
fi
# A module of each of the other trackers' formats, 13 patterns or positions.
trackers="$(dirname "$zrvn")/tests/make_tracker_modules"
if [[ -x "$trackers" ]]; then
  "$trackers" .
  modules+=(unic.mod noiserunner.mod ims.mod chiptracker.mod ice.mod packed-*.mod)
fi

# A refused file's run fails, as it should: its figures count all the same.
instructions() {
  { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null || true; } |
    awk '/Collected/ { print $4 }'
}
median_ms() {  # median wall times of two commands run in turn, in ms
  hyperfine -N -i --warmup 20 --runs "${RUNS:-300}" --export-json times.json "$1" "$2" >/dev/null 2>&1
  python3 -c 'import json, sys
print(" ".join("%.3f" % (r["median"] * 1000) for r in json.load(open(sys.argv[1]))["results"]))' times.json
}
peak_kb() { { /usr/bin/time -f %M "$@" 2>&1 >/dev/null || true; } | tail -n 1; }

printf '%-22s %11s %11s %6s %10s %10s %6s %9s %9s\n' module zrvn_instr cp_instr ratio \
  zrvn_ms cp_ms ratio zrvn_kb cp_kb
for module in "${modules[@]}"; do
  zi=$(instructions "$zrvn" "$module")
  ci=$(instructions cp "$module" copy.sav)
  read -r zt ct <<<"$(median_ms "$zrvn $module" "cp $module copy.sav")"
  zm=$(peak_kb "$zrvn" "$module")
  cm=$(peak_kb cp "$module" copy.sav)
  printf '%-22s %11s %11s %6.3f %10s %10s %6.3f %9s %9s\n' "$module" "$zi" "$ci" \
    "$(echo "$zi / $ci" | bc -l)" "$zt" "$ct" "$(echo "$zt / $ct" | bc -l)" "$zm" "$cm"
done
