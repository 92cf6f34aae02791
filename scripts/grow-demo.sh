#!/usr/bin/env bash
# grow-demo.sh BUILD_DIR DEMO_DIR [SEED]
# Grows the base demo network in DEMO_DIR to its full form: a second server
# SERVER2 with volume APPS on G:, MERIDOX.CFG in F:\METER naming the logs of
# both volumes, the licences owned in F:\METER\LICENCES.TSV, wrapped demo applications on both volumes (one of them a
# batch application), applications in F:\TOOLS not wrapped yet, months of
# usage history from a dozen users with a few spill files waiting, and LPT1
# printing into DEMO_DIR/LPT1.TXT.
# Running it again changes nothing that is already there.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD_DIR DEMO_DIR [SEED]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
mkdir -p "$2"
demo=$(cd "$2" && pwd)
seed=${3:-1994}
kavo=$build/bin/kavo
demolog=$build/bin/demolog
for prog in "$kavo" "$demolog"; do
  [ -x "$prog" ] || { echo "$0: $prog is missing; build first" >&2; exit 1; }
done

netcfg=$demo/NET.CFG
export NET_CFG=$netcfg

# The workstation file: keep what the base demo wrote, add what is missing.
has_line() { grep -qiE "$1" "$netcfg" 2>/dev/null; }
add_line() { printf '%s\n' "$1" >>"$netcfg"; }

# ensure KEYWORD NAME LINE: adds LINE unless a line already starts with
# KEYWORD and NAME (NAME an extended regular expression).
ensure() { has_line "^[[:space:]]*$1[[:space:]]+$2" || add_line "$3"; }

ensure SERVER 'SERVER1[[:space:]]' "SERVER SERVER1 3.12 LOGIN ADMIN"
ensure VOLUME 'SERVER1\\SYS:' "VOLUME SERVER1\\SYS: $demo/server1/sys"
sys=$(awk 'toupper($1) == "VOLUME" && toupper($2) == "SERVER1\\SYS:" { print $3; exit }' "$netcfg")
ensure MAP 'F:' "MAP F: SERVER1\\SYS:"
# The administrator logs in to both servers under one name.
login=$(awk 'toupper($1) == "SERVER" && toupper($2) == "SERVER1" && toupper($4) == "LOGIN" { print $5; exit }' "$netcfg")
ensure SERVER 'SERVER2[[:space:]]' "SERVER SERVER2 4.10${login:+ LOGIN $login}"
ensure VOLUME 'SERVER2\\APPS:' "VOLUME SERVER2\\APPS: $demo/server2/apps"
apps=$(awk 'toupper($1) == "VOLUME" && toupper($2) == "SERVER2\\APPS:" { print $3; exit }' "$netcfg")
ensure MAP 'G:' "MAP G: SERVER2\\APPS:"
ensure PRINTER 'LPT1[[:space:]]' "PRINTER LPT1 $demo/LPT1.TXT"
mkdir -p "$sys/METER" "$sys/LOGS" "$sys/APPS" "$apps/LOGS" "$apps/ACCT" "$apps/CAD"

# DOS text: every line ends in CR LF.
dos_text() { sed 's/$/\r/' >"$1"; }

# The console's configuration, in the directory it is started from.
if [ ! -e "$sys/METER/MERIDOX.CFG" ]; then
  dos_text "$sys/METER/MERIDOX.CFG" <<'EOF'
LOGFILE USAGE.LOG
SERVER1\SYS:LOGS\
SERVER2\APPS:LOGS\
EOF
fi
# A base demo's MERIDOX.CFG names SERVER1 alone: add the second volume.
if ! tr -d '\r' <"$sys/METER/MERIDOX.CFG" | grep -qix 'SERVER2\\APPS:LOGS\\'; then
  printf 'SERVER2\\APPS:LOGS\\\r\n' >>"$sys/METER/MERIDOX.CFG"
fi
# The wrap installer copies the wrapper from the console's directory.
[ -e "$sys/METER/KAVO.EXE" ] || install -m 0755 "$kavo" "$sys/METER/KAVO.EXE"

attrib() { "$demolog" attrib "$@"; }

# spec_file HOSTFILE OS VERSION DESCRIPTION LOGPATH NAME [START]
spec_file() {
  {
    echo "[MESSAGES]"
    [ -n "${7:-}" ] && echo "START $7"
    echo "[GENERAL]"
    echo "OS $2"
    [ -n "$3" ] && echo "VERSION $3"
    echo "DESCRIPTION $4"
    echo "LOGFILE USAGE.LOG"
    echo "LOGPATH $5"
    echo "NAME $6"
    echo ""
  } | dos_text "$1"
}

# The real program behind a wrapper: a host script that shows it ran.
real_program() {
  cat >"$1" <<EOF
#!/bin/sh
echo "$2"
echo "Arguments: \$*"
if [ -t 0 ]; then printf 'Press Enter to quit. '; read _; fi
exit 0
EOF
  chmod 0755 "$1"
}

# wrap_app HOSTDIR DOSDIR NAME VERSION DESCRIPTION LOGPATH [START]
wrap_app() {
  local dir=$1 dosdir=$2 name=$3
  [ -e "$dir/$name.GSS" ] && return 0
  spec_file "$dir/$name.GSS" DOS "$4" "$5" "$6" "$name.EXE" "${7:-}"
  real_program "$dir/$name.@@@" "$5${4:+ v$4} (demo)"
  install -m 0755 "$kavo" "$dir/$name.EXE"
  attrib 83 "$dosdir\\$name.GSS" "$dosdir\\$name.@@@"
  attrib 81 "$dosdir\\$name.EXE"
}

# wrap_batch HOSTDIR DOSDIR NAME VERSION DESCRIPTION LOGPATH
wrap_batch() {
  local dir=$1 dosdir=$2 name=$3
  [ -e "$dir/$name.GSS" ] && return 0
  spec_file "$dir/$name.GSS" BAT "$4" "$5" "$6" "${name}1.BAT"
  dos_text "$dir/${name}1.BAT" <<EOF
@echo $5 (demo)
@echo Report for %1 %2
EOF
  printf '@%s.EXE %%1 %%2 %%3 %%4 %%5 %%6 %%7 %%8 %%9\r\n' "$name" >"$dir/$name.BAT"
  install -m 0755 "$kavo" "$dir/$name.EXE"
  attrib 83 "$dosdir\\$name.GSS" "$dosdir\\${name}1.BAT" "$dosdir\\$name.EXE"
  attrib 81 "$dosdir\\$name.BAT"
}

syslog='SERVER1\SYS:LOGS\'
appslog='SERVER2\APPS:LOGS\'
wrap_app "$sys/APPS" 'F:\APPS' WP 5.1 "Word Processor" "$syslog"
wrap_app "$sys/APPS" 'F:\APPS' CALC 3.0 "Spreadsheet" "$syslog"
wrap_app "$sys/APPS" 'F:\APPS' MAIL 2.2 "Electronic Mail" "$syslog" "Checking your mailbox..."
wrap_app "$sys/APPS" 'F:\APPS' DRAW 1.4 "Drawing Program" "$syslog"
wrap_app "$sys/APPS" 'F:\APPS' PACK "" "File Packer" "$syslog"
wrap_batch "$sys/APPS" 'F:\APPS' REPORTS 1.0 "Monthly Reports" "$syslog"
wrap_app "$apps/ACCT" 'G:\ACCT' LEDGER 2.0 "Accounting Ledger" "$appslog"
wrap_app "$apps/ACCT" 'G:\ACCT' PAYROLL 3.1 "Payroll" "$appslog"
wrap_app "$apps/CAD" 'G:\CAD' PLAN 4.0 "Floor Planner" "$appslog"
# Metered, and never run: meridox report unused finds it.
wrap_app "$apps/CAD" 'G:\CAD' VIEWER 1.2 "Plan Viewer" "$appslog"

# Applications not wrapped yet, for the whole cycle from the console: a
# DOS program, a COM program and a batch application with the program it
# calls. Each is skipped once it is there or has been wrapped.
# unwrapped HOSTDIR NAME EXT DESCRIPTION
unwrapped() {
  [ -e "$1/$2.$3" ] || [ -e "$1/$2.@@@" ] || real_program "$1/$2.$3" "$4 (demo)"
}
mkdir -p "$sys/TOOLS"
unwrapped "$sys/TOOLS" NOTES EXE "Notes Editor"
unwrapped "$sys/TOOLS" CLOCK COM "Desk Clock"
unwrapped "$sys/TOOLS" ARCHIVE EXE "File Archiver"
if [ ! -e "$sys/TOOLS/BACKUP.BAT" ]; then
  dos_text "$sys/TOOLS/BACKUP.BAT" <<'EOF'
@echo Backing up %1
@ARCHIVE %1
EOF
fi

# Four months of history up to today; weight and typical minutes per program.
"$demolog" log --out "$sys/LOGS/USAGE.LOG" --seed "$seed" --days 120 --users 12 --spills 3 \
  'F:\APPS\WP,6,45' 'F:\APPS\CALC,4,30' 'F:\APPS\MAIL,8,12' 'F:\APPS\DRAW,1.5,50' \
  'F:\APPS\PACK,1,1.5' 'F:\APPS\REPORTS,0.7,8'
"$demolog" log --out "$apps/LOGS/USAGE.LOG" --seed "$((seed + 1))" --days 120 --users 12 --spills 2 \
  'G:\ACCT\LEDGER,3,35' 'G:\ACCT\PAYROLL,0.8,60' 'G:\CAD\PLAN,1,90'

# The licences the site owns, for meridox report capacity --licences: too
# few of some (runs would have been refused), more than enough of others;
# the file packer and the monthly reports are not counted.
if [ ! -e "$sys/METER/LICENCES.TSV" ]; then
  printf '%s\t%s\r\n' '# KEY-OR-DESCRIPTION' 'COUNT' \
    'Word Processor v5.1' 4 'Electronic Mail v2.2' 3 'Spreadsheet v3.0' 12 'Drawing Program v1.4' 8 \
    'SERVER2\APPS:\ACCT\LEDGER' 4 'Payroll v3.1' 10 'Floor Planner v4.0' 15 >"$sys/METER/LICENCES.TSV"
fi

echo "Demo network ready in $demo."
echo "Start the console with: cd $sys/METER && NET_CFG=$netcfg $build/bin/meridox"
