#!/bin/sh
# Runs a Windows program under wine for ctest. All that wine writes stays in
# one temporary folder of this run, removed afterwards: the wine prefix, the
# wine server's own folder (which it makes in TMPDIR, read again by every
# wine process of the prefix, the server's stop included), and what wine
# keeps in the home and XDG folders.
set -u
run=$(mktemp -d "${TMPDIR:-/tmp}/kv-wine-XXXXXX") || exit 1
mkdir "$run/prefix" "$run/home" "$run/tmp"
export WINEPREFIX="$run/prefix" WINEDEBUG=-all HOME="$run/home" TMPDIR="$run/tmp" \
  XDG_CONFIG_HOME="$run/home/.config" XDG_DATA_HOME="$run/home/.local/share" \
  XDG_CACHE_HOME="$run/home/.cache"
trap 'wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; rm -rf "$run"' EXIT
wine "$@"
