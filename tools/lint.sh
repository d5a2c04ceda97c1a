#!/usr/bin/env bash
# Formatting, clang-tidy and the manual page, as CI checks them.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files '*.cpp' '*.hpp')

clang-format --dry-run --Werror "${sources[@]}"
cmake --preset tidy >/dev/null
# Every file the build compiles; the parameterised tests take a while each.
run-clang-tidy -p build-tidy -quiet -j "$(nproc)" "$PWD/(src|tests|bench)/" >build-tidy/clang-tidy.log 2>&1 ||
  { sed 's/\x1b\[[0-9;]*m//g' build-tidy/clang-tidy.log | grep -E ': (error|warning):' -A3; exit 1; }

warnings=$(groff -man -t -ww -z doc/zrvn.1 2>&1)
if [[ -n "$warnings" ]]; then
  printf 'doc/zrvn.1:\n%s\n' "$warnings"
  exit 1
fi
echo "lint: clean"
