#!/usr/bin/env bash
# The figures of `make bench`, printed as one table at the end:
#   extraction speed of the installer's own code beside a plain copy (cat)
#   for the demo package, and for one near the package size limit beside
#   tar, unzip and cat writing the same bytes, with the goals for the ratios;
#   the durable end (the extraction and the sync that success waits for)
#   beside tar followed by sync -f;
#   the check sums beside Python's CRC and the integrity test's speed; what
#   the terminal is sent for a whole fresh installation and for one gauge
#   step; the program's size; its peak memory.
# Work files go to BUILD_DIR/bench/. Nothing is dropped from the page cache:
# the installer and its peers are timed the same way, taking turns, each
# after a sync into the same emptied directory. A ratio is the median over
# the rounds of the two times within one round, which a machine that speeds
# up and slows down between rounds (a shared virtual machine) leaves alone;
# the speeds are of the best times.
set -uo pipefail
if [ $# -ne 1 ]; then
  echo "usage: scripts/bench.sh BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
demo=$build/demo
work=$build/bench/work
extract_bin=$build/bench/kv_bench_extract
check_bin=$build/bench/kv_bench_check
sums_bin=$build/bench/kv_bench_checksums
# The limits as the package layout states them.
layout_limit() { sed -n "s/.*$1 = \([0-9]*\).*/\1/p" "$(dirname "$0")/../package/package_format.h"; }
stub_limit=$(layout_limit kStubEnd)
package_limit=$(layout_limit kLargestPackage)
# The program's size goal, where the build states it.
program_goal=$(sed -n 's/^set(KV_PROGRAM_GOAL \([0-9]*\))$/\1/p' "$(dirname "$0")/../hosts/posix/CMakeLists.txt")
near_limit_total=37600000
demo_runs=15
big_runs=31
for f in "$extract_bin" "$check_bin" "$sums_bin" "$build/kvinstall" "$build/kvpack" \
         "$demo/KV-1070Z.EXE" "$demo/KV-1070Z.ZIP"; do
  if [ ! -e "$f" ]; then
    echo "bench: $f is missing; run make demo-release first" >&2
    exit 1
  fi
done
rm -rf "$work"
mkdir -p "$work"
tmp=$(mktemp -d /tmp/kv-bench.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

rows=()  # "figure|value|beside" lines of the table
row() { rows+=("$1|$2|$3"); }
say() { echo "bench: $*" >&2; }

# ---- Extraction beside its peers -------------------------------------------

# A payload of the demo's seventeen names, each size scaled so that the
# package comes to near_limit_total bytes; random bytes, made afresh.
make_big_package() {
  local payload=$work/big/payload demo_payload target
  mkdir -p "$payload"
  demo_payload=$(cat "$demo"/payload/* | wc -c)
  # What the demo package holds besides its payload: the stub.
  target=$((near_limit_total - $(stat -c %s "$demo/KV-1070Z.EXE") + demo_payload))
  for f in "$demo"/payload/*; do
    local size
    size=$(( $(stat -c %s "$f") * target / demo_payload ))
    head -c "$size" /dev/urandom > "$payload/$(basename "$f")"
  done
  "$build/kvpack" build "$build/kvinstall" "$payload" "$work/big/KV-BIG.EXE" >&2
}

# Wall time in microseconds of one command. The clock is read from bash's
# own variable: a command substitution there would time a fork too.
time_us() {
  local t0=${EPOCHREALTIME/[.,]/} t1
  "$@" > /dev/null || return 1
  t1=${EPOCHREALTIME/[.,]/}
  echo $((t1 - t0))
}

# One run of a contender over the caller's PACKAGE, into the empty target
# directory: the installer's extraction or a peer that writes the same bytes
# (from the uncompressed tar and the stored ZIP in PEERS).
contend() {
  local target=$work/target
  case $1 in
    installer) "$extract_bin" "$package" "$target" > "$tmp/extract.out" ;;
    durable) "$extract_bin" --durable "$package" "$target" > "$tmp/extract.out" ;;
    tar) tar -xf "$peers/payload.tar" -C "$target" ;;
    tar-sync) tar -xf "$peers/payload.tar" -C "$target" && sync -f "$target" ;;
    unzip) unzip -o -q "$peers/payload.zip" -d "$target" ;;
    cat) cat "$package" > "$target/COPY.BIN" ;;
    dd) dd if="$package" of="$target/COPY.BIN" bs=16384 status=none ;;
  esac
}

# The peers' archives of the files in PAYLOAD_DIR, the names at the top.
make_peers() {
  local payload_dir=$1 names
  names=$(cd "$payload_dir" && ls)
  rm -rf "$peers"
  mkdir -p "$peers"
  # shellcheck disable=SC2086  # the seventeen names have no blanks
  (cd "$payload_dir" && tar -cf "$peers/payload.tar" $names && zip -0 -q "$peers/payload.zip" $names)
}

# Whether the target directory holds exactly the files of PAYLOAD_DIR.
holds_payload() {
  local payload_dir=$1 f
  [ "$(ls "$work/target" | wc -l)" = "$(ls "$payload_dir" | wc -l)" ] || return 1
  for f in "$payload_dir"/*; do
    cmp -s "$f" "$work/target/$(basename "$f")" || { say "$(basename "$f") differs"; return 1; }
  done
}

# The inputs read into the page cache again: the machine may have evicted
# part of them since the last run (a memory monitor pages out cold pages).
warm_inputs() {
  local f
  for f in "$package" "$peers/payload.tar" "$peers/payload.zip"; do
    if [ -f "$f" ]; then cat "$f" > /dev/null; fi
  done
}

# Wall times in microseconds of each contender over PACKAGE, taking turns
# round by round, each into the same emptied target directory with nothing
# left to write back from the turn before and its input in the page cache.
# Sets times[contender] (one figure a round), best[contender], best_in (the
# installer's best time in process, in seconds) and payload (its bytes).
declare -A best times
time_contenders() {
  local payload_dir=$1 runs=$2 i c us secs
  shift 2
  best=()
  times=()
  best_in=0
  mkdir -p "$work/target"
  for ((i = 0; i < runs; i++)); do
    for c in "$@"; do
      # A fresh file for the installer's figures too: ext4 writes back a file
      # cut to nothing and written again as soon as it is closed.
      rm -f "$work/target"/* "$tmp/extract.out"
      warm_inputs
      sync
      us=$(time_us contend "$c") || { say "$c failed"; return 1; }
      (( ${best[$c]:-0} == 0 || us < best[$c] )) && best[$c]=$us
      times[$c]+="$us "
      if [ "$c" = installer ]; then
        read -r secs payload < "$tmp/extract.out"
        best_in=$(awk -v a="$best_in" -v b="$secs" 'BEGIN { print (a == 0 || b < a) ? b : a }')
      fi
      # What each one wrote, the last time round: the payload exactly.
      if ((i == runs - 1)) && [ "$c" != cat ] && [ "$c" != dd ]; then
        holds_payload "$payload_dir" || { say "$c did not write the payload"; return 1; }
      fi
    done
  done
  rm -f "$work/target"/*
}

# A row per contender: installer first, then each peer with the ratio of
# the installer's time to the peer's, and the goal for that ratio where the
# caller names one ("tar=1.0 cat=1.3").
peer_label() {
  case $1 in
    tar) echo "tar -xf of an uncompressed tar of the 17 files" ;;
    unzip) echo "unzip -o of a stored ZIP (zip -0) of them" ;;
    cat) echo "cat of the package, same directory" ;;
    dd) echo "dd bs=16384, the installer's block size" ;;
    tar-sync) echo "tar -xf, then sync -f of the target" ;;
  esac
}

# A row for a peer: its speed and the ratio of OURS to it, the median of the
# ratios within each round, with the goal's verdict where one is given.
ratio_row() {
  local what=$1 bytes=$2 t=$3 ours=$4 theirs=$5 goal=$6
  awk -v what="$what" -v bytes="$bytes" -v t="$t" -v goal="$goal" -v ours="$ours" -v theirs="$theirs" 'BEGIN {
    n = split(ours, x, " "); split(theirs, y, " ")
    for (i = 1; i <= n; i++) r[i] = x[i] / y[i]
    for (i = 2; i <= n; i++) for (j = i; j > 1 && r[j - 1] > r[j]; j--) { v = r[j]; r[j] = r[j - 1]; r[j - 1] = v }
    ratio = n % 2 ? r[(n + 1) / 2] : (r[n / 2] + r[n / 2 + 1]) / 2
    verdict = goal == "" ? "" : sprintf(", goal %s x %s", goal, ratio <= goal ? "holds" : "MISSED")
    printf "  %s|%.1f MB/s|%.2f ms; installer / it %.2f x (rounds %.2f to %.2f)%s\n",
           what, bytes / t, t / 1e3, ratio, r[1], r[n], verdict }'
}

extraction_rows() {
  local label=$1 package=$2 payload_dir=$3 runs=$4 goals=$5 bytes c goal
  shift 5
  bytes=$(stat -c %s "$package")
  if ! time_contenders "$payload_dir" "$runs" installer "$@"; then
    row "extraction, $label" "failed" ""
    return
  fi
  local x=${best[installer]}
  rows+=("$(awk -v label="$label" -v bytes="$bytes" -v in_s="$best_in" -v p="$payload" -v x="$x" -v runs="$runs" 'BEGIN {
    printf "extraction, %s, %d B: ExtractEntry 1..17|%.1f MB/s|%.2f ms in process, best of %d\n",
           label, bytes, p / in_s / 1e6, in_s * 1e3, runs
    printf "  the same, whole process|%.1f MB/s|%.2f ms from start to exit", p / x, x / 1e3 }')")
  for c in "$@"; do
    goal=$(sed -n "s/.*\b$c=\([0-9.]*\).*/\1/p" <<< "$goals")
    rows+=("$(ratio_row "$(peer_label "$c")" "$bytes" "${best[$c]}" "${times[installer]}" "${times[$c]}" "$goal")")
  done
}

# The durable end: the extraction with the sync that success waits for
# (every file system written to), beside tar followed by sync -f.
durable_rows() {
  local package=$1 payload_dir=$2 runs=$3 bytes
  bytes=$(stat -c %s "$package")
  if ! time_contenders "$payload_dir" "$runs" durable tar-sync; then
    row "durable extraction, package near the limit" "failed" ""
    return
  fi
  rows+=("$(awk -v bytes="$bytes" -v x="${best[durable]}" -v runs="$runs" 'BEGIN {
    printf "durable extraction, package near the limit: ExtractEntry 1..17 and DiskReset|%.1f MB/s|%.2f ms from start to exit, best of %d", bytes / x, x / 1e3, runs }')")
  rows+=("$(ratio_row "$(peer_label tar-sync)" "$bytes" "${best[tar-sync]}" "${times[durable]}" "${times[tar-sync]}" 1.0)")
}

peers=
say "extraction: demo package"
# Seventeen files made against one: for the demo's 1.9 MB the figure is
# mostly the cost of making files, and has no goal.
extraction_rows "demo package" "$demo/KV-1070Z.EXE" "$demo/payload" "$demo_runs" "" cat dd
say "extraction: a package near the size limit, beside tar, unzip and cat"
peers=$work/peers
if make_big_package; then
  big_bytes=$(stat -c %s "$work/big/KV-BIG.EXE")
  if [ "$big_bytes" -gt "$package_limit" ]; then
    row "extraction, package near the limit" "failed" "$big_bytes B is over $package_limit"
  elif ! make_peers "$work/big/payload"; then
    row "extraction, package near the limit" "failed" "tar or zip could not pack the payload"
  else
    extraction_rows "package near the limit" "$work/big/KV-BIG.EXE" "$work/big/payload" "$big_runs" \
        "tar=1.0 cat=1.0" tar unzip cat dd
    say "durable extraction: beside tar -xf and sync -f"
    durable_rows "$work/big/KV-BIG.EXE" "$work/big/payload" "$big_runs"
  fi
else
  row "extraction, package near the limit" "failed" "kvpack could not build it"
fi

# ---- Integrity test ---------------------------------------------------------

# The four check sums over 1 MiB beside Python's binascii.crc_hqx, the same
# table-driven CRC-16 in C, run four times over the same bytes: best times.
sums_goal=3
python_crc_seconds() {
  python3 - "$1" <<'EOF'
import binascii, sys, time
data = open(sys.argv[1], "rb").read()
best = None
for _ in range(30):
    start = time.perf_counter()
    for _ in range(4):
        binascii.crc_hqx(data, 0)
    took = time.perf_counter() - start
    best = took if best is None or took < best else best
print("%.9f" % best)
EOF
}

say "integrity test: check sums beside Python's binascii.crc_hqx"
head -c 1048576 /dev/urandom > "$work/sums.bin"
if ! py_s=$(python_crc_seconds "$work/sums.bin"); then
  py_s=0
  row "binascii.crc_hqx four times over 1 MiB" "failed" "python3"
else
  rows+=("$(awk -v s="$py_s" 'BEGIN {
    printf "binascii.crc_hqx four times over 1 MiB|%.1f MB/s|%.3f ms, best of 30, python3\n", 4 * 1048576 / s / 1e6, s * 1e3 }')")
fi
if KV_BENCH_SUMS_FILE=$work/sums.bin "$sums_bin" --benchmark_format=csv --benchmark_min_time=0.2 \
     > "$tmp/sums.csv" 2> /dev/null; then
  while IFS=, read -r name _ real _ unit _; do
    name=${name//\"/}
    case $name in BM_*) ;; *) continue ;; esac
    rows+=("$(awk -v n="${name#BM_}" -v t="$real" -v u="$unit" -v py="$py_s" -v goal="$sums_goal" 'BEGIN {
      s = t / (u == "ns" ? 1e9 : u == "us" ? 1e6 : u == "ms" ? 1e3 : 1)
      if (py > 0) ratio = sprintf("%.2f x as fast as crc_hqx four times, %s", py / s,
                                   py / s >= goal ? "goal " goal " x holds" : "UNDER " goal " x")
      else ratio = "no Python figure"
      printf "check sums over 1 MiB, %s|%.1f MB/s|%.3f ms; %s\n", n, 1048576 / s / 1e6, s * 1e3, ratio }')")
  done < "$tmp/sums.csv"
else
  row "check sums (kv_bench_checksums)" "failed" ""
fi
say "integrity test: the demo archive"
if read -r secs bytes pass < <("$check_bin" "$demo/KV-1070Z.ZIP" 200) && [ -n "${secs:-}" ]; then
  rows+=("$(awk -v s="$secs" -v b="$bytes" -v p="$pass" 'BEGIN {
    printf "CheckReleaseArchive, demo KV-1070Z.ZIP, %d B|%.1f MB/s|%.3f ms, best of 200, %s\n",
           b, b / s / 1e6, s * 1e3, p == 1 ? "passes" : "FAILS" }')")
else
  row "CheckReleaseArchive, demo archive" "failed" ""
fi

# ---- A fresh installation in tmux: terminal traffic, memory ----------------

# Polls the pane until it shows the text; false after 10 seconds.
wait_for() {
  local sock=$1 text=$2 i
  for ((i = 0; i < 200; i++)); do
    tmux -S "$sock" capture-pane -p 2> /dev/null | grep -qF -- "$text" && return 0
    sleep 0.05
  done
  say "the screen never showed \"$text\":"
  tmux -S "$sock" capture-pane -p >&2 2> /dev/null
  return 1
}

# The typical fresh installation, from a copy of the demo release: any key
# on the title page, AGREE, F10 (the integrity test), install directory KV,
# F10, to the end. `wrapper` goes before the program; all the program sends
# to the terminal lands in NAME.tty. True when the run ended with exit code 0.
install_run() {
  local name=$1 wrapper=$2 run=$work/run-$1 sock=$tmp/$1.sock
  rm -rf "$run"
  mkdir -p "$run"
  cp "$demo/KV-1070Z.EXE" "$demo/KV-1070Z.ZIP" "$run/"
  : > "$work/$name.tty"
  # The program waits for the capture to be in place before it starts.
  cat > "$tmp/$name.sh" <<EOF
#!/bin/sh
cd '$run' || exit 1
while [ ! -e '$tmp/$name.go' ]; do sleep 0.02; done
echo "\$TERM" > '$tmp/$name.term'
$wrapper ./KV-1070Z.EXE
echo \$? > '$tmp/$name.exit'
exec sleep 600
EOF
  chmod +x "$tmp/$name.sh"
  tmux -S "$sock" -f /dev/null new-session -d -x 80 -y 25 -e LC_ALL=C.UTF-8 "$tmp/$name.sh" || return 1
  tmux -S "$sock" set-option -g status off > /dev/null
  tmux -S "$sock" resize-window -x 80 -y 25
  tmux -S "$sock" pipe-pane -o "cat >> '$work/$name.tty'"
  touch "$tmp/$name.go"
  local ok=0 i
  wait_for "$sock" "Press any key" && tmux -S "$sock" send-keys Space &&
    wait_for "$sock" 'Type "AGREE"' && tmux -S "$sock" send-keys -l AGREE &&
    tmux -S "$sock" send-keys Enter &&
    wait_for "$sock" "F10-Perform test" && tmux -S "$sock" send-keys F10 &&
    wait_for "$sock" "DIRECTORY TO INSTALL" && tmux -S "$sock" send-keys -l KV &&
    tmux -S "$sock" send-keys F10 && ok=1
  for ((i = 0; ok && i < 400; i++)); do
    [ -s "$tmp/$name.exit" ] && break
    sleep 0.05
  done
  tmux -S "$sock" kill-server 2> /dev/null
  sleep 0.2  # the capture's cat sees the end of its input and finishes
  [ "$ok" = 1 ] && [ "$(cat "$tmp/$name.exit" 2> /dev/null)" = 0 ] &&
    [ "$(ls "$run/KV" | wc -l)" -ge 17 ]
}

say "terminal traffic and memory: a fresh installation in tmux"
if [ -x /usr/bin/time ]; then
  if install_run plain "/usr/bin/time -f %M -o '$work/plain.rss'"; then
    row "sent to the terminal, whole fresh installation" "$(stat -c %s "$work/plain.tty") bytes" \
        "tmux pipe-pane, 80 x 25, TERM=$(cat "$tmp/plain.term"), UTF-8"
    row "peak memory of the installer (max RSS)" "$(tail -1 "$work/plain.rss") KiB" "/usr/bin/time"
  else
    row "fresh installation in tmux" "failed" "see the messages above"
  fi
else
  row "peak memory of the installer" "n/a" "/usr/bin/time missing (package time)"
fi

# Under strace the writes to the terminal show one by one. The progress
# page goes out with the gauge's first fill, after the first payload block;
# each terminal write after a later block is one gauge step.
gauge_rows() {
  awk -v install_dir="$work/run-traced/KV/" -v steps="$tmp/steps" '
    /^write\(/ {
      fd = $0; sub(/^write\([0-9]+</, "", fd); sub(/>.*/, "", fd)
      n = $NF + 0
      if (fd ~ /^\/dev\/(tty|pts\/)/) {
        tty += n
        if (after_block && page) print n > steps
        if (after_block && !page) page = n
        after_block = 0
      } else {
        after_block = index(fd, install_dir) == 1 && fd !~ /KVARREL\.INS$/
        blocks += after_block
      }
    }
    END { printf "%d %d %d\n", page, blocks, tty }' "$work/traced.strace" > "$tmp/trace" || return 1
  local page blocks tty count
  read -r page blocks tty < "$tmp/trace"
  count=$(wc -l < "$tmp/steps")
  [ "$count" -gt 0 ] || return 1
  sort -n "$tmp/steps" > "$tmp/sorted"
  row "sent to the terminal, one gauge step" "$(sed -n "$(((count + 1) / 2))p" "$tmp/sorted") bytes" \
      "median of $count steps over $blocks blocks (least $(head -1 "$tmp/sorted"), most $(tail -1 "$tmp/sorted")); strace"
  row "  the progress page with the gauge's first fill" "$page bytes" "strace"
  row "  the whole installation, as the program wrote it" "$tty bytes" \
      "strace; $(stat -c %s "$work/traced.tty") bytes reached the pane"
}

if command -v strace > /dev/null; then
  if install_run traced "strace -y -s0 -e trace=write -o '$work/traced.strace'"; then
    : > "$tmp/steps"
    gauge_rows || row "sent to the terminal, one gauge step" "failed" "no gauge write in the trace"
  else
    row "installation under strace" "failed" "see the messages above"
  fi
else
  row "sent to the terminal, one gauge step" "n/a" "strace missing (package strace)"
fi

# ---- Size -------------------------------------------------------------------

size=$(stat -c %s "$build/kvinstall")
if [ "$size" -le "$program_goal" ]; then
  verdict="goal $program_goal holds, $((program_goal - size)) to spare"
else
  verdict="goal $program_goal MISSED by $((size - program_goal))"
fi
if [ "$size" -gt "$stub_limit" ]; then verdict+=", OVER the stub limit $stub_limit"; else verdict+="; stub limit $stub_limit"; fi
row "installer program (kvinstall)" "$size bytes" "$verdict"

# ---- The table -------------------------------------------------------------

echo
echo "K'Varrel installer bench ($(nproc) cores; MB = 10^6 bytes)"
printf '%s\n' "${rows[@]}" | awk -F'|' '
  { f[NR] = $1; v[NR] = $2; b[NR] = $3; if (length($1) > w) w = length($1); if (length($2) > wv) wv = length($2) }
  END {
    rule = sprintf("%*s", w + wv + 40, ""); gsub(/ /, "-", rule)
    printf "%-*s  %*s  %s\n%s\n", w, "figure", wv, "value", "beside", rule
    for (i = 1; i <= NR; i++) printf "%-*s  %*s  %s\n", w, f[i], wv, v[i], b[i]
  }'
echo "cat: GNU cat copies inside the kernel (copy_file_range) where it can; dd copies through"
echo "user space in the installer's 16384-byte blocks, as the extraction must."
# A row that could not be measured, or a goal missed, fails the bench: a
# table with holes must not pass for a whole one.
if printf '%s\n' "${rows[@]}" | grep -q -e '|failed|' -e 'MISSED' -e 'OVER the stub limit'; then
  echo "bench: some figures failed or missed their goal (see the table)" >&2
  exit 1
fi
