#!/usr/bin/env bash
# The front door on fresh machines: minimal Debian root file systems
# (mmdebstrap --variant=minbase, from deb.debian.org), one per check:
#
#   SUITE-road   the released Linux installer (release/linux-x86_64, made
#                here by scripts/release.sh) and its archive copied into the
#                bare root, and its fresh road taken in tmux: the title page,
#                the licence, the archive's test, the installation; then the
#                17 files, their date and the record are checked
#   SUITE-root   the README's commands, with the repository copied in, in an
#   SUITE-user   empty environment (env -i, so no LANG, no HOME, no PATH),
#                as root or as an ordinary user:
#     sh scripts/setup.sh   as root installs; as the user it prints one line,
#                           which is then run as root, as the administrator
#                           would
#     make demo             in tmux, until the installer's title page shows
#     make test             must pass, list its skipped cases, and leave
#                           nothing in /tmp or the home
#
#   scripts/fresh-machine.sh [--tree] [CHECK ...]
#
# By default bullseye-road bookworm-road trixie-road (Debian 11, 12, 13) and
# bookworm-root bookworm-user trixie-root trixie-user, FRESH_JOBS (4) at a
# time. The copy is `git archive HEAD`, or with --tree the working tree
# (tracked and untracked files, never ignored ones such as the build
# folders). Runs as root; work goes to FRESH_DIR (default build-fresh): the
# downloaded packages are kept in FRESH_DIR/apt-cache-CHECK for the next
# run, the logs in FRESH_DIR/CHECK.log, the figures in FRESH_DIR/figures.txt;
# each root file system is removed once its check is done. The README's
# checks run in a mount and process namespace of their own (unshare) whose
# root is the new file system, so that their mounts and every process they
# leave (tmux, wine servers) end with them.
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
  # Every signal as a login would have it: started in the background, this
  # script has SIGINT and SIGQUIT ignored, which the tests' children would
  # inherit.
  exec env --default-signal -i PATH=/usr/sbin:/usr/bin:/sbin:/bin bash /fresh-check.sh --check "$who"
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
checks=()
for a in "$@"; do
  case $a in
    --tree) tree=true ;;
    bullseye-road | bookworm-road | trixie-road | bookworm-root | bookworm-user | trixie-root | trixie-user)
      checks+=("$a") ;;
    *) echo "usage: scripts/fresh-machine.sh [--tree] [SUITE-road|SUITE-root|SUITE-user ...]" >&2; exit 2 ;;
  esac
done
[ ${#checks[@]} -gt 0 ] ||
  checks=(bullseye-road bookworm-road trixie-road bookworm-root bookworm-user trixie-root trixie-user)
[ "$(id -u)" -eq 0 ] || { echo "fresh: run as root (chroot, mounts)" >&2; exit 1; }
command -v mmdebstrap >/dev/null || { echo "fresh: mmdebstrap is missing (sh scripts/setup.sh fresh)" >&2; exit 1; }

work=${FRESH_DIR:-$here/build-fresh}
mkdir -p "$work"
work=$(cd "$work" && pwd)

# A suite's package sources: the main archive, its updates and security.
sources() {
  echo "deb http://deb.debian.org/debian $1 main"
  echo "deb http://deb.debian.org/debian $1-updates main"
  echo "deb http://deb.debian.org/debian-security $1-security main"
}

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

# The time since $1 (seconds since the epoch), as "M min S s".
took() { local s=$(($(date +%s) - $1)); echo "$((s / 60)) min $((s % 60)) s"; }

# ---- The fresh road of the released installer ----------------------------

road() {
  local name=$1 root=$2 sock=$work/$1.sock start screen status=0
  tmux_road() { tmux -S "$sock" "$@"; }
  # Waits up to $2 seconds for the text $1 on the screen.
  shows() {
    local deadline=$(($(date +%s) + $2))
    while [ "$(date +%s)" -le $deadline ]; do
      screen=$(tmux_road capture-pane -p 2>/dev/null || true)
      case $screen in *"$1"*) return 0 ;; *"installer ended:"*) return 1 ;; esac
      sleep 0.2
    done
    return 1
  }
  step() {
    if shows "$1" "$2"; then return 0; fi
    echo "fresh: $name: no \"$1\"; the screen was:"
    printf '%s\n' "$screen"
    return 1
  }
  mkdir -p "$root/kv"
  cp "$work/release/release/linux-x86_64/KV-1070Z.EXE" "$work/release/release/linux-x86_64/KV-1070Z.ZIP" "$root/kv/"
  # The installer in the bare root, with /dev and /proc as a machine has
  # them, in a mount namespace of its own; no status line from the start.
  cat >"$work/$name.road.sh" <<EOF
mount --make-rprivate / && mount --rbind /dev "$root/dev" && mount -t proc proc "$root/proc" &&
exec chroot "$root" /usr/bin/env -i TERM=screen LANG=C.UTF-8 HOME=/root /bin/sh -c \
  'cd /kv && ./KV-1070Z.EXE; echo "installer ended: \$?"; exec sleep 3600'
EOF
  echo "set -g status off" >"$work/$name.tmux.conf"
  start=$(date +%s)
  tmux_road -f "$work/$name.tmux.conf" new-session -d -x 80 -y 25 "unshare --mount --fork sh $work/$name.road.sh"
  {
    step "Press any key" 30 && echo "title page: $(took "$start")" >>"$work/$name.figures" &&
      tmux_road send-keys x && step "if you understand and accept" 10 &&
      tmux_road send-keys -l agree && tmux_road send-keys Enter && step "DIRECTORY CONTAINING RELEASE" 10 &&
      tmux_road send-keys F10 && step "DIRECTORY TO INSTALL K'VARREL" 60 &&
      tmux_road send-keys -l /kv/new && tmux_road send-keys F10 && step "installer ended: 0" 60
  } || status=1
  [ $status -ne 0 ] || echo "the fresh road, to the end: $(took "$start")" >>"$work/$name.figures"
  tmux_road kill-server 2>/dev/null || true
  case $screen in *"installer ended:"*) printf '%s\n' "$screen" | grep "installer ended:" ;; esac
  # What the installation left: the payload, dated 29 May 1992 17:00 of the
  # root's own time zone, and the record of where it came from and went.
  local payload=$work/release/payload names expected stamp
  names=$(ls "$root/kv/NEW" 2>/dev/null | sort | tr '\n' ' ')
  expected=$( (ls "$payload"; echo KVARREL.INS) | sort | tr '\n' ' ')
  if [ "$names" != "$expected" ]; then
    echo "fresh: $name: the installation holds: ${names:-nothing}"
    return 1
  fi
  stamp=$(chroot "$root" date -d '1992-05-29 17:00:00' +%s)
  for f in $(ls "$payload"); do
    cmp -s "$payload/$f" "$root/kv/NEW/$f" || { echo "fresh: $name: $f differs"; status=1; }
    [ "$(stat -c %Y "$root/kv/NEW/$f")" = "$stamp" ] || { echo "fresh: $name: $f is not dated 29 May 1992 17:00"; status=1; }
  done
  [ "$(cat "$root/kv/NEW/KVARREL.INS")" = "$(printf 'C:\\KV\r\n/KV/NEW\r')" ] ||
    { echo "fresh: $name: the record reads: $(od -c "$root/kv/NEW/KVARREL.INS" | head -3)"; status=1; }
  [ $status -ne 0 ] || echo "fresh: $name: the fresh road installed the 17 files and the record"
  return $status
}

# ---- One check, its root file system made and removed ------------------

one_check() {
  local name=$1 suite=${1%-*} what=${1##*-} root=$work/root-$1 log=$work/$1.log status=0 base src
  local cache=$work/apt-cache-$1
  mkdir -p "$cache"
  [ ! -e "$root" ] || remove_root "$root"
  : >"$work/$name.figures"
  local start=$(date +%s)
  sources "$suite" >"$work/$name.sources.list"
  mmdebstrap --quiet --variant=minbase --mode=root "$suite" "$root" "$work/$name.sources.list" >"$log" 2>&1 ||
    { echo "fresh: $name: mmdebstrap failed (log $log)"; return 1; }
  echo "minimal $suite made: $(took "$start")" >>"$work/$name.figures"
  base=$(du -sxm "$root" | cut -f1)
  if [ "$what" = road ]; then
    road "$name" "$root" >>"$log" 2>&1 || status=1
  else
    if [ "$what" = root ]; then
      src=$root/root/kv
    else
      chroot "$root" useradd -m -s /bin/bash kv
      src=$root/home/kv/kv
    fi
    mkdir -p "$src"
    copy | tar -x -C "$src"
    # The FreeDOS floppy of the DOS cases stands beside the repository, as
    # here, where there is one.
    if [ -f "$here/../shared/dos/freedos-boot-1.44.img" ]; then
      mkdir -p "$src/../shared/dos"
      cp "$here/../shared/dos/freedos-boot-1.44.img" "$src/../shared/dos/"
    fi
    [ "$what" = root ] || chroot "$root" chown -R kv:kv /home/kv/kv
    [ "$what" = root ] || [ ! -d "$root/home/kv/shared" ] || chroot "$root" chown -R kv:kv /home/kv/shared
    : >"$root/figures.txt"
    unshare --mount --pid --fork --kill-child "$here/scripts/fresh-machine.sh" --enter "$what" "$root" "$cache" \
      >>"$log" 2>&1 || status=1
    cat "$root/figures.txt" >>"$work/$name.figures"
    echo "disk after the set-up, make demo and make test: $(du -sxm "$root" | cut -f1) MiB" >>"$work/$name.figures"
    echo "  of which the build folders: $(du -sxmc "$src"/build* | tail -n 1 | cut -f1) MiB" >>"$work/$name.figures"
    echo "packages downloaded (apt cache): $(du -sm "$cache" | cut -f1) MiB" >>"$work/$name.figures"
    cp "$root/demo-screen.txt" "$work/$name-demo-screen.txt" 2>/dev/null || true
  fi
  echo "disk of the fresh system: ${base} MiB" >>"$work/$name.figures"
  remove_root "$root" || status=1
  return $status
}

# The release that the roads take, built from the same copy of the sources.
for c in "${checks[@]}"; do
  case $c in *-road)
    echo "fresh: the release (scripts/release.sh, log $work/release.log)"
    rm -rf "$work/release-src" && mkdir -p "$work/release-src"
    copy | tar -x -C "$work/release-src"
    date=${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct 2>/dev/null || true)}
    SOURCE_DATE_EPOCH=$date "$work/release-src/scripts/release.sh" "$work/release" >"$work/release.log" 2>&1 ||
      { echo "fresh: the release failed:"; tail -n 20 "$work/release.log"; exit 1; }
    break ;;
  esac
done

: >"$work/figures.txt"
failed=()
running=0
for name in "${checks[@]}"; do
  if [ "$running" -ge "${FRESH_JOBS:-4}" ]; then wait -n || true; running=$((running - 1)); fi
  echo "fresh: $name: a minimal ${name%-*} in $work/root-$name (log $work/$name.log)"
  (
    start=$(date +%s)
    if one_check "$name"; then r=passed; else r=FAILED; fi
    echo "$r after $(took "$start")" >>"$work/$name.figures"
    echo "fresh: $name: $r after $(took "$start")"
    [ $r = passed ]
  ) &
  running=$((running + 1))
done
wait || true
for name in "${checks[@]}"; do
  { echo "== $name, $(nproc) cores"; cat "$work/$name.figures"; } | tee -a "$work/figures.txt"
  tail -n 1 "$work/$name.figures" | grep -q '^passed' || failed+=("$name")
done
echo "fresh: figures in $work/figures.txt"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fresh: FAILED: ${failed[*]} (logs in $work)"
  exit 1
fi
echo "fresh: every check passed: ${checks[*]}"
