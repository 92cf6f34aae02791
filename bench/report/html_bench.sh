#!/usr/bin/env bash
# html_bench.sh BUILD_DIR [records] : the html page of a year of 200
# applications (a run ending every three seconds, up to two hours long)
# against report capacity --by day on the same log: seconds (the median of
# HTML_BENCH_RUNS rounds, 3) and the page's size. HTML_BENCH_CPUS lists the
# processor sets to time on, e.g. "8 8,9 all" (default: all); with
# HTML_BENCH_BASELINE=OTHER_BUILD_DIR its meridox is timed in the same
# rounds and its capacity tables must be the same bytes.
set -euo pipefail
build=$(cd "$1" && pwd)
records=${2:-10512000}
base=${HTML_BENCH_BASELINE:+$(cd "$HTML_BENCH_BASELINE" && pwd)}
runs=${HTML_BENCH_RUNS:-3}
cpus=${HTML_BENCH_CPUS:-all}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/sys/APPS" "$dir/sys/LOGS" "$dir/sys/ADMIN"
printf 'SERVER SERVER1 3.12 LOGIN ADMIN\nVOLUME SERVER1\\SYS: %s/sys\nMAP F: SERVER1\\SYS:\n' "$dir" >"$dir/NET.CFG"
python3 - "$dir" "$records" <<'PY'
import sys
root, records = sys.argv[1], int(sys.argv[2])
for a in range(200):
    with open(f"{root}/sys/APPS/P{a:03d}.GSS", "w", newline="") as f:
        f.write(f"[GENERAL]\r\nOS DOS\r\nDESCRIPTION Program {a}\r\nNAME P.EXE\r\n\r\n")
base, x, out = 1767225600, 0x9E3779B97F4A7C15, []
mask = (1 << 64) - 1
with open(f"{root}/sys/LOGS/USAGE.LOG", "w", newline="") as f:
    for i in range(records):
        x ^= (x << 13) & mask; x ^= x >> 7; x ^= (x << 17) & mask
        end = base + i * 3 + x % 3
        d = (x >> 8) % 7200
        out.append(f"C\t{end - d}\t{d}\tUSER{(x >> 24) % 2000:04d}\tF:\\APPS\\P{(x >> 32) % 200:03d}  \r\n")
        if len(out) == 100000:
            f.write("".join(out)); out = []
    f.write("".join(out))
with open(f"{root}/sys/LICENCES.TSV", "w") as f:
    for a in range(0, 200, 2):
        f.write(f"Program {a}\t{3 + a % 7}\n")
PY
cd "$dir/sys/ADMIN"
export NET_CFG="$dir/NET.CFG" TZ=UTC0
log='SERVER1\SYS:LOGS\USAGE.LOG'
lic='F:\LICENCES.TSV'
cat "$dir/sys/LOGS/USAGE.LOG" >/dev/null
echo "log: $(stat -c %s "$dir/sys/LOGS/USAGE.LOG") bytes, $records records"
if [ -n "$base" ]; then
  for by in "" day; do
    "$base/bin/meridox" report capacity ${by:+--by $by} --licences "$lic" --log "$log" >"$dir/base.tsv"
    "$build/bin/meridox" report capacity ${by:+--by $by} --licences "$lic" --log "$log" >"$dir/new.tsv"
    cmp -s "$dir/base.tsv" "$dir/new.tsv" || { echo "capacity ${by:+--by $by}: the builds' tables differ"; exit 1; }
  done
  echo "capacity and capacity --by day: the same bytes from both builds"
fi
# seconds CPUS COMMAND...: the command's wall time on those processors.
t() {
  local on=$1 s e
  shift
  s=$(date +%s.%N)
  if [ "$on" = all ]; then "$@" >/dev/null; else taskset -c "$on" "$@" >/dev/null; fi
  e=$(date +%s.%N)
  echo "$e - $s" | bc
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
declare -A times
for on in $cpus; do
  for ((i = 0; i < runs; i++)); do
    for who in ${base:+base} new; do
      bin=$build/bin/meridox
      [ "$who" = base ] && bin=$base/bin/meridox
      times[$on.$who.cap]+="$(t "$on" "$bin" report capacity --by day --licences "$lic" --log "$log") "
      times[$on.$who.html]+="$(t "$on" "$bin" report html --out "$dir/$who.html" --licences "$lic" --log "$log") "
    done
  done
  for who in ${base:+base} new; do
    cap=$(echo "${times[$on.$who.cap]}" | tr ' ' '\n' | grep . | median)
    html=$(echo "${times[$on.$who.html]}" | tr ' ' '\n' | grep . | median)
    echo "processors $on, $who: capacity --by day $cap s, html $html s ($(echo "scale=2; $html / $cap" | bc)x)"
  done
done
echo "page: $(stat -c %s "$dir/new.html") bytes"
[ -n "$base" ] && echo "base page: $(stat -c %s "$dir/base.html") bytes"
exit 0
