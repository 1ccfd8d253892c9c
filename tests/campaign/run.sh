#!/usr/bin/env bash
# Reliability campaign of the built launcher under Wine (tests/campaign/README.md).
#   bash tests/campaign/run.sh [--build-dir build/win32] [--out DIR] [--prefix DIR] [corruption] [faults] [handover]
# Without --out the results go to build/win32/tests/campaign/run, and a run of
# all parts writes its table to tests/campaign/RESULTS.md. Needs the win32
# build, and root for the mounts of the fault cases. Starts its own Xvfb
# screen when there is no DISPLAY.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build="$root/build/win32"
out=""
prefix=()
parts=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build=$(cd "$2" && pwd); shift 2 ;;
    --out) out=$2; shift 2 ;;
    --prefix) prefix=(--prefix "$2"); shift 2 ;;
    *) parts+=("$1"); shift ;;
  esac
done
results=()
if [ -z "$out" ]; then
  out="$build/tests/campaign/run"
  # The committed table is the whole campaign's.
  [ ${#parts[@]} -eq 0 ] && results=(--results "$here/RESULTS.md")
fi
if [ -z "${DISPLAY:-}" ]; then
  # shellcheck source=scripts/xvfb.sh
  . "$root/scripts/xvfb.sh"
  xvfb_start
  trap 'xvfb_stop' EXIT
fi
set +e
python3 "$here/campaign.py" --build-dir "$build" --out "$out" "${results[@]}" "${prefix[@]}" "${parts[@]}"
