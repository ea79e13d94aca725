#!/bin/sh
# Checks of what scripts/setup.sh tells a user who is not root: the one line
# to run, last, in the form that this machine allows. Stand-ins on a PATH of
# their own: a package database that has nothing, an `id` of a user, and
# sudo or none.
set -u
setup=$(cd "$(dirname "$0")" && pwd)/setup.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/kv-setup-test-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failed=0

mkdir "$work/bin"
for tool in sh dirname grep; do ln -s "$(command -v $tool)" "$work/bin/$tool"; done
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\necho 1000\n' >"$work/bin/id"
chmod +x "$work/bin/dpkg-query" "$work/bin/id"

# sudo on PATH or not | the last line | words said before it
check() {
  if [ "$1" = yes ]; then printf '#!/bin/sh\nexit 1\n' >"$work/bin/sudo"; chmod +x "$work/bin/sudo"
  else rm -f "$work/bin/sudo"; fi
  out=$(PATH=$work/bin "$work/bin/sh" "$setup" test release 2>&1)
  status=$?
  last=$(printf '%s\n' "$out" | tail -n 1)
  if [ $status -ne 1 ] || [ "$last" != "$2" ]; then
    echo "FAILED (sudo: $1): status $status, the last line: $last"
    failed=$((failed + 1))
  fi
  case $out in
    *"$3"*) ;;
    *) echo "FAILED (sudo: $1): no \"$3\" in:"; printf '%s\n' "$out"; failed=$((failed + 1)) ;;
  esac
  case $out in
    *" git"*) ;;
    *) echo "FAILED (sudo: $1): the release's tier asks for no git"; failed=$((failed + 1)) ;;
  esac
}
check yes "  sudo sh \"$setup\" test release" "if you may not use sudo,
setup: an administrator of this machine must run it"
check no "  su - -c 'sh \"$setup\" test release'" "an administrator of this machine must run this line"

[ $failed -eq 0 ] && echo "setup: every check passed"
exit $failed
