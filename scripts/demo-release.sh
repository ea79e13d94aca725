#!/usr/bin/env bash
# Prepares the demo release in BUILD_DIR/demo: the seventeen stand-in payload
# files, then the installer packaged with them as KV-1070Z.EXE.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: scripts/demo-release.sh BUILD_DIR" >&2
  exit 2
fi
build=$1
for tool in kvdemo kvpack kvstamp kvinstall; do
  if [ ! -x "$build/$tool" ]; then
    echo "demo-release: $build/$tool is missing; build first (make build)" >&2
    exit 1
  fi
done
mkdir -p "$build/demo"
"$build/kvdemo" "$build/demo/payload"
"$build/kvpack" build "$build/kvinstall" "$build/demo/payload" "$build/demo/KV-1070Z.EXE"
echo "demo-release: $build/demo/KV-1070Z.EXE ($(stat -c %s "$build/demo/KV-1070Z.EXE") bytes)"
# The release archive that the integrity test examines: a real ZIP archive
# holding the installer, stamped with its integrity record.
rm -f "$build/demo/KV-1070Z.ZIP"
(cd "$build/demo" && zip -q -X -9 KV-1070Z.ZIP KV-1070Z.EXE)
"$build/kvstamp" stamp "$build/demo/KV-1070Z.ZIP"
echo "demo-release: $build/demo/KV-1070Z.ZIP ($(stat -c %s "$build/demo/KV-1070Z.ZIP") bytes, stamped)"
