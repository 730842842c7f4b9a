#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, with our libraries instrumented and checked by the address and
# undefined-behaviour sanitizers) and runs each for a given number of seconds, starting from its seeds and saved
# reproducers; prints one table of executions, coverage and findings. Not part of CI (CI replays the seeds and
# reproducers in the ordinary test build).
#   tools/fuzz.sh [seconds-per-target] [target-name-pattern]      e.g. tools/fuzz.sh 60 'zip|normal'
# Environment: TAVRIN_FUZZ_BUILD (build folder, default build-fuzz), TAVRIN_FUZZ_JOBS (parallel compiles,
# default 2). A finding is kept in <build>/findings/<target>/; once fixed, copy it to
# tests/fuzz/reproducers/<target>/ so that every test run replays it. Exits non-zero on a crash, a leak, a
# time-out or running out of memory; inputs slower than 10 s are counted (and kept) but fail nothing.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVRIN_FUZZ_BUILD:-$root/build-fuzz}
jobs=${TAVRIN_FUZZ_JOBS:-2}
seconds=${1:-60}
pattern=${2:-.}

# clang and its libFuzzer runtime; the ordinary build needs neither.
need=()
command -v clang++ >/dev/null || need+=(clang)
dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q 'ok installed' || need+=(libclang-rt-14-dev)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get install -y -q --no-install-recommends "${need[@]}" || exit 2
fi

export CCACHE_BASEDIR=$root
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="" -DTAVRIN_FUZZ=ON \
  -DTAVRIN_TESTS=OFF -DTAVRIN_UNITY=ON >/dev/null || exit 2
mapfile -t targets < <(cmake --build "$build" --target help | sed -n 's/^\([A-Za-z0-9]*Fuzz\):.*/\1/p' |
  grep -E -- "$pattern" | sort)
[ ${#targets[@]} -gt 0 ] || { echo "fuzz.sh: no fuzz target matches '$pattern'"; exit 2; }
cmake --build "$build" -j "$jobs" --target "${targets[@]}" || exit 2

/usr/bin/python3 "$root/tests/fuzz/make-fuzz-seeds.py" "$build/fuzz-seeds" || exit 2
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
table=$(mktemp)
trap 'rm -f "$table"' EXIT
status=0
for t in "${targets[@]}"; do
  corpus=$build/corpus/$t
  findings=$build/findings/$t
  log=$build/fuzz-logs/$t.log
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  for from in "$build/fuzz-seeds/$t" "$root/tests/fuzz/seeds/$t" "$root/tests/fuzz/reproducers/$t"; do
    [ -d "$from" ] && find "$from" -maxdepth 1 -type f ! -name '.*' -exec cp -n {} "$corpus/" \;
  done
  faults() { find "$findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l; }
  slow() { find "$findings" -type f -name 'slow-unit-*' | wc -l; }
  before=$(faults)
  slowBefore=$(slow)
  echo "== $t: $seconds s (log: $log)"
  "$build/bin/$t" "$corpus" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="$findings/" >"$log" 2>&1
  rc=$?
  found=$(( $(faults) - before ))
  slowFound=$(( $(slow) - slowBefore ))
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  units=$(find "$corpus" -type f | wc -l)
  verdict=ok
  if [ "$found" -gt 0 ] || [ "$rc" -ne 0 ]; then
    verdict="FOUND $found (exit $rc)"
    status=1
  fi
  echo "$t|${execs:--}|${rate:--}|${cov:--}|${ft:--}|$units|$slowFound|$verdict" >>"$table"
done

echo
{
  echo "target|executions|per second|coverage (edges)|features|corpus|slow inputs|findings"
  cat "$table"
} | column -t -s '|' -o ' | '
exit $status
