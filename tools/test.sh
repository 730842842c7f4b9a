#!/usr/bin/env bash
# Builds the tests with the address and undefined-behaviour sanitizers and runs them all, the
# end-to-end checks of the real program under Xvfb included (tests/e2e).
# The build is batched (unity) with line-table debug info only: a cold build on a small machine is
# dominated by parsing the same Qt headers in every source.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVRIN_TEST_BUILD:-$root/build-test}
"$root/tools/install-deps.sh"

export CCACHE_BASEDIR=$root
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
jobs=$(nproc)

t0=$(date +%s)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVRIN_TESTS=ON -DTAVRIN_SANITIZE=ON \
  -DTAVRIN_UNITY="${TAVRIN_UNITY:-ON}" -DCMAKE_CXX_FLAGS="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="" >/dev/null
cmake --build "$build" -j "$jobs"
t1=$(date +%s)
echo "build: $((t1 - t0)) s"

# Leaks fail the run. The suppressions cover leaks inside system libraries only (each entry says
# which and why); a leak in the program's own code is reported with its stack and fails its test.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$root/tools/lsan-suppressions.txt:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
# What a failing case, a failing check or a sanitizer writes.
failurePattern='^\[  FAILED  \] [^ ]+ \(|: Failure$|^FAILED:|ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:'
status=0
(cd "$build" && ctest --output-on-failure -j "$jobs") || status=$?
if [ "$status" != 0 ] && [ -f "$build/Testing/Temporary/LastTestsFailed.log" ]; then
  # The leak checker's own stop-the-world step now and then crashes at a program's exit on a busy machine
  # ("Tracer caught signal 11 ... LeakSanitizer has encountered a fatal error"): a fault of the sanitizer
  # runtime, reported instead of any leak check. When every failed test ended so, and none reported a
  # failure of its own, they run once more.
  log=$build/Testing/Temporary/LastTest.log
  failed=$(wc -l < "$build/Testing/Temporary/LastTestsFailed.log")
  crashed=$(grep -c 'LeakSanitizer has encountered a fatal error' "$log" || true)
  if [ "$failed" -gt 0 ] && [ "$failed" = "$crashed" ] && ! grep -qE "$failurePattern" "$log"; then
    echo "== the leak checker crashed in $failed test program(s): running them again"
    status=0
    (cd "$build" && ctest --output-on-failure --rerun-failed) || status=$?
  fi
fi
t2=$(date +%s)
if [ "$status" != 0 ]; then
  # The whole output of a failing test can be long: the failing cases and their first lines come again here, at the end.
  echo "== failures"
  grep -E "$failurePattern" "$build/Testing/Temporary/LastTest.log" | head -60 || true
fi
echo "tests: $((t2 - t1)) s"
exit $status
