#!/bin/sh
# Installs the build tree into a fresh prefix and checks what a file manager would run: the thumbnailer
# file names the installed host, and the installed host and module resolve every library (ldd) without
# loading anything the thumbnailer process may not load.
#   install-check.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
prefix=$(mktemp -d "$build/install-check.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
entry="$prefix/share/thumbnailers/folwen.thumbnailer"
grep -qx "Exec=$prefix/bin/folwen-thumbnailer -s %s %u %o" "$entry" || { echo "FAIL wrong Exec line in $entry"; cat "$entry"; exit 1; }
grep -qx "TryExec=$prefix/bin/folwen-thumbnailer" "$entry" || { echo "FAIL wrong TryExec line in $entry"; exit 1; }
test -x "$prefix/bin/folwen-thumbnailer" || { echo "FAIL no installed host"; exit 1; }
test -f "$prefix/lib/tavrin/libFolwen.so" || { echo "FAIL no installed module"; exit 1; }
# The build tree's libraries must not be what the installed files find.
env -u LD_LIBRARY_PATH python3 "$source/tools/check-thumbnailer-libraries.py" --ldd \
  "$prefix/bin/folwen-thumbnailer" "$prefix/lib/tavrin/libFolwen.so"
env -u LD_LIBRARY_PATH python3 "$source/tools/check-thumbnailer-libraries.py" --ldd --on-demand "$prefix/lib/tavrin/libFolwenGui.so" \
  "$prefix/lib/tavrin/libFolwenPdf.so"
if ldd "$prefix/lib/tavrin/libFolwen.so" | grep -q "$build/lib"; then
  echo "FAIL the installed module finds the build tree's libraries"; exit 1
fi
