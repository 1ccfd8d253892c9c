#!/usr/bin/env bash
# Runs every fuzz target for a long time, one after the other, each on its
# own growing corpus in build/fuzz/long/<target> (started from fuzz/corpus),
# and sums up executions and findings per target.
#   fuzz/long.sh [seconds per target, default 300] [target ...]
# Crash inputs land in build/fuzz/long/artifacts/<target>/; minimise one with
#   build/fuzz/fuzz/<target> -minimize_crash=1 -runs=100000 -exact_artifact_path=min CRASH
# and keep it in fuzz/corpus/<dir>/ as regress-<what>.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
secs=${1:-300}
shift || true
bash fuzz/build.sh || exit 1
bin=build/fuzz/fuzz
if [ $# -gt 0 ]; then targets=("$@"); else
  mapfile -t targets < <(find "$bin" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x -printf '%f\n' | sort)
fi
mkdir -p build/fuzz/long/tmp
export TMPDIR=$root/build/fuzz/long/tmp   # scratch drives of the file stand-in
status=0
summary=()
for t in "${targets[@]}"; do
  corpus=build/fuzz/long/$t
  artifacts=build/fuzz/long/artifacts/$t
  log=build/fuzz/long/$t.log
  mkdir -p "$corpus" "$artifacts"
  echo "== $t: ${secs}s"
  "$bin/$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" "fuzz/corpus/${t#fuzz_}" >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  found=$(find "$artifacts" -type f | wc -l)
  line="$t: ${runs:-?} executions (${rate:-?}/s), corpus $(find "$corpus" -type f | wc -l) inputs, exit $rc, artifacts $found"
  echo "$line"
  summary+=("$line")
  if [ $rc -ne 0 ]; then status=1; grep -m3 -E 'ERROR|check failed|SUMMARY' "$log"; fi
done
echo "== summary"
printf '%s\n' "${summary[@]}"
exit $status
