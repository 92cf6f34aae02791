#!/usr/bin/env bash
# make-demo.sh BUILD_DIR DEMO_DIR: lays out a demo network in DEMO_DIR,
# rebuilt from scratch each time.
#   DEMO_DIR/NET.CFG           the workstation: SERVER1 (SYS on F:), C:, LPT1
#   DEMO_DIR/demo.env          NET_CFG and COMSPEC for the programs
#   F:\APPS\WP.EXE             the wrapper, standing in for the application
#   F:\APPS\WP.@@@             the "real" application (a host script)
#   F:\APPS\WP.GSS             its metering spec file, logging on
#   F:\METER\KAVO.EXE          the console's copy of the wrapper
#   F:\METER\MERIDOX.CFG       the console's configuration
#   F:\LOGS\                   the usage log's directory
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR DEMO_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
for prog in kavo command; do
  if [ ! -x "$build/bin/$prog" ]; then
    echo "$build/bin/$prog is missing: build first" >&2
    exit 1
  fi
done

case "$2" in
  "" | / | . | ..) echo "refusing to rebuild '$2'" >&2; exit 2 ;;
esac
rm -rf "$2"
mkdir -p "$2"
demo=$(cd "$2" && pwd)
sys=$demo/server1/sys
mkdir -p "$sys/APPS" "$sys/METER" "$sys/LOGS" "$demo/local"

cat > "$demo/NET.CFG" <<END
# Demo workstation
SERVER SERVER1 3.12 LOGIN ADMIN
VOLUME SERVER1\\SYS: $sys
MAP F: SERVER1\\SYS:
MAP C: $demo/local
PRINTER LPT1 $demo/lpt1.txt
END

cat > "$demo/demo.env" <<END
export NET_CFG='$demo/NET.CFG'
export COMSPEC='$build/bin/command'
END

# DOS text files end their lines in CR LF.
dosLines() { printf '%s\r\n' "$@"; }

# The wrapped application.
install -m 755 "$build/bin/kavo" "$sys/APPS/WP.EXE"
cat > "$sys/APPS/WP.@@@" <<'END'
#!/bin/sh
# Stands in for the real word processor.
echo "WP: editing ${*:-a new document}"
END
chmod 755 "$sys/APPS/WP.@@@"
dosLines "[MESSAGES]" \
         "START Starting the word processor..." \
         "[GENERAL]" \
         "OS DOS" \
         "VERSION 5.1" \
         "DESCRIPTION Word Processor" \
         "LOGFILE USAGE.LOG" \
         'LOGPATH SERVER1\SYS:LOGS\' \
         "NAME WP.EXE" \
         "" > "$sys/APPS/WP.GSS"

# The console's directory.
install -m 755 "$build/bin/kavo" "$sys/METER/KAVO.EXE"
dosLines "LOGFILE USAGE.LOG" \
         'SERVER1\SYS:LOGS\' > "$sys/METER/MERIDOX.CFG"

echo "demo network ready in $demo"
