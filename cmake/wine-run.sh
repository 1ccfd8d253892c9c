#!/usr/bin/env bash
# Runs a Windows program under 32-bit Wine in a private prefix, made on first use.
# OV_WINEPREFIX: the prefix (default: a "wineprefix" folder beside the program's build tree).
# OV_WINEDLLOVERRIDES: more DLL overrides for this run (WINEDLLOVERRIDES syntax).
# The exit code is the program's.
set -u
exe=$1; shift
d=$(cd "$(dirname "$exe")" && pwd)
while [ "$d" != / ] && [ ! -f "$d/CMakeCache.txt" ]; do d=$(dirname "$d"); done
[ "$d" = / ] && d=$(cd "$(dirname "$exe")" && pwd)
OV_WINEPREFIX=${OV_WINEPREFIX:-$d/wineprefix}
export WINEPREFIX="$OV_WINEPREFIX" WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml=${OV_WINEDLLOVERRIDES:+;$OV_WINEDLLOVERRIDES}"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# Made as a copy of the build tree's template, which other tests copy too.
"$here/wine-prefix.sh" "$WINEPREFIX" "$d/wineprefix-template" || exit 125
exec wine "$exe" "$@"
