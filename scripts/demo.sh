#!/usr/bin/env bash
# The main job: builds the launcher (win32) and runs it under Wine on a private screen.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake -S . -B build/win32 -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
cmake --build build/win32 -j "$(nproc)"
. scripts/xvfb.sh
xvfb_start
trap 'xvfb_stop' EXIT
set +e
cmake/wine-run.sh build/win32/OrvaneSetup.exe
rc=$?
echo "OrvaneSetup.exe exited with $rc"
exit $rc
