#!/usr/bin/env bash
# The benchmark: races the launcher (OrvaneSetup.exe with the reference
# payload) against two NSIS 3 installers of the same files (one that does the
# launcher's whole job: a window for the whole install, then the runner
# started and waited for; one silent) and against the floor
# (bench/floor.cpp), all under Wine in one prefix, and regenerates
# BENCHMARKS.md. Builds everything it needs in build/bench/. Not a test:
# nothing here fails on a figure.
#
#   bash bench/run.sh
#
# Environment: BENCH_RUNS (timed runs per program, default 20), BENCH_ROUNDS
# (the runs are split into this many hyperfine calls, which alternate the
# programs so that a change of load on the machine hits all of them; default
# 5), BENCH_WARMUP (warm-up runs per program and call, default 1),
# BENCH_MEM_RUNS (default 5),
# BENCH_PROFILE=0 skips the callgrind profile; the start-up breakdown and the
# fifty-fold payload have knobs of their own (bench/speed.sh).
# BENCH_EXTRA: more programs timed in the same rounds, "name|program
# arguments" entries separated by newlines (the program path relative to the
# repository root or absolute), reported beside ours with their ratios; e.g. a
# build of the launcher without a feature, to show what the feature costs.
# BENCH_QUICK=1: a quicker run with fewer samples (10 timed runs in 5 rounds,
# 3 memory runs, no profile, 5 + 2 traced start-ups, 1 fifty-fold run); any
# knob set explicitly still wins.
set -euo pipefail
if [ "${BENCH_QUICK:-0}" = 1 ]; then
  : "${BENCH_RUNS:=10}" "${BENCH_MEM_RUNS:=3}" "${BENCH_PROFILE:=0}"
  : "${BENCH_STARTUP_RUNS:=5}" "${BENCH_STARTUP_COLD:=2}" "${BENCH_X50_RUNS:=1}"
  export BENCH_STARTUP_RUNS BENCH_STARTUP_COLD BENCH_X50_RUNS
fi
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
SECONDS=0
runs=${BENCH_RUNS:-20}
warmup=${BENCH_WARMUP:-1}
rounds=${BENCH_ROUNDS:-5}
mem_runs=${BENCH_MEM_RUNS:-5}
profile=${BENCH_PROFILE:-1}
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

B=build/bench
W=$B/win32          # win32 build ("bench" preset): the launchers, bench_floor, bench_unpack.exe
H=$B/host           # host build without sanitizers ("bench-host" preset): bench_unpack for callgrind
P=$B/payload
O=$B/out
R=$B/results
log() { printf '== %s (at %d s)\n' "$*" "$SECONDS" >&2; }
# The measuring commands, exactly as run, for BENCHMARKS.md.
note() { printf '%s\n' "$*" >>"$R/commands"; }

bash scripts/setup.sh
mkdir -p "$B/tools" "$P" "$O" "$R"
rm -f "$R"/*

# ---------------------------------------------------------------- programs
log "small programs: runner, noop (win32), maxrss (host)"
i686-w64-mingw32-gcc -O2 -s -mwindows -Wall -Wextra -o "$B/tools/Zelvan.exe" bench/runner.c
i686-w64-mingw32-gcc -O2 -s -mwindows -Wall -Wextra -o "$O/noop.exe" bench/noop.c
cc -O2 -Wall -Wextra -o "$B/tools/maxrss" bench/maxrss.c

# The win32 build first makes the reference payload exactly as the product
# build does (its generator and its own Zelvan.exe and wait4pid.exe)...
log "win32 build: reference payload"
cmake --preset bench -DORVANE_ADD_STANDINS=OFF -DORVANE_NO_PAYLOAD=OFF -DORVANE_PAYLOAD_DIR= >/dev/null
cmake --build --preset bench -j "$jobs" --target ov_reference_payload >/dev/null

# ...from which the benchmark's payloads are made: x1 is the reference payload
# whose Zelvan.exe is our runner that exits at once (padded to the real
# runner's size with the real runner's bytes, so the same amount is unpacked);
# x10 holds every file ten times; minimal only our runner (the launcher's
# fixed cost); empty nothing (the launcher's size without payload; never run:
# without a runner to start, the launcher ends with a message box).
log "payloads"
python3 bench/payloads.py runner "$W/payload/reference" "$P/x1" --runner "$B/tools/Zelvan.exe"
python3 bench/payloads.py scale "$P/x1" "$P/x10" --times 10
# x50: the six unpacked archives fifty times over (what the launcher writes);
# the two it leaves packed as in x1, to keep the image and its build small.
python3 bench/payloads.py scale "$P/x1" "$P/x50" --times 50 --unpacked-only
python3 bench/payloads.py minimal "$P/minimal" --runner "$B/tools/Zelvan.exe"
python3 bench/payloads.py empty "$P/empty"

for v in x1 x10 x50 minimal empty; do
  log "win32 build: launcher with payload $v"
  # "empty" is the launcher without any archive: a payload without a runner does not configure.
  nopayload=OFF; [ "$v" = empty ] && nopayload=ON
  cmake --preset bench -DORVANE_PAYLOAD_DIR="$root/$P/$v" -DORVANE_NO_PAYLOAD=$nopayload >/dev/null 2>"$R/configure-$v.log"
  targets=(OrvaneSetup)
  [ "$v" = x1 ] && targets+=(bench_floor bench_unpack bench_unprivileged)
  [ "$v" = empty ] && targets+=(OrvaneSetupStub)
  cmake --build --preset bench -j "$jobs" --target "${targets[@]}" >/dev/null
  cp "$W/OrvaneSetup.exe" "$O/ours-$v.exe"
  # The size budget: the launcher without payload as `ovpack build` takes it.
  if [ "$v" = empty ]; then
    cp "$W/OrvaneSetup-stub.exe" "$O/ours-stub.exe"
    python3 bench/size_budget.py "$W/OrvaneSetup-stub.map" "$O/ours-stub.exe" >"$R/size-budget.md"
  fi
  if [ "$v" = x1 ]; then
    cp "$W/bench/bench_floor.exe" "$O/floor-x1.exe"
    cp "$W/bench/bench_unpack.exe" "$O/bench_unpack.exe"
    # The same launcher on the path of a run without rights (bench/CMakeLists.txt).
    cp "$W/bench/OrvaneSetup-unprivileged.exe" "$O/ours-unprivileged.exe"
    mkdir -p "$O/archives-x1"
    for a in BASE SETUPBASE SETUPPHOTO PHOTOEDITION OVIMAGE OVVERSION; do
      cp "$W/generated/archives/$a.ovarc" "$O/archives-x1/"
    done
  fi
done

log "NSIS installers of the same files: the same job, and silent"
n=$(python3 bench/payloads.py nsis "$P/x1" "$O/payload.nsi" --outfile "$root/$O/nsis-x1.exe")
makensis -V1 "$O/payload.nsi" >/dev/null
python3 bench/payloads.py nsis "$P/x1" "$O/payload-job.nsi" --outfile "$root/$O/nsis-job-x1.exe" --same-job >/dev/null
makensis -V1 "$O/payload-job.nsi" >/dev/null
printf '%s\n' "$n" >"$R/nsis-files"
printf 'Unicode true\nName "empty"\nOutFile "%s"\nRequestExecutionLevel user\nSection\nSectionEnd\n' \
       "$root/$O/nsis-empty.exe" >"$O/empty.nsi"
makensis -V1 "$O/empty.nsi" >/dev/null

# ---------------------------------------------------------------- profile
if [ "$profile" = 1 ] && command -v valgrind >/dev/null; then
  log "host build and callgrind profile of the unpacking"
  cmake --preset bench-host >/dev/null
  cmake --build --preset bench-host -j "$jobs" --target bench_unpack >/dev/null
  scratch=$(mktemp -d)
  archives=()
  for a in BASE SETUPBASE SETUPPHOTO PHOTOEDITION OVIMAGE OVVERSION; do archives+=("$O/archives-x1/$a.ovarc"); done
  note "# unpacking alone on the host, and its profile (DIR: a fresh temporary folder)"
  note "$H/bench/bench_unpack DIR --repeat 5 ${archives[*]}"
  "$H/bench/bench_unpack" "$scratch" --repeat 5 "${archives[@]}" >"$R/host-unpack.txt"
  rm -rf "$scratch"; scratch=$(mktemp -d)
  note "valgrind --tool=callgrind --toggle-collect='UnpackArchive*' --callgrind-out-file=$R/callgrind.out $H/bench/bench_unpack DIR ${archives[*]}"
  valgrind --tool=callgrind --toggle-collect='UnpackArchive*' --callgrind-out-file="$R/callgrind.out" \
           "$H/bench/bench_unpack" "$scratch" "${archives[@]}" >/dev/null 2>&1
  callgrind_annotate --inclusive=no "$R/callgrind.out" >"$R/callgrind-self.txt" 2>/dev/null
  callgrind_annotate --inclusive=yes "$R/callgrind.out" >"$R/callgrind-inclusive.txt" 2>/dev/null
  callgrind_annotate --tree=calling "$R/callgrind.out" >"$R/callgrind-calling.txt" 2>/dev/null
  rm -rf "$scratch"
fi

# ---------------------------------------------------------------- Wine
. bench/wine-env.sh

log "checking that the programs write the same files"
$prepare
"$wine" "$O/ours-x1.exe"
"$wine" "$O/nsis-x1.exe" /S '/D=C:\bench\nsis'
"$wine" "$O/nsis-job-x1.exe" /S '/D=C:\bench\nsis-job'
"$wine" "$O/floor-x1.exe" 'C:\bench\floor'
"$wine" "$O/floor-x1.exe" --write-piece 100 --inflate-in 113 --inflate-out 8000 'C:\bench\floor-spec'
"$wine" "$O/ours-unprivileged.exe"
ours_dir=$(ls -d "$temp"/OVGSetup* | head -n1)
# Without rights: the user's temp folder, and no copy of the launcher.
unprivileged_dir=$(ls -d "$C"/users/*/Temp/OVGSetup* | head -n1)
diff -r -x OrvaneSetup.resources.exe "$ours_dir" "$C/bench/nsis" >/dev/null && diff -r "$C/bench/nsis" "$C/bench/nsis-job" >/dev/null \
  && diff -r "$unprivileged_dir" "$C/bench/nsis" >/dev/null && [ -f "$ours_dir/OrvaneSetup.resources.exe" ] \
  && diff -r "$C/bench/nsis" "$C/bench/floor" >/dev/null \
  && diff -r "$C/bench/floor" "$C/bench/floor-spec" >/dev/null \
  || { echo "bench: the programs did not write the same files" >&2; exit 1; }
find "$ours_dir" -type f ! -name OrvaneSetup.resources.exe | wc -l >"$R/files-written"

log "timing (hyperfine, $rounds rounds of $((runs / rounds)) runs) and launch to runner start"
cmds=(
  "$wine $O/noop.exe"
  "$wine $O/ours-x1.exe"
  "$wine $O/nsis-x1.exe /S '/D=C:\\bench\\nsis'"
  "$wine $O/nsis-job-x1.exe /S '/D=C:\\bench\\nsis-job'"
  "$wine $O/floor-x1.exe 'C:\\bench\\floor'"
  "$wine $O/ours-minimal.exe"
  "$wine $O/floor-x1.exe --write-piece 100 'C:\\bench\\floor'"
  "$wine $O/floor-x1.exe --inflate-in 113 --inflate-out 100 'C:\\bench\\floor'"
  "$wine $O/floor-x1.exe --write-piece 100 --inflate-in 113 --inflate-out 8000 'C:\\bench\\floor'"
)
names=(noop ours nsis nsis-job floor ours-minimal floor-w100 floor-i100 floor-spec)
# What the elevated-run protections cost: the launcher without them, always
# timed beside ours (reported with BENCH_EXTRA's programs).
extra_programs="ours-unprivileged|$O/ours-unprivileged.exe"
[ -n "${BENCH_EXTRA:-}" ] && extra_programs+=$'\n'"$BENCH_EXTRA"
while IFS='|' read -r name cmd; do
  [ -n "$name" ] || continue
  cmds+=("$wine $cmd")
  names+=("$name")
  printf '%s\n' "$name" >>"$R/extra"
done <<<"$extra_programs"
# Each round: the programs under hyperfine, then as many launches of ours
# whose runner records when it starts (launch to runner start, below).
launch_to_runner() {
  $prepare
  local m
  m=$(BENCH_RECORD='C:\bench\runner-record.txt' "$B/tools/maxrss" --no-samples "$wine" "$O/ours-x1.exe")
  for _ in $(seq 50); do [ -s "$C/bench/runner-record.txt" ] && break; sleep 0.1; done
  printf '%s %s\n' "$m" "$(cat "$C/bench/runner-record.txt" 2>/dev/null || echo start=-1)" >>"$R/runner-records"
  rm -f "$C/bench/runner-record.txt"
}
for ((r = 1; r <= rounds; r++)); do
  args=()
  for i in "${!cmds[@]}"; do args+=(-n "${names[$i]}" "${cmds[$i]}"); done
  hyperfine -N --warmup "$warmup" --runs $((runs / rounds)) --prepare "$prepare" \
            --export-json "$R/hyperfine-$r.json" "${args[@]}" >"$R/hyperfine-$r.txt" 2>&1
  for ((i = 0; i < runs / rounds; i++)); do launch_to_runner; done
done
note "# timing, $rounds times (under Wine from here on; WINEPREFIX=$WINEPREFIX, one wineserver -p)"
note "hyperfine -N --warmup $warmup --runs $((runs / rounds)) --prepare '$prepare' --export-json $R/hyperfine-ROUND.json \\"
for i in "${!cmds[@]}"; do note "  -n ${names[$i]} \"${cmds[$i]}\" \\"; done

note "# launch to runner start, $((runs / rounds)) times after each round of timing"
note "$prepare; BENCH_RECORD='C:\\bench\\runner-record.txt' $B/tools/maxrss --no-samples $wine $O/ours-x1.exe"

log "peak memory ($mem_runs runs each)"
note "# peak memory, $mem_runs times each"
mem() {
  local name=$1; shift
  note "$prepare; $B/tools/maxrss $(printf '%q ' "$@")"
  for ((i = 0; i < mem_runs; i++)); do
    $prepare
    printf '%s %s\n' "$name" "$("$B/tools/maxrss" "$@")" >>"$R/memory"
  done
}
mem noop "$wine" "$O/noop.exe"
# No run of the launcher without payload: with no runner to start it ends in
# order with a message box, which would wait for a user; it is measured for size.
mem ours-minimal "$wine" "$O/ours-minimal.exe"
mem ours-x1 "$wine" "$O/ours-x1.exe"
mem ours-x10 "$wine" "$O/ours-x10.exe"
mem nsis-job-x1 "$wine" "$O/nsis-job-x1.exe" /S '/D=C:\bench\nsis-job'
mem nsis-x1 "$wine" "$O/nsis-x1.exe" /S '/D=C:\bench\nsis'
mem floor-x1 "$wine" "$O/floor-x1.exe" 'C:\bench\floor'

log "unpacking alone under Wine (bench_unpack.exe)"
$prepare
mkdir -p "$C/bench/unpack"
cp "$O"/archives-x1/*.ovarc "$C/bench/"
note "# unpacking alone under Wine, in $C/bench"
note "$wine $root/$O/bench_unpack.exe 'C:\\bench\\unpack' --repeat $runs BASE.ovarc SETUPBASE.ovarc SETUPPHOTO.ovarc PHOTOEDITION.ovarc OVIMAGE.ovarc OVVERSION.ovarc"
(cd "$C/bench" && "$wine" "$root/$O/bench_unpack.exe" 'C:\bench\unpack' --repeat "$runs" \
   BASE.ovarc SETUPBASE.ovarc SETUPPHOTO.ovarc PHOTOEDITION.ovarc OVIMAGE.ovarc OVVERSION.ovarc) >"$R/wine-unpack.txt"

. bench/speed.sh

# ---------------------------------------------------------------- report
{
  for f in "$O"/ours-*.exe "$O"/nsis-*.exe "$O"/floor-x1.exe "$O"/noop.exe; do printf '%s %s\n' "$(basename "$f")" "$(stat -c %s "$f")"; done
  printf 'ours-stub.exe:no-picture %s\n' "$(python3 bench/size_budget.py "$W/OrvaneSetup-stub.map" "$O/ours-stub.exe" \
                                             | sed -n 's/^Without the splash picture.*: \([0-9]*\) bytes.*/\1/p')"
  for s in zlib-x86-unicode zlib-x86-ansi; do
    [ -f "/usr/share/nsis/Stubs/$s" ] && printf 'stub:%s %s\n' "$s" "$(stat -c %s "/usr/share/nsis/Stubs/$s")"
  done
  for v in x1 x50; do
    printf 'unpacked:%s %s\n' "$v" "$(find "$P/$v"/{BASE,SETUPBASE,SETUPPHOTO,PHOTOEDITION,OVIMAGE,OVVERSION} -type f \
                                     -printf '%s\n' | awk '{ s += $1 } END { print s }')"
    printf 'files:%s %s\n' "$v" "$(find "$P/$v"/{BASE,SETUPBASE,SETUPPHOTO,PHOTOEDITION,OVIMAGE,OVVERSION} -type f | wc -l)"
  done
} >"$R/sizes"
{
  echo "date $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "cpu $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//') ($(nproc) cores)"
  echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "wine $(wine --version)"
  echo "hyperfine $(hyperfine --version | cut -d' ' -f2)"
  echo "nsis $(makensis -VERSION)"
  echo "zlib-mingw $(dpkg-query -W -f='${Version}' libz-mingw-w64-dev 2>/dev/null || echo '?')"
  echo "kernel $(uname -r)"
  echo "duration $SECONDS"
} >"$R/machine"
python3 bench/report.py "$R" "$O" BENCHMARKS.md
log "BENCHMARKS.md written"
