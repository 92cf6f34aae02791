#!/usr/bin/env bash
# run-demo.sh BUILD_DIR DEMO_DIR: starts the console in its directory
# F:\METER of the demo network laid out by make-demo.sh and grow-demo.sh.
set -euo pipefail

if [ $# -ne 2 ] || [ ! -f "$2/demo.env" ]; then
  echo "usage: $0 BUILD_DIR DEMO_DIR (made by scripts/make-demo.sh)" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
demo=$(cd "$2" && pwd)
# shellcheck source=/dev/null
source "$demo/demo.env"
sys=$(awk 'toupper($1) == "VOLUME" && toupper($2) == "SERVER1\\SYS:" { print $3; exit }' "$NET_CFG")
cd "$sys/METER"
exec "$build/bin/meridox"
