#!/usr/bin/env bash
# html_bench.sh BUILD_DIR [records] : the html page of a year of 200
# applications (a run ending every three seconds, up to two hours long)
# against report capacity --by day on the same log: seconds and page size.
set -euo pipefail
build=$(cd "$1" && pwd)
records=${2:-10512000}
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
cat "$dir/sys/LOGS/USAGE.LOG" >/dev/null
t() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); echo "$e - $s" | bc; }
echo "log: $(stat -c %s "$dir/sys/LOGS/USAGE.LOG") bytes, $records records"
echo "capacity --by day: $(t "$build/bin/meridox" report capacity --by day --licences 'F:\LICENCES.TSV' --log "$log") s"
echo "html:              $(t "$build/bin/meridox" report html --out "$dir/page.html" --licences 'F:\LICENCES.TSV' --log "$log") s"
echo "page: $(stat -c %s "$dir/page.html") bytes"
