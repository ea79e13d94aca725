#!/bin/sh
# Installs what the asked targets of the Makefile need, all at once:
#
#   sh scripts/setup.sh [build|test|release|fuzz|bench|fresh ...]
#
# `build` is the installer and the tools; `test` (the default) is everything
# `make demo` and `make test` run, the Windows build under wine and the clang
# build included, and the programs that the README's lines use (man,
# asciinema); `release` adds git (`make release` asks for it with `test`:
# the release is dated by the last commit), `fuzz`, `bench` and `fresh` (the
# fresh-machine check) add what those need. It is plain sh, for a machine
# that has nothing but the package manager yet, not even make. As root it
# runs apt-get, waiting while another apt holds its locks; otherwise it
# prints the one line to run (with sudo where there is sudo, else as root by
# an administrator) and stops.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
[ $# -gt 0 ] || set -- test

build="make g++ cmake zip lld llvm"
gtest="libgtest-dev libgmock-dev"
packages=$build
for tier in "$@"; do
  case $tier in
    build) ;;
    test) packages="$packages $gtest libncurses-dev unzip tmux strace acl perl help2man man-db ncurses-bin ncurses-term
                    kitty-terminfo util-linux g++-mingw-w64-x86-64 wine wine64 clang asciinema
                    dosbox-debug dosbox dosfstools mtools python3 e2fsprogs mount
                    qemu-system-x86 bochs bochsbios vgabios qemu-user g++-aarch64-linux-gnu file" ;;
    release) packages="$packages git" ;;
    fuzz) packages="$packages $gtest clang libclang-rt-14-dev" ;;
    bench) packages="$packages $gtest libbenchmark-dev python3 strace time tar unzip tmux" ;;
    fresh) packages="$packages mmdebstrap" ;;
    *) echo "usage: sh scripts/setup.sh [build|test|release|fuzz|bench|fresh ...]" >&2; exit 2 ;;
  esac
done

missing=
for p in $packages; do
  case " $missing " in *" $p "*) continue ;; esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
missing=${missing# }
[ -n "$missing" ] || exit 0

if [ "$(id -u)" -ne 0 ]; then
  # The one line to run, last. sudo's PATH and a login shell of root (su -)
  # have the sbin folders, which dpkg needs; a minimal system has no sudo,
  # and often a locked root: then only an administrator can install.
  echo "setup: missing $missing"
  if command -v sudo >/dev/null 2>&1; then
    echo "setup: to install them, run this line (then make again); if you may not use sudo,"
    echo "setup: an administrator of this machine must run it:"
    echo "  sudo sh \"$here/setup.sh\" $*"
  else
    echo "setup: to install them, an administrator of this machine must run this line"
    echo "setup: as root, with root's password (then make again):"
    echo "  su - -c 'sh \"$here/setup.sh\" $*'"
  fi
  exit 1
fi

# An empty environment (env -i) has no PATH, and dpkg refuses to run without
# one that holds the sbin folders.
PATH=${PATH:+$PATH:}/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
DEBIAN_FRONTEND=noninteractive
export PATH DEBIAN_FRONTEND
# apt-get, waiting up to ten minutes for dpkg's lock.
apt() { apt-get -o DPkg::Lock::Timeout=600 "$@"; }

# `update` gives up at once on the lock of the package lists (as while a
# fresh machine updates itself at boot): it is tried again for ten minutes.
update() {
  tries=0
  while ! out=$(apt update -qq 2>&1); do
    case $out in *lock*) ;; *) printf '%s\n' "$out" >&2; return 1 ;; esac
    tries=$((tries + 1))
    if [ $tries -ge 120 ]; then printf '%s\n' "$out" >&2; return 1; fi
    [ $tries -gt 1 ] || echo "setup: waiting for another apt to let go of its lock"
    sleep 5
  done
  [ -z "$out" ] || printf '%s\n' "$out"
}

echo "setup: installing $missing"
update
# shellcheck disable=SC2086 # the list is words
apt install -y -qq --no-install-recommends $missing >/dev/null
