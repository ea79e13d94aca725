#!/usr/bin/env bash
# The front door on a fresh machine: a minimal Debian root file system
# (mmdebstrap --variant=minbase, from this machine's own package sources),
# the repository copied in, and the README's commands run in it with an
# empty environment (env -i, so no LANG, no HOME, no PATH), once as root and
# once as an ordinary user, each on a root file system of its own:
#
#   sh scripts/setup.sh     as root installs; as the user it prints one line,
#                           which is then run as root, as the user would
#   make demo               in tmux, until the installer's title page shows
#   make test               must pass, list its skipped cases, and leave
#                           nothing in /tmp or the home
#
#   scripts/fresh-machine.sh [--tree] [root|user ...]
#
# Both ways by default. The copy is `git archive HEAD`, or with --tree the
# working tree (tracked and untracked files, never ignored ones such as the
# build folders). Runs as root; work goes to FRESH_DIR (default build-fresh):
# the downloaded packages are kept in FRESH_DIR/apt-cache for the next run,
# the logs in FRESH_DIR/<who>.log, the figures in FRESH_DIR/figures.txt;
# each root file system is removed once its check is done. The checks run
# in a mount and process namespace of their own (unshare) whose root is the
# new file system, so that their mounts and every process they leave (tmux,
# wine servers) end with them.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

# ---- In the namespace: the new root made the root ----------------------

# The mounts a machine has, then the root file system made the root of this
# namespace (pivot_root, not chroot: a chrooted process may make no user
# namespace, and the tests make some), then the check run in it.
enter() {
  local who=$1 root=$2 cache=$3
  mount --make-rprivate /
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount -t sysfs -o ro sysfs "$root/sys"
  mount -t devpts -o newinstance,gid=5,mode=620,ptmxmode=666 devpts "$root/dev/pts"
  mount -t tmpfs tmpfs "$root/dev/shm"
  mount --bind "$cache" "$root/var/cache/apt/archives"
  cp "$here/scripts/fresh-machine.sh" "$root/fresh-check.sh"
  mkdir -p "$root/old-root"
  cd "$root"
  pivot_root . old-root
  cd /
  umount -l /old-root
  rmdir /old-root
  exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin bash /fresh-check.sh --check "$who"
}

# ---- In the new root: one check -------------------------------------------

# Runs a command with an empty environment, as root or as the user `kv`
# (through runuser, which gives the user's groups).
in_root() { env -i "$@"; }
as_user() { runuser -u kv -- env -i "$@"; }
say() { echo "fresh: $*"; }

# The time since $1 (seconds since the epoch), as "M min S s".
since() { local s=$(($(date +%s) - $1)); echo "$((s / 60)) min $((s % 60)) s"; }

# make demo in a tmux session of 80 x 25 until the title page shows (or
# make ends, or 20 minutes pass); then the session is ended.
demo_check() {
  local run=$1 src=$2 start deadline screen=
  start=$(date +%s)
  deadline=$((start + 1200))
  $run tmux -S /tmp/fresh-demo new-session -d -x 80 -y 25 \
    "cd $src && make demo; echo \"make demo ended: \$?\"; sleep 3600"
  while [ "$(date +%s)" -lt $deadline ]; do
    screen=$($run tmux -S /tmp/fresh-demo capture-pane -p 2>/dev/null || true)
    case $screen in
      *"Press any key to begin installation procedure"*) break ;;
      *"make demo ended:"*) break ;;
    esac
    sleep 2
  done
  printf '%s\n' "$screen" >/demo-screen.txt
  $run tmux -S /tmp/fresh-demo kill-server 2>/dev/null || true
  case $screen in
    *"Press any key to begin installation procedure"*)
      say "make demo: the title page after $(since "$start")"
      echo "make demo to the title page: $(since "$start")" >>/figures.txt ;;
    *) say "make demo: no title page; the screen was:"; printf '%s\n' "$screen"; return 1 ;;
  esac
}

# What lies in /tmp and in the home, the repository aside: the tests keep
# what they write in folders of their own and remove them.
outside_folders() {
  { find /tmp -mindepth 1 -maxdepth 1; find "$1" -path "$1/kv" -prune -o -print; } | sort
}

check() {
  local who=$1 src run start status=0 before left
  if [ "$who" = root ]; then
    src=/root/kv run=in_root
    say "root: sh scripts/setup.sh"
    start=$(date +%s)
    in_root sh -c "cd $src && sh scripts/setup.sh" </dev/null
  else
    src=/home/kv/kv run=as_user
    say "user: sh scripts/setup.sh"
    local out line
    out=$(as_user sh -c "cd $src && sh scripts/setup.sh" </dev/null 2>&1) && {
      say "user: setup.sh found nothing missing on a fresh machine"; return 1; }
    printf '%s\n' "$out"
    line=$(printf '%s\n' "$out" | tail -n 1 | sed 's/^ *//')
    case $line in "su - -c "*) ;; *) say "user: the last line is no line to run as root"; return 1 ;; esac
    say "root runs the line it printed: $line"
    start=$(date +%s)
    in_root sh -c "$line" </dev/null
  fi
  echo "set-up (download and install): $(since "$start")" >>/figures.txt
  echo "disk after the set-up: $(du -sxm --exclude=/var/cache/apt/archives / | cut -f1) MiB" >>/figures.txt
  # Once more, as the next make will: it must find everything there now.
  $run sh -c "cd $src && sh scripts/setup.sh" </dev/null

  say "$who: make demo"
  demo_check $run $src || status=1

  say "$who: make test"
  before=$(outside_folders "$(dirname "$src")")
  start=$(date +%s)
  if $run sh -c "cd $src && make test" </dev/null; then
    say "$who: make test passed after $(since "$start")"
  else
    say "$who: make test FAILED after $(since "$start")"
    status=1
  fi
  echo "make test: $(since "$start")" >>/figures.txt
  left=$(comm -13 <(printf '%s\n' "$before") <(outside_folders "$(dirname "$src")"))
  if [ -n "$left" ]; then
    say "$who: make test left these behind:"
    printf '%s\n' "$left" | sed 's/^/  /'
    status=1
  fi
  return $status
}

case ${1:-} in
  --enter) shift; enter "$@"; exit ;;
  --check) shift; check "$@"; exit ;;
esac

# ---- Outside: the root file systems, one per check -----------------------

tree=false
whos=()
for a in "$@"; do
  case $a in
    --tree) tree=true ;;
    root | user) whos+=("$a") ;;
    *) echo "usage: scripts/fresh-machine.sh [--tree] [root|user ...]" >&2; exit 2 ;;
  esac
done
[ ${#whos[@]} -gt 0 ] || whos=(root user)
[ "$(id -u)" -eq 0 ] || { echo "fresh: run as root (chroot, mounts)" >&2; exit 1; }
command -v mmdebstrap >/dev/null || { echo "fresh: mmdebstrap is missing (sh scripts/setup.sh fresh)" >&2; exit 1; }

work=${FRESH_DIR:-$here/build-fresh}
mkdir -p "$work/apt-cache"
work=$(cd "$work" && pwd)
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
sources=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -s "$f" ] && sources+=("$f")
done

# The copy of the repository, as a tar stream on standard output; a tree
# that is no git repository is taken whole, less its build folders.
copy() {
  if ! git -C "$here" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    tar -c -C "$here" --exclude='./build*' .
  elif $tree; then
    (cd "$here" && git ls-files -z -co --exclude-standard | tar -c --null -T -)
  else
    git -C "$here" archive HEAD
  fi
}

# Removes a root file system, never through a mount still in it.
remove_root() {
  if findmnt -rn -o TARGET | grep -q "^$1/"; then
    echo "fresh: $1 still has mounts; left as it is" >&2
    return 1
  fi
  rm -rf --one-file-system "$1"
}

: >"$work/figures.txt"
failed=()
for who in "${whos[@]}"; do
  root=$work/root-$who
  log=$work/$who.log
  [ ! -e "$root" ] || remove_root "$root"
  echo "fresh: $who: a minimal $suite in $root (log $log)"
  mmdebstrap --quiet --variant=minbase --mode=root "$suite" "$root" "${sources[@]}" >"$log" 2>&1
  base=$(du -sxm "$root" | cut -f1)
  if [ "$who" = root ]; then
    src=$root/root/kv
    mkdir -p "$src"
  else
    chroot "$root" useradd -m -s /bin/bash kv
    src=$root/home/kv/kv
    mkdir -p "$src"
  fi
  copy | tar -x -C "$src"
  [ "$who" = root ] || chroot "$root" chown -R kv:kv /home/kv/kv
  : >"$root/figures.txt"
  if unshare --mount --pid --fork --kill-child "$here/scripts/fresh-machine.sh" --enter "$who" "$root" "$work/apt-cache" 2>&1 | tee -a "$log"
  then :; else failed+=("$who"); fi
  {
    echo "== as $who, $(nproc) cores"
    cat "$root/figures.txt"
    echo "disk of the fresh system: ${base} MiB"
    echo "disk after the set-up, make demo and make test: $(du -sxm "$root" | cut -f1) MiB"
    echo "  of which the build folders: $(du -sxmc "$src"/build* | tail -n 1 | cut -f1) MiB"
    echo "packages downloaded (apt cache): $(du -sm "$work/apt-cache" | cut -f1) MiB"
  } | tee -a "$work/figures.txt"
  cp "$root/demo-screen.txt" "$work/$who-demo-screen.txt" 2>/dev/null || true
  remove_root "$root"
done
echo "fresh: figures in $work/figures.txt"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fresh: FAILED as ${failed[*]}"
  exit 1
fi
echo "fresh: the README's commands work as ${whos[*]}"
