#!/bin/sh
# Runs Windows programs under wine, each run in a wine folder of its own:
#
#   cmake/wine-run.sh PROGRAM [ARGS...]      for ctest: `wine PROGRAM` in a new
#                                            wine folder, removed afterwards
#   cmake/wine-run.sh --in DIR COMMAND...    COMMAND (wine, wineboot,
#                                            wineserver) on the wine folder DIR
#   cmake/wine-run.sh --end DIR              the server of DIR stopped, and the
#                                            folder that it made removed
#
# A wine folder holds the prefix and the home (with the XDG folders) that
# wine writes into. Wine's server keeps its socket in a folder of its own:
# in /run/user/UID where that exists, otherwise in one that it makes,
# wine-XXXXXX in TMPDIR, whose name it notes in the prefix (the file
# `wineserver`). Wine 10 aborts (free(): invalid pointer, status 134) when
# it reads that note back while TMPDIR is set: wine runs without TMPDIR,
# and the folder that its server made in /tmp goes with the server.
#
# Wine's console (conhost.exe) gives the terminal its modes back only after
# the program has ended; COMMAND ends after it, so that what runs next on
# the terminal finds it as it was.
set -u

# The environment of the wine folder $1.
use_folder() {
  unset TMPDIR
  export WINEPREFIX="$1/prefix" WINEDEBUG=-all HOME="$1/home" \
    XDG_CONFIG_HOME="$1/home/.config" XDG_DATA_HOME="$1/home/.local/share" \
    XDG_CACHE_HOME="$1/home/.cache"
}

# True while a console of wine holds the terminal $tty open (wine 8 runs it
# in the program's job, wine 10 in a session of its own).
console_open() {
  for proc in /proc/[0-9]*; do
    { read -r comm <"$proc/comm"; } 2>/dev/null || continue
    [ "$comm" = conhost.exe ] || continue
    for fd in "$proc"/fd/*; do
      [ "$(readlink "$fd" 2>/dev/null)" = "$tty" ] && return 0
    done
  done
  return 1
}

# Waits (ten seconds at most) until no console holds the terminal that this
# script was given.
wait_for_console() {
  [ -t 0 ] || return 0
  tty=$(readlink /proc/$$/fd/0)
  tries=0
  while console_open && [ $tries -lt 200 ]; do
    sleep 0.05
    tries=$((tries + 1))
  done
}

case ${1:-} in
  --in)
    [ $# -ge 3 ] || { echo "usage: cmake/wine-run.sh --in DIR COMMAND..." >&2; exit 2; }
    dir=$2
    shift 2
    mkdir -p "$dir/prefix" "$dir/home" || exit 1
    use_folder "$dir"
    # A Ctrl+C at the terminal signals the whole job: it is the program's to
    # take (wine makes it the console's event), and this script goes on. A
    # caught signal is the default again in the command.
    trap : INT
    "$@"
    status=$?
    wait_for_console
    exit $status
    ;;
  --end)
    [ $# -eq 2 ] || { echo "usage: cmake/wine-run.sh --end DIR" >&2; exit 2; }
    [ -d "$2/prefix" ] || exit 0
    use_folder "$2"
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    note=$(cat "$WINEPREFIX/wineserver" 2>/dev/null)
    case $note in
      wine-[A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9]) rm -rf "/tmp/$note" ;;
    esac
    exit 0
    ;;
esac

[ $# -ge 1 ] || { echo "usage: cmake/wine-run.sh PROGRAM [ARGS...]" >&2; exit 2; }
run=$(mktemp -d "${TMPDIR:-/tmp}/kv-wine-XXXXXX") || exit 1
trap '"$0" --end "$run"; rm -rf "$run"' EXIT
"$0" --in "$run" wine "$@"
