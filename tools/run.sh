#!/usr/bin/env bash
# Installs what is missing, builds Tavrin (Release) and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVRIN_BUILD:-$root/build}
"$root/tools/install-deps.sh"
export CCACHE_BASEDIR=$root
# Batched like the test build: a first build on a small machine parses the heavy headers far fewer times.
# Every header compiles alone too (the test build checks it), so an unbatched build works as well.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_TESTS=OFF -DTAVRIN_UNITY=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
# The program runs from an installed copy: binaries in the build tree keep a library search path that
# CMake pads for its install-time rewrite, and an empty entry in it means the current folder.
cmake --install "$build" --prefix "$build/installed" >/dev/null
exec "$build/installed/bin/tavrin" "$@"
