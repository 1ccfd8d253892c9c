#!/usr/bin/env bash
# `ovpack build` under Wine (build_test.py), on a private Xvfb screen when
# there is no DISPLAY.   run_build_test.sh --build-dir build/win32 [-v] [PART...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../../.." && pwd)
if [ -z "${DISPLAY:-}" ]; then
  # shellcheck source=scripts/xvfb.sh
  . "$root/scripts/xvfb.sh"
  xvfb_start
  trap 'xvfb_stop' EXIT
fi
set +e
# scripts/test.sh makes the distribution first and names it in OV_DIST_DIR.
dist=()
if [ -n "${OV_DIST_DIR:-}" ]; then dist=(--dist "$OV_DIST_DIR"); fi
python3 "$here/build_test.py" "${dist[@]}" "$@"
