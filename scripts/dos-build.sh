#!/usr/bin/env bash
# The DOS build: the installer as a real-mode MZ program (clang -m16, lld,
# objcopy) from the portable sources and hosts/dos, its demo release packed
# by the Linux kvpack of BUILD_DIR into DOS_DIR/demo, and the DOS test
# programs (the stand-ins for the old release's KV and for the archiver,
# and SETMODE, which starts a case in another display mode).
# The demo's KV.EXE is the KV stand-in, a real DOS program.
#
#   scripts/dos-build.sh BUILD_DIR DOS_DIR
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: scripts/dos-build.sh BUILD_DIR DOS_DIR" >&2
  exit 2
fi
build=$1
out=$2
here=$(cd "$(dirname "$0")/.." && pwd)
for tool in clang++ ld.lld llvm-objcopy; do
  command -v $tool >/dev/null || { echo "dos-build: $tool is missing (apt-get install clang lld llvm)" >&2; exit 1; }
done
mkdir -p "$out/obj"
out=$(cd "$out" && pwd)

# Real-mode code for a 386, freestanding: clang's own headers and the
# program's shims for the few C library functions it uses.
resource=$(clang++ -print-resource-dir)
cxxflags=(-m16 -march=i386 -std=c++17 -ffreestanding -fno-exceptions -fno-rtti -Oz
  -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-stack-protector -fno-threadsafe-statics -fno-pic -fno-pie -fno-ident
  -nostdinc -isystem "$resource/include" -isystem "$here/hosts/dos/include" -I "$here"
  -Wall -Wextra -Wno-unused-parameter)

# The installer's portable sources: what each folder adds to kvcore.
portable() {
  for dir in platform textui run package integrity screens driver; do
    awk '/target_sources\(kvcore/ { on = 1 } on { print } on && /\)/ { on = 0 }' "$here/$dir/CMakeLists.txt" |
      tr ' ()' '\n\n\n' | grep '\.cc$' | sed "s|^|$dir/|"
  done
}

# Compiles the sources named (relative to the repository) in parallel,
# with the flags given before "--"; prints the objects.
compile() {
  local flags=()
  while [ "$1" != -- ]; do flags+=("$1"); shift; done
  shift
  printf '%s\n' "$@" | xargs -P "$(nproc)" -I{} sh -c '
    out=$1; here=$2; shift 2
    obj="$out/obj/$(echo {} | tr / _).o"
    rm -f "$obj"
    clang++ "$@" -c "$here/{}" -o "$obj" || exit 255' \
    sh "$out" "$here" "${cxxflags[@]}" "${flags[@]}"
  for src in "$@"; do echo "$out/obj/$(echo "$src" | tr / _).o"; done
}

link() {  # OUTPUT OBJECTS...
  local exe=$1 obj
  shift
  for obj in "$@"; do [ -f "$obj" ] || { echo "dos-build: $obj was not made" >&2; exit 1; }; done
  ld.lld -m elf_i386 -T "$here/hosts/dos/dos.ld" --gc-sections --icf=all --build-id=none \
    -o "$out/obj/$(basename "$exe").elf" "$@"
  llvm-objcopy -O binary "$out/obj/$(basename "$exe").elf" "$exe"
}

mapfile -t core < <(compile -- $(portable) hosts/dos/dos_system.cc hosts/dos/dos_screen.cc)
# The run-time: the entry, the 64-bit helpers, and the C library's memory,
# string and formatting functions from the freestanding run-time that the
# Windows program uses as well. Its loops must not become calls of itself.
mapfile -t runtime < <(compile -fno-builtin -- hosts/dos/dos_start.S hosts/dos/dos_runtime.cc \
  platform/freestanding_runtime.cc)
mapfile -t mains < <(compile -- hosts/dos/dos_main.cc tests/dosbox/kv_standin.cc tests/dosbox/pkzip_standin.cc \
  tests/dosbox/set_mode.cc)

link "$out/kvinstall.exe" "${mains[0]}" "${core[@]}" "${runtime[@]}"
size=$(stat -c %s "$out/kvinstall.exe")
limit=$(sed -n 's/.*kStubEnd = \([0-9]*\).*/\1/p' "$here/package/package_format.h")
echo "dos-build: $out/kvinstall.exe: $size bytes (the stub may hold $limit)"
if [ "$size" -gt "$limit" ]; then
  echo "dos-build: the DOS program is larger than the stub may hold" >&2
  exit 1
fi

# The test programs: small DOS programs over the same entry and services.
link "$out/KV.EXE" "${mains[1]}" "${core[@]}" "${runtime[@]}"
link "$out/PKZIP.EXE" "${mains[2]}" "${core[@]}" "${runtime[@]}"
link "$out/SETMODE.EXE" "${mains[3]}" "${core[@]}" "${runtime[@]}"

"$here/scripts/demo-release.sh" "$build" "$out/kvinstall.exe" "$out/demo" "$out/KV.EXE"
