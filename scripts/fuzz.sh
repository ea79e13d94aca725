#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (libFuzzer, AddressSanitizer,
# UBSan) and runs each one for a bounded time over its seed corpus.
#
#   scripts/fuzz.sh [seconds-per-target] [target ...]
#
# Seconds default to 60. FUZZ_RUNS=N runs N inputs per target instead of a
# time limit. FUZZ_BUILD names the build directory (default build-fuzz).
# New inputs found go to $FUZZ_BUILD/corpus/<target>, never into the
# repository; a finding is kept as $FUZZ_BUILD/findings/<target>-crash-...
# and the script exits non-zero. A hang of 10 s on one input is a finding.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
build=${FUZZ_BUILD:-build-fuzz}
cxx=${CXX_FUZZ:-clang++}

# Each target with the longest input it is given.
declare -A max_len=(
  [package_dir]=4096
  [check_sums]=20000
  [install_record]=2048
  [key_decoder]=1024
  [field_editor]=256
)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(package_dir check_sums install_record key_decoder field_editor)
for t in "${targets[@]}"; do
  [ -n "${max_len[$t]:-}" ] || { echo "fuzz: no target $t (${!max_len[*]})"; exit 1; }
done

command -v "$cxx" >/dev/null || { echo "fuzz: $cxx not found (scripts/setup.sh installs clang)"; exit 1; }

# The installer's code and the virtual PC, compiled once for every target.
sources=(
  platform/pstr.cc platform/platform.cc platform/cp437.cc platform/key_decoder.cc
  platform/virtual_pc.cc
  package/package_format.cc package/handles.cc package/package_dir.cc package/extract.cc
  integrity/check_sums.cc
  driver/run_state.cc driver/install_record.cc
  textui/screen_kit.cc textui/cells.cc textui/boxes.cc textui/strings.cc textui/keys.cc
  textui/field_editor.cc textui/gauge.cc
)
flags=(-std=c++17 -O1 -g -fno-omit-frame-pointer -fno-sanitize-recover=all -I.)
sanitize=address,undefined

mkdir -p "$build/obj" "$build/bin" "$build/findings" "$build/logs"

# Runs the commands given one per line, all at once; fails if any failed.
all_of() {
  local pids=() pid status=0
  while IFS= read -r line; do eval "$line" & pids+=($!); done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  return $status
}

echo "fuzz: compiling ${#sources[@]} sources and ${#targets[@]} targets into $build"
objects=()
for s in "${sources[@]}"; do objects+=("$build/obj/${s//\//_}.o"); done
# The virtual PC is the test bench, not under test: no coverage feedback
# from it, and optimised, as it copies whole files on every input.
for s in "${sources[@]}"; do
  if [ "$s" = platform/virtual_pc.cc ]; then how="-O2 -fsanitize=$sanitize"; else how="-fsanitize=fuzzer-no-link,$sanitize"; fi
  echo "$cxx ${flags[*]} $how -c $s -o $build/obj/${s//\//_}.o"
done | all_of
for t in "${targets[@]}"; do
  echo "$cxx ${flags[*]} -fsanitize=fuzzer,$sanitize fuzz/${t}_fuzz.cc ${objects[*]} -o $build/bin/$t"
done | all_of

if [ -n "${FUZZ_RUNS:-}" ]; then bound=(-runs="$FUZZ_RUNS"); else bound=(-max_total_time="$seconds"); fi
passed=0 failed=0
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t"
  log="$build/logs/$t.log"
  if "$build/bin/$t" "${bound[@]}" -max_len="${max_len[$t]}" -timeout=10 -print_final_stats=1 \
       -artifact_prefix="$build/findings/$t-" "$build/corpus/$t" "fuzz/corpus/$t" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")
    echo "fuzz: $t: $runs inputs in ${secs:-?} s, no finding"
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "fuzz: $t: FINDING (log $log)"
    grep -E 'ERROR|property broken|SUMMARY|Test unit written' "$log" | head -5 | sed 's/^/  /'
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
