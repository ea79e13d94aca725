#!/bin/sh
# Checks of cmake/wine-run.sh with stand-ins for wine, its server and its
# console (programs of those names on PATH), so that they run without wine.
set -u
script=$(cd "$(dirname "$0")" && pwd)/wine-run.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/kv-wine-run-test-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=$((failed + 1)); }

# The stand-ins: a console is a copy of sleep named as wine's (the kernel
# names a process after its file); wine notes a server folder that it made
# in /tmp, as wine does without /run/user, and ends with status 7.
mkdir "$work/bin" "$work/tmp"
cp "$(command -v sleep)" "$work/bin/conhost.exe"
cat >"$work/bin/wine" <<'EOF'
#!/bin/sh
mkdir -p "$HOME/.cache/wine"
server=$(mktemp -d /tmp/wine-XXXXXX)
basename "$server" >"$WINEPREFIX/wineserver"
echo "$server" >"$KV_TEST_NOTE"
exit 7
EOF
printf '#!/bin/sh\nexit 0\n' >"$work/bin/wineserver"
chmod +x "$work/bin/wine" "$work/bin/wineserver"
PATH=$work/bin:$PATH
export PATH

# --in: TMPDIR unset, the prefix and home in the folder.
out=$(TMPDIR=$work/tmp "$script" --in "$work/a" sh -c 'echo "${TMPDIR-unset} $WINEPREFIX $HOME"')
[ "$out" = "unset $work/a/prefix $work/a/home" ] || fail "--in ran with '$out'"

# --in ends after a console that holds its terminal (a terminal of its
# own here, from script), and the status is the command's ...
term() { script -qec "$1" /dev/null; }
term "'$script' --in '$work/a' sh -c 'conhost.exe 2 & echo \$! >$work/pid; exit 3'; echo \$? >'$work/status'" >/dev/null
[ "$(cat "$work/status")" = 3 ] || fail "--in gave status $(cat "$work/status"), the command 3"
# (An ended console may linger as a zombie until it is reaped.)
case $(cut -d ' ' -f 3 "/proc/$(cat "$work/pid")/stat" 2>/dev/null) in
  "" | Z) ;;
  *) fail "--in ended while a console still held its terminal" ;;
esac
# ... and outlives a Ctrl+C at the terminal, which signals the whole job ...
"$script" --in "$work/a" sh -c 'kill -INT $PPID; sleep 0.2; exit 4'
status=$?
[ $status -eq 4 ] || fail "--in gave status $status after SIGINT, the command 4"
# ... but waits for no console of another terminal.
start=$(date +%s)
term "'$script' --in '$work/a' sh -c 'conhost.exe 5 </dev/null >/dev/null 2>&1 & echo \$! >$work/pid'" >/dev/null
[ $(($(date +%s) - start)) -lt 4 ] || fail "--in waited for the console of another terminal"
kill "$(cat "$work/pid")" 2>/dev/null

# --end removes the server folder noted in the prefix, and nothing that a
# note of another form names.
server=$(mktemp -d /tmp/wine-XXXXXX)
basename "$server" >"$work/a/prefix/wineserver"
"$script" --end "$work/a"
[ ! -e "$server" ] || { fail "--end left $server"; rm -rf "$server"; }
mkdir -p "$work/keep/wine-abcdef"
echo "../$work/keep/wine-abcdef" >"$work/a/prefix/wineserver"
"$script" --end "$work/a"
[ -d "$work/keep/wine-abcdef" ] || fail "--end followed a note of another form"

# For ctest: wine's status, and nothing left in TMPDIR or /tmp.
KV_TEST_NOTE=$work/note TMPDIR=$work/tmp "$script" prog.exe
status=$?
[ $status -eq 7 ] || fail "the program's status 7 came back as $status"
[ -z "$(ls -A "$work/tmp")" ] || fail "the run left $(ls -A "$work/tmp") in TMPDIR"
server=$(cat "$work/note")
[ ! -e "$server" ] || { fail "the run left $server"; rm -rf "$server"; }

[ $failed -eq 0 ] && echo "wine-run: every check passed"
exit $failed
