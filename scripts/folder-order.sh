#!/bin/sh
# The installer's folders form a tree: the code of each folder includes only
# folders before it in this order (and itself). Tests and test support may
# use any folder's code; they stand above all.
#
#   scripts/folder-order.sh [TOP]
set -eu
cd "${1:-$(dirname "$0")/..}"
order="platform textui run package integrity screens driver hosts/virtual_pc hosts/posix hosts/windows hosts/dos"
rank() {
  n=0
  for f in $order; do
    n=$((n + 1))
    [ "$f" = "$1" ] && { echo $n; return; }
  done
  echo 0
}
bad=0
for dir in $order; do
  mine=$(rank "$dir")
  for file in "$dir"/*.cc "$dir"/*.h; do
    [ -e "$file" ] || continue
    case $file in *_test.cc|*_test.h|*/*_fixture.h|*/win_test*) continue ;; esac
    for used in $(sed -n 's|^#include "\([a-z_]*\(/[a-z_]*\)\{0,1\}\)/[a-z_0-9]*\.h".*|\1|p' "$file"); do
      case $used in hosts/*) ;; *) used=${used%%/*} ;; esac
      theirs=$(rank "$used")
      if [ "$theirs" -eq 0 ] || [ "$theirs" -gt "$mine" ]; then
        echo "folder-order: $file includes $used, which does not stand below $dir" >&2
        bad=1
      fi
    done
  done
done
[ $bad -eq 0 ] && echo "folder-order: $order"
exit $bad
