#!/usr/bin/env bash
# Formatting, clang-tidy and the manual page, as CI checks them. Fails when
# any check finds a fault, and also when it found nothing to check.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files '*.cpp' '*.hpp')
((${#sources[@]})) || { echo "lint: no sources found" >&2; exit 1; }

clang-format --dry-run --Werror "${sources[@]}"

cmake --preset tidy >/dev/null
# Every file of the checkout that the build compiles, by its path relative
# to the checkout (never a pattern made of the checkout's own path).
mapfile -t compiled < <(python3 - <<'PY'
import json, os
root = os.getcwd()
seen = set()
for entry in json.load(open("build-tidy/compile_commands.json")):
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
    if path.split(os.sep)[0] in ("src", "tests", "bench", "web") and path not in seen:
        seen.add(path)
        print(path)
PY
)
((${#compiled[@]})) || { echo "lint: clang-tidy found no file to check" >&2; exit 1; }
log=build-tidy/clang-tidy.log
# One file a clang-tidy process: clang-tidy 14's va_list check carries state
# from one file into the next of the same process, and then reports
# format_message's va_arg as uninitialised, depending on which file came
# first.
if ! printf '%s\n' "${compiled[@]}" |
  xargs -P "$(nproc)" -n 1 clang-tidy -p build-tidy --quiet >"$log" 2>&1; then
  faults=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E ': (error|warning):' -A3 || true)
  if [[ -n "$faults" ]]; then
    printf '%s\n' "$faults"
  else
    echo "lint: clang-tidy failed; the end of its log:"
    tail -n 40 "$log"
  fi
  exit 1
fi
echo "lint: clang-tidy checked ${#compiled[@]} files"

warnings=$(groff -man -t -ww -z build-tidy/zrvn.1 2>&1)
if [[ -n "$warnings" ]]; then
  printf 'doc/zrvn.1.in:\n%s\n' "$warnings"
  exit 1
fi
echo "lint: clean"
