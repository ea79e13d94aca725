#!/usr/bin/env bash
# Installs what the build and the tests need, once. As root it runs apt-get;
# otherwise it prints the line to run and stops.
set -euo pipefail
packages=(g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev
          zip unzip tmux clang strace time help2man man-db ncurses-term kitty-terminfo)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "setup: missing packages. Run:"
  echo "  sudo apt-get install -y ${missing[*]}"
  exit 1
fi
