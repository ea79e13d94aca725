#!/usr/bin/env bash
# The figures of `make bench`, printed as one table at the end:
#   extraction speed of the installer's own code beside a plain copy (cat),
#   for the demo package and for one near the package size limit;
#   integrity test speed; what the terminal is sent for a whole fresh
#   installation and for one gauge step; the program's size; its peak memory.
# Work files go to BUILD_DIR/bench/. Nothing is dropped from the page cache:
# the installer and the copy are timed the same way, best of several runs.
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
sums_bin=$build/integrity/kv_bench_checksums
stub_limit=46000
package_limit=37675151
near_limit_total=37600000
demo_runs=9
big_runs=5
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

# Microseconds since the epoch, without a fork.
now_us() { local t=${EPOCHREALTIME/[.,]/}; echo "${t#0}"; }

# ---- 1. Extraction beside cat ------------------------------------------

# A payload of the demo's seventeen names, each size scaled so that the
# package comes to near_limit_total bytes; random bytes, made afresh.
make_big_package() {
  local payload=$work/big/payload stub_end
  mkdir -p "$payload"
  stub_end=$(( $(stat -c %s "$demo/KV-1070Z.EXE") - $(du -cb "$demo"/payload/* | tail -1 | cut -f1) ))
  local demo_payload target
  demo_payload=$(du -cb "$demo"/payload/* | tail -1 | cut -f1)
  target=$((near_limit_total - stub_end))
  for f in "$demo"/payload/*; do
    local size
    size=$(( $(stat -c %s "$f") * target / demo_payload ))
    head -c "$size" /dev/urandom > "$payload/$(basename "$f")"
  done
  "$build/kvpack" build "$build/kvinstall" "$payload" "$work/big/KV-BIG.EXE" >&2
}

# Best wall time in microseconds of `extract` and of `cat` over the package,
# into the same target directory, alternating; best in-process time too.
# Prints: process_us cat_us inproc_s payload_bytes
time_extraction() {
  local package=$1 runs=$2 target=$work/target
  local best_x=0 best_c=0 best_in=0 payload=0 t0 t1 out i
  mkdir -p "$target"
  for ((i = 0; i < runs; i++)); do
    rm -f "$target"/*
    t0=$(now_us)
    out=$("$extract_bin" "$package" "$target") || return 1
    t1=$(now_us)
    (( best_x == 0 || t1 - t0 < best_x )) && best_x=$((t1 - t0))
    read -r secs payload <<< "$out"
    best_in=$(awk -v a="$best_in" -v b="$secs" 'BEGIN { print (a == 0 || b < a) ? b : a }')
    rm -f "$target"/*
    t0=$(now_us)
    cat "$package" > "$target/COPY.BIN"
    t1=$(now_us)
    (( best_c == 0 || t1 - t0 < best_c )) && best_c=$((t1 - t0))
  done
  # The last extraction must have written the payload exactly.
  rm -f "$target"/*
  "$extract_bin" "$package" "$target" > /dev/null || return 1
  local dir
  dir=$("$build/kvpack" extract "$package" "$tmp/unpacked" >&2 && echo "$tmp/unpacked")
  for f in "$dir"/*; do cmp -s "$f" "$target/$(basename "$f")" || { say "$f differs"; return 1; }; done
  rm -rf "$tmp/unpacked" "$target"/*
  echo "$best_x $best_c $best_in $payload"
}

extraction_rows() {
  local label=$1 package=$2 runs=$3 bytes result x c in payload
  bytes=$(stat -c %s "$package")
  if ! result=$(time_extraction "$package" "$runs"); then
    row "extraction, $label" "failed" ""
    return
  fi
  read -r x c in payload <<< "$result"
  awk -v label="$label" -v bytes="$bytes" -v x="$x" -v c="$c" -v in_s="$in" -v p="$payload" \
      -v runs="$runs" 'BEGIN {
    printf "extraction, %s, %d B (ExtractEntry 1..17, in process)|%.1f MB/s|%.2f ms, best of %d\n",
           label, bytes, p / in_s / 1e6, in_s * 1e3, runs
    printf "  the same, whole process (start to exit)|%.1f MB/s|%.2f ms\n", p / (x / 1e6) / 1e6, x / 1e3
    printf "  cat of the package, same directory|%.1f MB/s|%.2f ms\n", bytes / (c / 1e6) / 1e6, c / 1e3
    printf "  installer time / copy time|%.2f x|%s\n", x / c, (x / c <= 1.5) ? "within 1.5 x" : "OVER 1.5 x"
  }' > "$tmp/rows"
  while IFS= read -r line; do rows+=("$line"); done < "$tmp/rows"
}

say "extraction: demo package"
extraction_rows "demo" "$demo/KV-1070Z.EXE" "$demo_runs"
say "extraction: a package near the size limit"
if make_big_package; then
  big_bytes=$(stat -c %s "$work/big/KV-BIG.EXE")
  if [ "$big_bytes" -gt "$package_limit" ]; then
    row "extraction, near the limit" "failed" "$big_bytes B is over $package_limit"
  else
    extraction_rows "near the limit" "$work/big/KV-BIG.EXE" "$big_runs"
  fi
else
  row "extraction, near the limit" "failed" "kvpack could not build it"
fi

# ---- 2. Integrity test -----------------------------------------------------

say "integrity test: check sums"
if "$sums_bin" --benchmark_format=csv --benchmark_min_time=0.2 > "$tmp/sums.csv" 2> /dev/null; then
  while IFS=, read -r name _ real _ unit bps _; do
    name=${name//\"/}
    case $name in BM_*) ;; *) continue ;; esac
    rows+=("$(awk -v n="${name#BM_}" -v b="$bps" 'BEGIN {
      printf "check sums over 1 MiB, %s|%.1f MB/s|kv_bench_checksums\n", n, b / 1e6 }')")
  done < "$tmp/sums.csv"
else
  row "check sums (kv_bench_checksums)" "failed" ""
fi
say "integrity test: the demo archive"
if read -r secs bytes pass < <("$check_bin" "$demo/KV-1070Z.ZIP" 50) && [ -n "${secs:-}" ]; then
  rows+=("$(awk -v s="$secs" -v b="$bytes" -v p="$pass" 'BEGIN {
    printf "CheckReleaseArchive, demo KV-1070Z.ZIP, %d B|%.1f MB/s|%.3f ms, best of 50, %s\n",
           b, b / s / 1e6, s * 1e3, p == 1 ? "passes" : "FAILS" }')")
else
  row "CheckReleaseArchive, demo archive" "failed" ""
fi

# ---- 3 and 5. A fresh installation in tmux ---------------------------------

# Polls the pane until it shows the text; false after 15 seconds.
wait_for() {
  local sock=$1 text=$2 i
  for ((i = 0; i < 300; i++)); do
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
  for ((i = 0; ok && i < 600; i++)); do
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
        "tmux pipe-pane, 80 x 25, TERM=screen, UTF-8"
    row "peak memory of the installer (max RSS)" "$(tail -1 "$work/plain.rss") KiB" "/usr/bin/time"
  else
    row "fresh installation in tmux" "failed" "see the messages above"
  fi
else
  row "peak memory of the installer" "n/a" "/usr/bin/time missing (package time)"
fi

# Under strace the writes to the terminal show one by one; a gauge step is
# a terminal write that follows the write of a payload block.
if command -v strace > /dev/null; then
  if install_run traced "strace -y -s0 -e trace=write -o '$work/traced.strace'"; then
    awk -v install_dir="$work/run-traced/KV/" '
      /^write\(/ {
        fd = $0; sub(/^write\([0-9]+</, "", fd); sub(/>.*/, "", fd)
        n = $NF + 0
        if (fd ~ /^\/dev\/(tty|pts\/)/) {
          tty += n
          if (after_block) { steps[++count] = n }
          after_block = 0
        } else {
          after_block = index(fd, install_dir) == 1 && fd !~ /KVARREL\.INS$/
          if (after_block) blocks++
        }
      }
      END {
        if (count == 0) { print "none||"; exit }
        asort(steps)
        printf "%d|%d|%d|%d|%d|%d\n", steps[int((count + 1) / 2)], steps[1], steps[count],
               count, blocks, tty
      }' "$work/traced.strace" > "$tmp/steps"
    IFS='|' read -r median least most count blocks tty < "$tmp/steps"
    if [ "$median" != none ]; then
      row "sent to the terminal, one gauge step" "$median bytes" \
          "median of $count steps over $blocks blocks (least $least, most $most); strace"
      row "  the whole installation, as written by the program" "$tty bytes" \
          "strace; $(stat -c %s "$work/traced.tty") bytes reached the pane"
    else
      row "sent to the terminal, one gauge step" "failed" "no gauge write found in the trace"
    fi
  else
    row "installation under strace" "failed" "see the messages above"
  fi
else
  row "sent to the terminal, one gauge step" "n/a" "strace missing (package strace)"
fi

# ---- 4. Size ---------------------------------------------------------------

size=$(stat -c %s "$build/kvinstall")
row "installer program (kvinstall)" "$size bytes" \
    "stub limit $stub_limit, $((stub_limit - size)) to spare$([ "$size" -gt "$stub_limit" ] && echo ', OVER')"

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
