#!/usr/bin/env bash
# The release for four systems, built from the sources alone in OUT_DIR:
#   OUT_DIR/release/SYSTEM/KV-1070Z.EXE   the installer with the payload
#   OUT_DIR/release/SYSTEM/KV-1070Z.ZIP   its archive, stamped
#   OUT_DIR/release/SHA256SUMS
# for SYSTEM linux-x86_64, linux-arm64, windows and dos. The files depend on
# the sources alone: built again in another folder they are byte for byte
# the same. The one date inside, the archive members', is SOURCE_DATE_EPOCH,
# or the last commit's time; with neither (no git, or no repository) the
# release is refused, as a guessed date would make other bytes.
#
# The payload is the demo's, unless PAYLOAD names a folder that holds the
# seventeen release files (kvpack names every missing and extra one); the
# DOS demo carries a real DOS program as its KV.EXE, a payload of one's own
# its own.
#
# The arm64 program is KV_ARM64_PROGRAM where that is given; otherwise it is
# cross-built with the toolchain file cmake/aarch64-linux.cmake (its target
# kvinstall). While there is neither, linux-arm64 is left out, loudly.
#
#   scripts/release.sh OUT_DIR
#   scripts/release.sh --twice    builds it in two fresh folders, compares
#                                 them and checks that every file is there
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 1 ]; then
  echo "usage: scripts/release.sh OUT_DIR | --twice" >&2
  exit 2
fi

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if ! SOURCE_DATE_EPOCH=$(git -C "$here" log -1 --format=%ct 2>/dev/null) || [ -z "$SOURCE_DATE_EPOCH" ]; then
    echo "release: no date for the archives: $here is no git repository, or git is missing" >&2
    echo "release: (sh scripts/setup.sh test release); give the date as SOURCE_DATE_EPOCH," >&2
    echo "release: in seconds since 1970, e.g. SOURCE_DATE_EPOCH=\$(date -d 2027-01-04 +%s)" >&2
    exit 1
  fi
fi
case $SOURCE_DATE_EPOCH in
  "" | *[!0-9]*) echo "release: SOURCE_DATE_EPOCH is no number of seconds: $SOURCE_DATE_EPOCH" >&2; exit 1 ;;
esac
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C

arm64_toolchain=$here/cmake/aarch64-linux.cmake
# The systems of this release, the arm64 one while its program can be had
# and fits before the package's directory (a build says so in SKIPPED,
# beside its release folder, when it does not).
systems() {
  echo linux-x86_64
  if { [ -n "${KV_ARM64_PROGRAM:-}" ] || [ -f "$arm64_toolchain" ]; } &&
     ! grep -qs '^linux-arm64' "${skipped_list:-/nonexistent}"; then
    echo linux-arm64
  fi
  echo windows
  echo dos
}
say_arm64_skipped() {
  systems | grep -qx linux-arm64 && return
  echo "release: SKIPPED linux-arm64: no arm64 program (no $arm64_toolchain, no KV_ARM64_PROGRAM)" >&2
}

if [ "$1" = --twice ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/kv-release-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  say_arm64_skipped
  for build in first second/elsewhere; do
    mkdir -p "$work/$build"
    "$0" "$work/$build" >"$work/$build.log" 2>&1 || { cat "$work/$build.log" >&2; exit 1; }
  done
  first=$work/first/release
  skipped_list=$work/first/SKIPPED
  [ ! -s "$skipped_list" ] || sed 's/^/release: SKIPPED /' "$skipped_list" >&2
  missing=0
  for system in $(systems); do
    for file in KV-1070Z.EXE KV-1070Z.ZIP; do
      grep -q " $system/$file\$" "$first/SHA256SUMS" || { echo "release: $system/$file is missing" >&2; missing=1; }
    done
  done
  (cd "$first" && sha256sum --quiet -c SHA256SUMS) || missing=1
  [ $missing -eq 0 ] || exit 1
  if diff -r "$first" "$work/second/elsewhere/release"; then
    echo "release: built twice, byte for byte the same:"
    cat "$first/SHA256SUMS"
    exit 0
  fi
  echo "release: the two builds differ" >&2
  exit 1
fi

mkdir -p "$1"
out=$(cd "$1" && pwd)
jobs=$(nproc)

# The Linux installer and the tools that pack and stamp every release.
cmake -S "$here" -B "$out/linux" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out/linux" -j "$jobs" --target kvinstall kvpack kvstamp kvdemo -- --no-print-directory >/dev/null
# The arm64 installer, given or cross-built.
arm64=${KV_ARM64_PROGRAM:-}
if [ -z "$arm64" ] && [ -f "$arm64_toolchain" ]; then
  cmake -S "$here" -B "$out/arm64" -DCMAKE_TOOLCHAIN_FILE="$arm64_toolchain" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$out/arm64" -j "$jobs" --target kvinstall -- --no-print-directory >/dev/null
  arm64=$out/arm64/kvinstall
fi
say_arm64_skipped
skipped_list=$out/SKIPPED
rm -f "$skipped_list"
stub_room=$(sed -n 's/.*kStubEnd = \([0-9]*\).*/\1/p' "$here/package/package_format.h")
if [ -n "$arm64" ] && [ "$(stat -c %s "$arm64")" -gt "$stub_room" ]; then
  echo "linux-arm64: its program is $(stat -c %s "$arm64") bytes, more than the $stub_room a package's stub may hold" \
    >"$skipped_list"
  echo "release: SKIPPED $(cat "$skipped_list")" >&2
fi
# The Windows installer, cross-built.
cmake -S "$here" -B "$out/windows" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out/windows" -j "$jobs" --target kvinstall -- --no-print-directory >/dev/null
# The DOS program.
"$here/scripts/dos-build.sh" "$out/linux" "$out/dos" >/dev/null

# An ELF program's machine (x86-64 62, aarch64 183), from its header.
elf_machine() { od -An -tu2 -j18 -N2 "$1" | tr -d ' '; }

rm -rf "$out/release" "$out/payload" "$out/payload-dos"
if [ -n "${PAYLOAD:-}" ]; then
  payload=$(cd "$PAYLOAD" && pwd)
  payload_dos=$payload
else
  payload=$out/payload payload_dos=$out/payload-dos
  "$out/linux/kvdemo" "$payload"
  # As the DOS demo release (scripts/demo-release.sh): the stand-in padded
  # to the release's size of KV.EXE.
  cp -r "$payload" "$payload_dos"
  cp "$out/dos/KV.EXE" "$payload_dos/KV.EXE"
  truncate -s "$(stat -c %s "$payload/KV.EXE")" "$payload_dos/KV.EXE"
fi
for system in $(systems); do
  case $system in
    linux-x86_64) stub=$out/linux/kvinstall machine=62 ;;
    linux-arm64) stub=$arm64 machine=183 ;;
    windows) stub=$out/windows/kvinstall.exe machine= ;;
    dos) stub=$out/dos/kvinstall.exe machine= ;;
  esac
  if [ -n "$machine" ] && [ "$(elf_machine "$stub")" != "$machine" ]; then
    echo "release: $stub is no program for $system" >&2
    exit 1
  fi
  dir=$out/release/$system
  mkdir -p "$dir"
  from=$payload
  [ "$system" = dos ] && from=$payload_dos
  "$out/linux/kvpack" build "$stub" "$from" "$dir/KV-1070Z.EXE" >/dev/null
  # The archive keeps its member's date and mode: both fixed here.
  chmod 755 "$dir/KV-1070Z.EXE"
  touch -d "@$SOURCE_DATE_EPOCH" "$dir/KV-1070Z.EXE"
  (cd "$dir" && zip -q -X -9 KV-1070Z.ZIP KV-1070Z.EXE)
  "$out/linux/kvstamp" stamp "$dir/KV-1070Z.ZIP" >/dev/null
  echo "release: $system/KV-1070Z.EXE ($(stat -c %s "$stub") bytes of program)"
done
(cd "$out/release" && sha256sum */KV-1070Z.EXE */KV-1070Z.ZIP > SHA256SUMS)
echo "release: $out/release/SHA256SUMS"
