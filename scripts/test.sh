#!/usr/bin/env bash
# The one test command: installs what is missing, builds both ways, runs every test.
#   host  : native build with AddressSanitizer and UndefinedBehaviorSanitizer
#   win32 : the real i686 build; its tests run under 32-bit Wine on Xvfb screens
#   fuzz  : clang and libFuzzer over the host build; its tests are short fuzz runs
# The win32 tests take longest and mostly wait on Wine, so they start as soon as
# their build is done and run in the background (each test that shows windows
# or stops its Wine session has a prefix and a screen of its own, so several
# run at once), while the host and fuzz builds and their tests use the
# processors meanwhile. The end-to-end scenarios come last, four at a time but
# with nothing compiled beside them: they time what a user sees (a close while
# unpacking, message boxes), and busy processors change those timings.
# Every build uses its preset (CMakePresets.json).
# OV_WIN32_TEST_JOBS: how many win32 tests run at once (default 4).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc)
win32_jobs=${OV_WIN32_TEST_JOBS:-4}

bash scripts/setup.sh

echo "== win32 build"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"

echo "== distribution (dist/: the launcher without payload, ovpack for Linux and Windows)"
bash scripts/dist.sh
# The ovpack build test takes its tools and stub from there, as a release engineer would.
export OV_DIST_DIR="$root/dist"

# shellcheck source=scripts/xvfb.sh
. scripts/xvfb.sh
xvfb_start
win32_pid=""
# shellcheck disable=SC2317  # called by the trap
finish() {
  if [ -n "$win32_pid" ]; then kill -- "-$win32_pid" 2>/dev/null || true; fi
  WINEPREFIX="$root/build/win32/wineprefix" wineserver -k 2>/dev/null || true
  xvfb_stop
}
trap finish EXIT

# tests BUILD JOBS [LOG [CTEST OPTIONS...]]: the build's tests, their output
# in LOG (build/BUILD/ctest.log).
tests() {
  local b=$1 j=$2 log=${3:-build/$1/ctest.log}
  shift 2; shift $(( $# > 0 ? 1 : 0 ))
  ctest --preset "$b" --timeout 900 -j "$j" "$@" >"$log" 2>&1
}

echo "== tests: win32 but end to end (started; under Wine, $win32_jobs at a time; the output follows when they end)"
set -m   # a process group of their own, so that an interrupted run ends them all
tests win32 "$win32_jobs" build/win32/ctest.log -LE '^e2e$' &
win32_pid=$!
set +m

status=0
echo "== host build (ASan+UBSan)"
cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs"
echo "== tests: host"
if tests host "$jobs"; then :; else status=1; fi
cat build/host/ctest.log

echo "== fuzz build (clang, libFuzzer, ASan+UBSan); its tests are short fuzz runs"
bash fuzz/build.sh
echo "== tests: fuzz"
if tests fuzz "$jobs"; then :; else status=1; fi
cat build/fuzz/ctest.log

if wait "$win32_pid"; then :; else status=1; fi
win32_pid=""
echo "== tests: win32"
cat build/win32/ctest.log

echo "== tests: win32 end to end"
if tests win32 "$win32_jobs" build/win32/ctest-e2e.log -L '^e2e$'; then :; else status=1; fi
cat build/win32/ctest-e2e.log

declare -A passed failed skipped
for b in host win32 fuzz; do
  passed[$b]=0; failed[$b]=0; skipped[$b]=0
  logs=("build/$b/ctest.log")
  [ "$b" != win32 ] || logs+=(build/win32/ctest-e2e.log)
  for log in "${logs[@]}"; do
    line=$(grep -E 'tests passed, [0-9]+ tests? failed out of' "$log" | tail -n1 || true)
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    nfail=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$line")
    [ -n "$total" ] || { total=0; nfail=1; status=1; }
    # CTest counts a skipped test as not failed; it did not pass either.
    nskip=$(grep -cE '^ *[0-9]+ - .* \(Skipped\)$' "$log" || true)
    passed[$b]=$((passed[$b] + total - nfail - nskip))
    failed[$b]=$((failed[$b] + nfail)); skipped[$b]=$((skipped[$b] + nskip))
  done
done

# The end-to-end scenarios (tests/e2e) are win32 tests named e2e_*; counted there, and shown apart.
e2e=$(grep -E 'Test +#[0-9]+: e2e_' build/win32/ctest-e2e.log || true)
e2e_total=$(grep -c . <<<"$e2e" || true); e2e_pass=$(grep -c ' Passed ' <<<"$e2e" || true)
e2e_skip=$(grep -c 'Skipped' <<<"$e2e" || true)
echo "host: ${passed[host]} passed, ${failed[host]} failed"
echo "win32 (Wine): ${passed[win32]} passed, ${failed[win32]} failed, ${skipped[win32]} skipped"
echo "  of them end-to-end: $e2e_pass passed, $((e2e_total - e2e_pass - e2e_skip)) failed, $e2e_skip skipped"
echo "fuzz: ${passed[fuzz]} passed, ${failed[fuzz]} failed"
echo "$((passed[host] + passed[win32] + passed[fuzz])) passed, $((failed[host] + failed[win32] + failed[fuzz])) failed, $((skipped[host] + skipped[win32] + skipped[fuzz])) skipped"
exit $status
