#!/usr/bin/env bash
# Runs a command on a private Xvfb screen (scripts/xvfb.sh), so that a test
# that shows windows, reads the screen or answers message boxes can run beside
# the others, each on its own screen.
#   own-display.sh [--prefix WINEPREFIX] COMMAND [ARGS...]
# With --prefix, that prefix's Wine session is ended before its screen goes.
# The exit code is the command's.
set -u
prefix=""
if [ "${1:-}" = --prefix ]; then prefix=$2; shift 2; fi
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
unset DISPLAY OV_KEEP_DISPLAY
# shellcheck source=scripts/xvfb.sh
. "$root/scripts/xvfb.sh"
xvfb_start
"$@"
rc=$?
[ -z "$prefix" ] || WINEPREFIX="$prefix" wineserver -k 2>/dev/null
xvfb_stop
exit $rc
