#!/usr/bin/env bash
# Installs what one target of the Makefile needs, once: `build` (the installer
# and the tools), `test` (everything `make test` runs, the Windows build under
# wine included), `fuzz` or `bench`. As root it runs apt-get; otherwise it
# prints the line to run and stops.
set -euo pipefail
target=${1:-build}
build=(g++ cmake make libncurses-dev zip lld llvm)
case "$target" in
  build) packages=("${build[@]}") ;;
  test) packages=("${build[@]}" libgtest-dev libgmock-dev unzip tmux strace perl help2man man-db
                  ncurses-term kitty-terminfo g++-mingw-w64-x86-64 wine wine64) ;;
  fuzz) packages=("${build[@]}" clang libclang-rt-14-dev libgtest-dev libgmock-dev) ;;
  bench) packages=("${build[@]}" libbenchmark-dev libgtest-dev libgmock-dev python3 strace time tar unzip) ;;
  *) echo "usage: scripts/setup.sh [build|test|fuzz|bench]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "setup: missing packages. Run:"
  echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}"
  exit 1
fi
