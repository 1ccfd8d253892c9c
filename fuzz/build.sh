#!/usr/bin/env bash
# Configures and builds the fuzz build (build/fuzz): host, clang, libFuzzer,
# AddressSanitizer + UndefinedBehaviorSanitizer, no unit tests.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
# The settings are the "fuzz" preset's (CMakePresets.json), kept in one place.
cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "${OV_JOBS:-$(nproc)}"
