#!/usr/bin/env bash
# The Windows release: the installer cross-built with mingw-w64 in WIN_DIR,
# then packaged by the Linux tools of BUILD_DIR with the same demo payload
# into WIN_DIR/demo/KV-1070Z.EXE, beside its stamped KV-1070Z.ZIP. The
# Windows test programs (unit tests, command interpreter) are built too.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: scripts/windows-release.sh BUILD_DIR WIN_DIR" >&2
  exit 2
fi
build=$1
win=$2
here=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$here" -B "$win" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$win" -j "$(nproc)" -- --no-print-directory
"$here/scripts/demo-release.sh" "$build" "$win/kvinstall.exe" "$win/demo"
