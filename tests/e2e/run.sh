#!/usr/bin/env bash
# End-to-end scenarios of the built launcher under Wine (tests/e2e/README.md).
#   bash tests/e2e/run.sh [--build-dir build/win32] [-v] [SCENARIO...]
# Needs the win32 build (OrvaneSetup.exe and tests/e2e/e2e_helper.exe in it) and
# root for the small file systems of the free-space scenarios. Starts its own
# Xvfb screen when there is no DISPLAY. Ends with "e2e: N passed, N failed".
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ -z "${DISPLAY:-}" ]; then
  # shellcheck source=scripts/xvfb.sh
  . "$root/scripts/xvfb.sh"
  xvfb_start
  trap 'xvfb_stop' EXIT
fi
set +e
python3 "$here/e2e.py" "$@"
exit $?
