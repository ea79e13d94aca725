#!/bin/sh
# Runs a Windows program under wine for ctest, in a wine prefix of its own
# made for this run in a temporary folder and removed afterwards.
set -u
prefix=$(mktemp -d /tmp/kv-wine-XXXXXX)
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null; rm -rf "$prefix"' EXIT
export WINEPREFIX=$prefix WINEDEBUG=-all
wine "$@"
