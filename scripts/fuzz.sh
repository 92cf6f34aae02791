#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (build-fuzz/) and runs
# each on its seed corpus for FUZZ_SECONDS (30) seconds, FUZZ_JOBS (the
# processors, at most 8) at a time; a crash or a failed property fails the
# run and leaves its input in build-fuzz/artifacts/.
#   scripts/fuzz.sh                  every target
#   scripts/fuzz.sh TARGET [SECONDS] one target (e.g. dos_paths 3600)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DMETER_FUZZ=ON -DMETER_BENCH=OFF \
  -DMETER_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target fuzzers -j"$(nproc)"

seconds=${FUZZ_SECONDS:-30}
targets=(workstation spec config dates loglines keys dos_paths dos_text usagelog peak capacity)
if [ $# -gt 0 ]; then
  targets=("$1")
  seconds=${2:-$seconds}
fi
# Absolute paths: the targets work in a scratch network of their own.
top=$PWD
mkdir -p build-fuzz/artifacts
jobs=${FUZZ_JOBS:-$(nproc)}
[ "$jobs" -gt 8 ] && jobs=8
failed=0
start() {
  local t=$1
  # New inputs go to build-fuzz/corpus/; the seeds in fuzz/corpus/ stay as they are.
  mkdir -p "build-fuzz/corpus/$t"
  "$top/build-fuzz/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$top/build-fuzz/artifacts/$t-" \
    "$top/build-fuzz/corpus/$t" "$top/fuzz/corpus/$t" >"build-fuzz/$t.log" 2>&1 &
  pids+=($!)
  names+=("$t")
}
finish() {
  for i in "${!pids[@]}"; do
    local t=${names[$i]}
    if wait "${pids[$i]}"; then
      echo "fuzz $t: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "build-fuzz/$t.log" | tail -1)"
    else
      echo "fuzz $t FAILED:" >&2
      tail -n 40 "build-fuzz/$t.log" >&2
      failed=1
    fi
  done
  pids=()
  names=()
}
pids=()
names=()
for t in "${targets[@]}"; do
  [ -x "build-fuzz/fuzz/${t}_fuzz" ] || { echo "no fuzz target $t" >&2; exit 2; }
  start "$t"
  [ "${#pids[@]}" -ge "$jobs" ] && finish
done
finish
exit "$failed"
