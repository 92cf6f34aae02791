#!/usr/bin/env bash
# Runs every test. With SANITIZE=1 the build uses ASan and UBSan (build-san/).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ "${SANITIZE:-0}" = 1 ]; then
  dir=build-san
  scripts/build.sh "$dir" -DMETER_SANITIZE=ON -DMETER_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  dir=build
  scripts/build.sh "$dir"
fi
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"
