#!/usr/bin/env bash
# The long run of the fuzz targets: the CMake fuzz build (clang, libFuzzer,
# AddressSanitizer, UBSan) in a folder of its own, then each target for a
# bounded time over its seed corpus.
#
#   scripts/fuzz.sh [seconds-per-target] [target ...]
#
# Seconds default to 60. FUZZ_RUNS=N runs N inputs per target instead of a
# time limit. FUZZ_BUILD names the build folder (default build-fuzz).
# New inputs found go to $FUZZ_BUILD/corpus/<target>, never into the
# repository; a finding is kept as $FUZZ_BUILD/findings/<target>-crash-...
# and the script exits non-zero. A hang of 10 s on one input is a finding.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
build=${FUZZ_BUILD:-build-fuzz}
cxx=${CXX_FUZZ:-clang++}
command -v "$cxx" >/dev/null || { echo "fuzz: $cxx not found (scripts/setup.sh installs clang)"; exit 1; }

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
  -DKV_FUZZ=ON -DKV_SANITIZE=ON >/dev/null

# Each target with the longest input it is given, as fuzz/CMakeLists.txt lists them.
declare -A max_len=()
all=()
while read -r name len; do max_len[$name]=$len; all+=("$name"); done <"$build/fuzz/targets"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
for t in "${targets[@]}"; do
  [ -n "${max_len[$t]:-}" ] || { echo "fuzz: no target $t (${all[*]})"; exit 1; }
done
echo "fuzz: building ${targets[*]} in $build"
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/kv_fuzz_}" -- --no-print-directory >/dev/null

if [ -n "${FUZZ_RUNS:-}" ]; then bound=(-runs="$FUZZ_RUNS"); else bound=(-max_total_time="$seconds"); fi
mkdir -p "$build/findings" "$build/logs"
passed=0 failed=0
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t"
  log="$build/logs/$t.log"
  if "$build/fuzz/kv_fuzz_$t" "${bound[@]}" -max_len="${max_len[$t]}" -timeout=10 -print_final_stats=1 \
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
