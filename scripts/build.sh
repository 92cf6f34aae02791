#!/usr/bin/env bash
# build.sh [dir] [extra cmake args...] : configures and builds into dir (build/).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -DMETER_WERROR=ON "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
