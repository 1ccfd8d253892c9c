#!/usr/bin/env bash
# Builds the fuzz targets (build/fuzz) and runs each one briefly as a CTest
# test: its corpus is replayed (starting inputs and kept regression inputs), then it
# fuzzes for a few seconds. scripts/test.sh runs the same tests.
#   fuzz/smoke.sh [seconds per target]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash fuzz/build.sh
[ -n "${1:-}" ] && export OV_FUZZ_SECONDS=$1
cd build/fuzz
ctest --output-on-failure -j "${OV_JOBS:-$(nproc)}"
