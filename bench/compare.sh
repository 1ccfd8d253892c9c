#!/usr/bin/env bash
# A/B timing of builds of the launcher (or any Windows programs) under the
# benchmark's Wine set-up, for before/after figures of a change: the programs
# alternate in rounds, so that a change of load on the machine hits all alike.
#
#   bash bench/compare.sh A.exe B.exe [ROUNDS [RUNS_PER_ROUND]]
#   BENCH_ALSO='nsis|build/bench/out/nsis-x1.exe /S /D=C:\bench\nsis' bash bench/compare.sh A.exe B.exe
#
# Prints the pooled median, min and mean user+sys time of each and B/A (and,
# for each program named in BENCH_ALSO, "name|program arguments" entries
# separated by newlines, its figures and A/it and B/it).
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
extra=()
while IFS='|' read -r name cmd; do
  [ -n "$name" ] || continue
  extra+=(-n "$name" "$wine $cmd")
done <<<"${BENCH_ALSO:-}"
for ((r = 1; r <= rounds; r++)); do
  hyperfine -N --warmup 1 --runs "$per" --prepare "$prepare" --export-json "$R/$r.json" \
            -n A "$wine $a" -n B "$wine $b" "${extra[@]}" >/dev/null 2>&1
done
python3 - "$R" <<'PY'
import glob, json, statistics, sys
t, cpu, order = {}, {}, []
for p in sorted(glob.glob(sys.argv[1] + "/*.json")):
    for r in json.load(open(p))["results"]:
        if r["command"] not in t:
            order.append(r["command"])
        t.setdefault(r["command"], []).extend(x * 1000 for x in r["times"])
        cpu.setdefault(r["command"], []).append((r["user"] + r["system"]) * 1000)
def fig(k):
    return statistics.median(t[k]), min(t[k]), statistics.mean(cpu[k])
for k in order:
    m, lo, c = fig(k)
    print("%s: median %.1f ms, min %.1f ms, mean user+sys %.1f ms, %d runs" % (k, m, lo, c, len(t[k])))
def ratio(x, y):
    (mx, lx, cx), (my, ly, cy) = fig(x), fig(y)
    print("%s/%s: median %.3f, min %.3f, user+sys %.3f" % (x, y, mx / my, lx / ly, cx / cy))
ratio("B", "A")
for k in order:
    if k not in ("A", "B"):
        ratio("A", k)
        ratio("B", k)
PY
rm -rf "$R"
