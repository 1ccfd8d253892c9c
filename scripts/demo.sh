#!/usr/bin/env bash
# The main job: builds the launcher (win32) with its payload and runs one whole
# cycle under Wine on a private screen: the launcher, the setup runner it hands
# over to, and the clean-up script. It saves a screenshot of the splash to
# build/demo/splash.png and tells what happened (tests/e2e/demo.py).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc)"
# shellcheck source=scripts/xvfb.sh
. scripts/xvfb.sh
xvfb_start
trap 'xvfb_stop' EXIT
python3 tests/e2e/demo.py --build-dir build/win32 --out build/demo
