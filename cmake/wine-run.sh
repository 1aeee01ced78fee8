#!/usr/bin/env bash
# Runs a Windows program under Wine, headless, in a prefix of the build's own.
# The prefix is made once; a lock keeps parallel tests from making it twice.
set -eu
program=$1
shift
build_dir=$(cd "$(dirname "$program")/.." && pwd)
export WINEPREFIX="${CLP_WINEPREFIX:-$build_dir/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
# Wine reads the arguments, file names included, in the locale's encoding: make it UTF-8.
[ "$(locale charmap 2>/dev/null)" = UTF-8 ] || export LC_ALL=C.UTF-8
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    [ -f "$WINEPREFIX/system.reg" ] || { wineboot --init >/dev/null 2>&1; wineserver -w; }
  ) 9>"$WINEPREFIX.lock"
fi
# The server's helper processes, when a program's start brings them up, hold its standard
# streams open until they end, seconds after it: bring them up apart from those streams.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
exec wine "$program" "$@"
