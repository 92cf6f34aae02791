#!/usr/bin/env bash
# Builds, lays out the demo network in demo/ and starts the console on it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
scripts/make-demo.sh build demo >/dev/null
scripts/grow-demo.sh build demo >/dev/null
exec scripts/run-demo.sh build demo
