#!/usr/bin/env bash
# A/B timing of two builds of the launcher (or any two Windows programs) under
# the benchmark's Wine set-up, for before/after figures of a change: the two
# alternate in rounds, so that a change of load on the machine hits both.
#
#   bash bench/compare.sh A.exe B.exe [ROUNDS [RUNS_PER_ROUND]]
#
# Prints the pooled median, min and mean user+sys time of each and B/A.
# Run bench/run.sh once first (it makes the prefix).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
a=$(realpath "$1"); b=$(realpath "$2")
rounds=${3:-6}; per=${4:-5}
B=build/bench
O=$B/out
R=$(mktemp -d)
mkdir -p "$O"
. bench/wine-env.sh
for ((r = 1; r <= rounds; r++)); do
  hyperfine -N --warmup 1 --runs "$per" --prepare "$prepare" --export-json "$R/$r.json" \
            -n A "$wine $a" -n B "$wine $b" >/dev/null 2>&1
done
python3 - "$R" <<'PY'
import glob, json, statistics, sys
t, cpu = {}, {}
for p in glob.glob(sys.argv[1] + "/*.json"):
    for r in json.load(open(p))["results"]:
        t.setdefault(r["command"], []).extend(x * 1000 for x in r["times"])
        cpu.setdefault(r["command"], []).append((r["user"] + r["system"]) * 1000)
for k in ("A", "B"):
    print("%s: median %.1f ms, min %.1f ms, mean user+sys %.1f ms, %d runs"
          % (k, statistics.median(t[k]), min(t[k]), statistics.mean(cpu[k]), len(t[k])))
print("B/A: median %.3f, min %.3f, user+sys %.3f" % (statistics.median(t["B"]) / statistics.median(t["A"]),
      min(t["B"]) / min(t["A"]), statistics.mean(cpu["B"]) / statistics.mean(cpu["A"])))
PY
rm -rf "$R"
