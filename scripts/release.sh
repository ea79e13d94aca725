#!/usr/bin/env bash
# The release for three systems, built from the sources alone in OUT_DIR:
#   OUT_DIR/release/{linux,windows,dos}/KV-1070Z.EXE   the installer with the payload
#   OUT_DIR/release/{linux,windows,dos}/KV-1070Z.ZIP   its archive, stamped
#   OUT_DIR/release/SHA256SUMS
# The files depend on the sources alone: built again in another folder they
# are byte for byte the same. The one date inside, the archive member's, is
# SOURCE_DATE_EPOCH (the last commit's time when unset).
#
#   scripts/release.sh OUT_DIR
#   scripts/release.sh --twice    builds it in two fresh folders and compares
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 1 ]; then
  echo "usage: scripts/release.sh OUT_DIR | --twice" >&2
  exit 2
fi

if [ "$1" = --twice ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  "$0" "$work/first" >/dev/null
  "$0" "$work/second/elsewhere" >/dev/null
  if diff -r "$work/first/release" "$work/second/elsewhere/release"; then
    echo "release: built twice, byte for byte the same:"
    cat "$work/first/release/SHA256SUMS"
    exit 0
  fi
  echo "release: the two builds differ" >&2
  exit 1
fi

mkdir -p "$1"
out=$(cd "$1" && pwd)
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$here" log -1 --format=%ct 2>/dev/null || echo 706035600)
fi
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
jobs=$(nproc)

# The Linux installer and the tools that pack and stamp every release.
cmake -S "$here" -B "$out/linux" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out/linux" -j "$jobs" --target kvinstall kvpack kvstamp kvdemo -- --no-print-directory >/dev/null
# The Windows installer, cross-built.
cmake -S "$here" -B "$out/windows" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out/windows" -j "$jobs" --target kvinstall -- --no-print-directory >/dev/null
# The DOS program.
"$here/scripts/dos-build.sh" "$out/linux" "$out/dos" >/dev/null

rm -rf "$out/release" "$out/payload"
"$out/linux/kvdemo" "$out/payload"
for system in linux windows dos; do
  case $system in
    linux) stub=$out/linux/kvinstall ;;
    windows) stub=$out/windows/kvinstall.exe ;;
    dos) stub=$out/dos/kvinstall.exe ;;
  esac
  dir=$out/release/$system
  mkdir -p "$dir"
  "$out/linux/kvpack" build "$stub" "$out/payload" "$dir/KV-1070Z.EXE" >/dev/null
  # The archive keeps its member's date and mode: both fixed here.
  chmod 755 "$dir/KV-1070Z.EXE"
  touch -d "@$SOURCE_DATE_EPOCH" "$dir/KV-1070Z.EXE"
  (cd "$dir" && zip -q -X -9 KV-1070Z.ZIP KV-1070Z.EXE)
  "$out/linux/kvstamp" stamp "$dir/KV-1070Z.ZIP" >/dev/null
  echo "release: $system/KV-1070Z.EXE ($(stat -c %s "$stub") bytes of program)"
done
(cd "$out/release" && sha256sum */KV-1070Z.EXE */KV-1070Z.ZIP > SHA256SUMS)
echo "release: $out/release/SHA256SUMS"
