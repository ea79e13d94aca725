#!/usr/bin/env bash
# Prepares the demo release in BUILD_DIR/demo: the seventeen stand-in payload
# files, then the installer packaged with them as KV-1070Z.EXE. The tools
# come from BUILD_DIR; another installer program (STUB, as the Windows one)
# makes its release in OUT_DIR the same way. A KV_PROGRAM given takes the
# place of the stand-in text of KV.EXE (the DOS demo carries a real DOS
# program there, which the keys left after a fresh installation start),
# padded to the release's size of that file.
set -euo pipefail
if [ $# -ne 1 ] && [ $# -ne 3 ] && [ $# -ne 4 ]; then
  echo "usage: scripts/demo-release.sh BUILD_DIR [STUB OUT_DIR [KV_PROGRAM]]" >&2
  exit 2
fi
build=$1
stub=${2:-$build/kvinstall}
out=${3:-$build/demo}
for tool in "$build/kvdemo" "$build/kvpack" "$build/kvstamp" "$stub"; do
  if [ ! -x "$tool" ]; then
    echo "demo-release: $tool is missing; build first (make build)" >&2
    exit 1
  fi
done
mkdir -p "$out"
"$build/kvdemo" "$out/payload"
if [ $# -eq 4 ]; then
  size=$(stat -c %s "$out/payload/KV.EXE")
  if [ "$(stat -c %s "$4")" -gt "$size" ]; then
    echo "demo-release: $4 is larger than the release's KV.EXE ($size bytes)" >&2
    exit 1
  fi
  cp "$4" "$out/payload/KV.EXE"
  truncate -s "$size" "$out/payload/KV.EXE"
fi
"$build/kvpack" build "$stub" "$out/payload" "$out/KV-1070Z.EXE"
echo "demo-release: $out/KV-1070Z.EXE ($(stat -c %s "$out/KV-1070Z.EXE") bytes)"
# The release archive that the integrity test examines: a real ZIP archive
# holding the installer, stamped with its integrity record.
rm -f "$out/KV-1070Z.ZIP"
(cd "$out" && zip -q -X -9 KV-1070Z.ZIP KV-1070Z.EXE)
"$build/kvstamp" stamp "$out/KV-1070Z.ZIP"
echo "demo-release: $out/KV-1070Z.ZIP ($(stat -c %s "$out/KV-1070Z.ZIP") bytes, stamped)"
