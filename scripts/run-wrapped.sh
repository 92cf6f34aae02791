#!/usr/bin/env bash
# run-wrapped.sh DEMO_DIR: runs the wrapped demo application once and says
# what its run did to the usage log: the record it added, the waiting spill
# files it merged, or the spill file its record went to.
set -euo pipefail

if [ $# -ne 1 ] || [ ! -f "$1/demo.env" ]; then
  echo "usage: $0 DEMO_DIR (made by scripts/make-demo.sh)" >&2
  exit 2
fi
demo=$(cd "$1" && pwd)
# shellcheck source=/dev/null
source "$demo/demo.env"
logs=$demo/server1/sys/LOGS
log=$logs/USAGE.LOG

# Spill files: one record each, named without an extension.
spills() { find "$logs" -maxdepth 1 -type f ! -name '*.*' -printf '%f\n' | sort; }
lines() { if [ -f "$log" ]; then wc -l < "$log"; else echo 0; fi; }
show() { tr -d '\r' | sed 's/\t/  /g; s/ *$//; s/^/  /'; }

before=$(lines)
spills_before=$(spills)
status=0
(cd "$demo/server1/sys/APPS" && ./WP.EXE LETTER.TXT) || status=$?
echo "WP.EXE ended with exit code $status"
added=$(( $(lines) - before ))
spills_after=$(spills)
new_spills=$(comm -13 <(echo "$spills_before") <(echo "$spills_after") | sed '/^$/d')
merged=$(comm -23 <(echo "$spills_before") <(echo "$spills_after") | sed '/^$/d' | wc -l)

# The run appends its own record first, then merges what is waiting.
own=0
if [ -n "$new_spills" ]; then
  echo "The log was busy: this run's record went to spill file F:\\LOGS\\$new_spills, for a later run to merge:"
  show < "$logs/$new_spills"
elif [ "$added" -gt 0 ]; then
  own=1
  echo "This run's record, added to F:\\LOGS\\USAGE.LOG (type, start, seconds, user, application):"
  tail -n "$added" "$log" | head -n 1 | show
else
  echo "No usage record was added (spill files, if any, are in $logs)."
fi
if [ "$added" -gt "$own" ]; then
  echo "This run also merged $merged waiting spill file(s) into the log, records of earlier runs:"
  tail -n "$((added - own))" "$log" | show
fi
