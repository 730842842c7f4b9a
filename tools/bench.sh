#!/usr/bin/env bash
# Builds the benchmarks (Release, in their own build folder) and runs every one, then prints one table of
# each goal, its measured figure and its verdict. Not part of CI: the benchmarks want the whole machine.
#   tools/bench.sh [benchmark-name-pattern]    e.g. tools/bench.sh 'kindra|sort'
# Environment: TAVRIN_BENCH_BUILD (build folder, default build-bench), TAVRIN_BENCH_JOBS (parallel compiles,
# default 2), TAVRIN_BENCH_DIR (where the benchmarks make their data, default a folder in the build).
# Exits non-zero when a goal was missed or did not run, or a benchmark program failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVRIN_BENCH_BUILD:-$root/build-bench}
jobs=${TAVRIN_BENCH_JOBS:-2}
pattern=${1:-.}

export CCACHE_BASEDIR=$root
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BENCH=ON -DTAVRIN_TESTS=OFF \
  -DTAVRIN_SANITIZE=OFF -DTAVRIN_FUZZ=OFF -DTAVRIN_UNITY=ON >/dev/null || exit 2
mapfile -t targets < <(cmake --build "$build" --target help | sed -n 's/^\(bench_[A-Za-z0-9_]*\|[A-Za-z0-9_]*Bench\):.*/\1/p' |
  grep -v '_autogen' | grep -E -- "$pattern" | sort)
[ ${#targets[@]} -gt 0 ] || { echo "bench.sh: no benchmark matches '$pattern'"; exit 2; }
cmake --build "$build" -j "$jobs" --target "${targets[@]}" || exit 2

data=${TAVRIN_BENCH_DIR:-$build/bench-data}
mkdir -p "$data" "$build/bench-logs"
export TAVRIN_BENCH_DIR=$data
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
table=$(mktemp)
trap 'rm -f "$table"' EXIT
status=0
for t in "${targets[@]}"; do
  log=$build/bench-logs/$t.log
  echo "== $t (log: $log)"
  # Each program runs in the data folder: some make their fixtures in the current folder.
  (cd "$data" && "$build/bin/$t" --benchmark_color=false) >"$log" 2>&1
  rc=$?
  sed -i 's/\x1b\[[0-9;]*m//g' "$log"
  goals=$(grep -c '^goal | ' "$log")
  grep '^goal | ' "$log" | sed "s/^goal | /$t | /" >>"$table"
  # A benchmark stopped with an error (a wrong result, a memory bound it checks itself) fails the program.
  sed -n "s/^\([^ ]*\) *ERROR OCCURRED: '\(.*\)'.*/$t | \1: \2 | - | - | ERROR/p" "$log" >>"$table"
  if [ "$rc" -ne 0 ]; then
    status=1
    if ! grep -q -E '^goal \| .*\| (MISSED|NOT RUN)$|ERROR OCCURRED' "$log"; then
      echo "$t | program failed (exit $rc), see its log | - | - | FAILED" >>"$table"
    fi
  elif [ "$goals" -eq 0 ]; then
    echo "$t | (no goal: figures only) | - | - | ran" >>"$table"
  fi
done

echo
{
  echo "benchmark | goal | measured | limit | verdict"
  cat "$table"
} | column -t -s '|' -o '|'
exit $status
