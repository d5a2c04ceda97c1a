#!/usr/bin/env bash
# Runs the whole test suite under valgrind's memcheck, and every zrvn process
# the end-to-end tests start with it; fails on any error or leak.
#   cmake --preset memcheck && cmake --build --preset memcheck && tools/memcheck.sh
set -euo pipefail
build=$(cd "${1:-build-memcheck}" && pwd)
cd "$build"
# Tells the one test that valgrind cannot host (closed standard descriptors).
export ZRVN_UNDER_VALGRIND=1
# mount and umount are set-uid programs, which valgrind cannot run; they and
# what they start (the bind-mount case's zrvn) run untraced.
# The suite runs in one process here: a time limit on the whole of it keeps
# a hung test from holding CI up.
exec timeout 45m valgrind --quiet --error-exitcode=99 --trace-children=yes \
  --trace-children-skip='*/mount,*/umount,*/unshare' \
  --leak-check=full --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
  ./tests/zrvn_tests --gtest_brief=1
