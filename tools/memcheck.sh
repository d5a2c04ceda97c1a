#!/usr/bin/env bash
# Runs the whole test suite under valgrind's memcheck, and every zrvn process
# the end-to-end tests start with it; fails on any error or leak. What the
# tests and the programs they run print (zrvn's messages, a player library's
# complaints about the hostile files) goes to a log; only the failures and
# the verdict are printed.
#   cmake --preset memcheck && cmake --build --preset memcheck && tools/memcheck.sh
set -uo pipefail
build=$(cd "${1:-build-memcheck}" && pwd)
cd "$build"
logs="$build/memcheck-logs"
rm -rf "$logs" && mkdir -p "$logs"
# Tells the one test that valgrind cannot host (closed standard descriptors).
export ZRVN_UNDER_VALGRIND=1
# mount and umount are set-uid programs, which valgrind cannot run; they and
# what they start (the bind-mount case's zrvn) run untraced.
# The suite runs in one process here: a time limit on the whole of it keeps
# a hung test from holding CI up. Valgrind reports on standard error: the
# suite's own errors go to the log, a child's to the test that ran it,
# whose failure shows them (a file per process would not do: setpriv and
# the zrvn it starts as another user share a process number).
# The suite's tests, for the progress line: gtest lists each case indented.
total=$(./tests/zrvn_tests --gtest_list_tests | grep -c '^  ')
timeout 45m valgrind --quiet --error-exitcode=99 --trace-children=yes \
  --trace-children-skip='*/mount,*/umount,*/unshare' \
  --leak-check=full --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
  ./tests/zrvn_tests >"$logs/suite.log" 2>&1 &
suite=$!
# The suite takes minutes under valgrind: how far it is, every 20 seconds,
# from gtest's line for each test that ended.
started=$SECONDS
told=$SECONDS
while kill -0 "$suite" 2>/dev/null; do
  sleep 1
  if ((SECONDS - told >= 20)); then
    done_count=$(grep -cE '^\[ +(OK|FAILED|SKIPPED) +\] [^ ]+\.[^ ]+ \(' "$logs/suite.log" || true)
    echo "memcheck: $done_count of $total tests done ($((SECONDS - started)) s)"
    told=$SECONDS
  fi
done
wait "$suite"
status=$?

# Valgrind's own lines in the suite's process: "==PID== ...".
reports=$(grep -E '^==[0-9]+==' "$logs/suite.log" || true)
# gtest's own count of what ran: "[==========] N tests from M test suites ran."
ran=$(grep -Eo '^\[==========\] [0-9]+ tests? from' "$logs/suite.log" | grep -Eo '[0-9]+' | tail -n 1)
if ((status == 0)) && [[ -z "$reports" && -n "$ran" ]] && ((ran > 0)); then
  echo "memcheck: $ran tests ran under valgrind, with no error and no leak (logs in $logs)"
  exit 0
fi
# The failed tests with what they said, then valgrind's reports.
grep -E -A 15 ': Failure$' "$logs/suite.log" || true
grep -E '^\[  FAILED  \]' "$logs/suite.log" || tail -n 20 "$logs/suite.log"
[[ -n "$reports" ]] && printf '%s\n' "$reports"
if ((status == 124)); then
  echo "memcheck: the suite did not end within 45 minutes"
fi
echo "memcheck: failed (status $status; the suite's output in $logs)"
exit 1
