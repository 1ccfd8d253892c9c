#!/usr/bin/env bash
# The one test command: installs what is missing, builds both ways, runs every test.
#   host  : native build with AddressSanitizer and UndefinedBehaviorSanitizer
#   win32 : the real i686 build; its tests run under 32-bit Wine on a private Xvfb screen
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc)

bash scripts/setup.sh

echo "== host build (ASan+UBSan)"
cmake --preset host >/dev/null
cmake --build build/host -j "$jobs"

echo "== win32 build"
cmake --preset win32 >/dev/null
cmake --build build/win32 -j "$jobs"

echo "== distribution (dist/: the launcher without payload, ovpack for Linux and Windows)"
bash scripts/dist.sh
# The ovpack build test takes its tools and stub from there, as a release engineer would.
export OV_DIST_DIR="$root/dist"

echo "== fuzz build (clang, libFuzzer, ASan+UBSan); its tests are short fuzz runs"
bash fuzz/build.sh

# shellcheck source=scripts/xvfb.sh
. scripts/xvfb.sh
xvfb_start
trap 'WINEPREFIX="$root/build/win32/wineprefix" wineserver -k 2>/dev/null || true; xvfb_stop' EXIT

status=0
declare -A passed failed skipped
for b in host win32 fuzz; do
  echo "== tests: $b"
  log="build/$b/ctest.log"
  if ( cd "build/$b" && ctest --output-on-failure --timeout 900 -j "$jobs" ) 2>&1 | tee "$log"; then :; else status=1; fi
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of' "$log" | tail -n1 || true)
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  nfail=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$line")
  [ -n "$total" ] || { total=0; nfail=1; status=1; }
  # CTest counts a skipped test as not failed; it did not pass either.
  nskip=$(grep -cE '^ *[0-9]+ - .* \(Skipped\)$' "$log" || true)
  passed[$b]=$((total - nfail - nskip)); failed[$b]=$nfail; skipped[$b]=$nskip
done

# The end-to-end scenarios (tests/e2e) are win32 tests named e2e_*; counted there, and shown apart.
e2e=$(grep -E 'Test +#[0-9]+: e2e_' build/win32/ctest.log || true)
e2e_total=$(grep -c . <<<"$e2e" || true); e2e_pass=$(grep -c ' Passed ' <<<"$e2e" || true)
e2e_skip=$(grep -c 'Skipped' <<<"$e2e" || true)
echo "host: ${passed[host]} passed, ${failed[host]} failed"
echo "win32 (Wine): ${passed[win32]} passed, ${failed[win32]} failed, ${skipped[win32]} skipped"
echo "  of them end-to-end: $e2e_pass passed, $((e2e_total - e2e_pass - e2e_skip)) failed, $e2e_skip skipped"
echo "fuzz: ${passed[fuzz]} passed, ${failed[fuzz]} failed"
echo "$((passed[host] + passed[win32] + passed[fuzz])) passed, $((failed[host] + failed[win32] + failed[fuzz])) failed, $((skipped[host] + skipped[win32] + skipped[fuzz])) skipped"
exit $status
