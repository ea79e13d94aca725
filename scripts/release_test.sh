#!/bin/sh
# Checks that scripts/release.sh refuses to guess the archives' date: with
# no repository, with no git and with a date that is no number it stops at
# once with a word on what to give, and builds nothing.
set -u
release=$(cd "$(dirname "$0")" && pwd)/release.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/kv-release-test-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failed=0
bash=$(command -v bash)

# A PATH without git: what the script runs before it looks for the date.
mkdir "$work/bin"
for tool in dirname env; do ln -s "$(command -v $tool)" "$work/bin/$tool"; done

# name | what the error must say | the command (an environment and the run)
check() {
  rm -rf "$work/out"
  out=$(cd "$work" && eval "$3" 2>&1)
  status=$?
  case $out in *"$2"*) said=yes ;; *) said=no ;; esac
  if [ $status -eq 0 ] || [ $said = no ] || [ -e "$work/out" ]; then
    echo "FAILED ($1): status $status, built: $([ -e "$work/out" ] && echo yes || echo no), said:"
    printf '%s\n' "$out" | head -n 5
    failed=$((failed + 1))
  fi
}
check "no repository" "give the date as SOURCE_DATE_EPOCH" \
  'env -u SOURCE_DATE_EPOCH GIT_DIR="$work/none" "$bash" "$release" "$work/out"'
check "no git" "give the date as SOURCE_DATE_EPOCH" \
  'env -u SOURCE_DATE_EPOCH PATH="$work/bin" "$bash" "$release" "$work/out"'
check "no number" "SOURCE_DATE_EPOCH is no number of seconds: yesterday" \
  'SOURCE_DATE_EPOCH=yesterday "$bash" "$release" "$work/out"'

[ $failed -eq 0 ] && echo "release: every date check passed"
exit $failed
