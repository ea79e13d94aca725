#!/usr/bin/env bash
# The arm64 (aarch64) Linux release: the installer cross-built with clang in
# ARM_DIR, then packaged by the (x86-64) tools of BUILD_DIR with the same
# demo payload into ARM_DIR/demo/KV-1070Z.EXE, beside its stamped
# KV-1070Z.ZIP. It runs under qemu-aarch64 on an x86-64 machine.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: scripts/arm64-release.sh BUILD_DIR ARM_DIR [CMAKE_OPTION...]" >&2
  exit 2
fi
build=$1
arm=$2
here=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$here" -B "$arm" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/aarch64-linux.cmake" -DCMAKE_BUILD_TYPE=Release "${@:3}" >/dev/null
cmake --build "$arm" -j "$(nproc)" --target kvinstall -- --no-print-directory
size=$(stat -c %s "$arm/kvinstall")
limit=$(sed -n 's/.*kStubEnd = \([0-9]*\).*/\1/p' "$here/package/package_format.h")
if [ "$size" -gt "$limit" ]; then
  # No package can hold it: the release is not made, and the qemu case says so.
  rm -rf "$arm/demo"
  echo "arm64-release: $arm/kvinstall is $size bytes, more than the $limit that the stub may hold: no release" >&2
  exit 0
fi
"$here/scripts/demo-release.sh" "$build" "$arm/kvinstall" "$arm/demo"
