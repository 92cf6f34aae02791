#!/usr/bin/env bash
# run-wrapped.sh DEMO_DIR: runs the wrapped demo application once and shows
# the usage log line that run added.
set -euo pipefail

if [ $# -ne 1 ] || [ ! -f "$1/demo.env" ]; then
  echo "usage: $0 DEMO_DIR (made by scripts/make-demo.sh)" >&2
  exit 2
fi
demo=$(cd "$1" && pwd)
# shellcheck source=/dev/null
source "$demo/demo.env"
log=$demo/server1/sys/LOGS/USAGE.LOG

before=0
[ -f "$log" ] && before=$(wc -l < "$log")
status=0
(cd "$demo/server1/sys/APPS" && ./WP.EXE LETTER.TXT) || status=$?
echo "WP.EXE ended with exit code $status"

after=0
[ -f "$log" ] && after=$(wc -l < "$log")
if [ "$after" -gt "$before" ]; then
  echo "Usage log line added to F:\\LOGS\\USAGE.LOG (type, start, seconds, user, application):"
  tail -n "$((after - before))" "$log" | tr -d '\r' | sed 's/\t/  /g'
else
  echo "No usage log line was added (spill files, if any, are in $demo/server1/sys/LOGS)."
fi
