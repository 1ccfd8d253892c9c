#!/usr/bin/env bash
# Configures and builds the fuzz build (build/fuzz): host, clang, libFuzzer,
# AddressSanitizer + UndefinedBehaviorSanitizer, no unit tests.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOV_SANITIZE=ON -DOV_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build/fuzz -j "${OV_JOBS:-$(nproc)}"
