# Sourced by bench/run.sh once the timing and memory runs are done (with its
# variables, log, note and the Wine set-up of bench/wine-env.sh): where the
# launcher's start-up goes, the fifty-fold payload with a watcher on the
# splash, and the largest image a program can have and still start.
#
# Environment: BENCH_STARTUP_RUNS (traced runs with the desktop held, default
# 10), BENCH_STARTUP_COLD (runs without it, default 3), BENCH_X50_RUNS
# (default 3), BENCH_IMAGE_PROBE=0 skips the image probe.
startup_runs=${BENCH_STARTUP_RUNS:-10}
startup_cold=${BENCH_STARTUP_COLD:-3}
x50_runs=${BENCH_X50_RUNS:-3}
image_probe=${BENCH_IMAGE_PROBE:-1}

# ---------------------------------------------------------------- start-up
log "start-up breakdown ($startup_runs traced runs with the desktop held, $startup_cold without)"
cc -O2 -Wall -Wextra -o "$B/tools/stamp" bench/stamp.c
relay=$(python3 -c 'import sys; sys.path.insert(0, "bench"); import startup; print(";".join(startup.MARKERS))')
# Relay tracing of these calls only (Wine reads the list from the prefix's
# registry; it has no effect without +relay in WINEDEBUG).
WINEDEBUG=-all "$wine" reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /d "$relay" /f >/dev/null 2>&1
rm -rf "$R/startup-warm" "$R/startup-cold"
mkdir -p "$R/startup-warm" "$R/startup-cold"
note "# start-up breakdown (bench/startup.py): RelayInclude=$relay in HKCU\\Software\\Wine\\Debug,"
note "# $startup_runs times with the desktop held, then $startup_cold times without it (3 s apart)"
note "$prepare; WINEDEBUG=+timestamp,+relay $B/tools/stamp $wine $O/ours-x1.exe 2>TRACE"
trace_once() {
  $prepare
  WINEDEBUG=+timestamp,+relay "$B/tools/stamp" "$wine" "$O/ours-x1.exe" 2>"$1" >/dev/null || true
}
for ((i = 1; i <= startup_runs; i++)); do trace_once "$R/startup-warm/$i.txt"; done
bench_desktop_stop
for ((i = 1; i <= startup_cold; i++)); do sleep 3; trace_once "$R/startup-cold/$i.txt"; done
bench_desktop_start
python3 bench/startup.py "$R"/startup-warm/*.txt >"$R/startup-warm.json" 2>/dev/null || true
python3 bench/startup.py "$R"/startup-cold/*.txt >"$R/startup-cold.json" 2>/dev/null || true
# The traces are large; the summaries are what the report reads.
rm -rf "$R/startup-warm" "$R/startup-cold"

# ---------------------------------------------------------------- fifty-fold
log "fifty-fold payload ($x50_runs runs, with the watcher on the splash)"
i686-w64-mingw32-gcc -O2 -s -mwindows -Wall -Wextra -o "$O/hungwatch.exe" bench/hungwatch.c
note "# fifty-fold payload, $x50_runs times: the watcher started first, then the launcher under maxrss"
note "$prepare; $wine $O/hungwatch.exe 'C:\\bench\\watch.txt' 120 & sleep 1; $B/tools/maxrss $wine $O/ours-x50.exe"
for ((i = 0; i < x50_runs; i++)); do
  $prepare
  rm -f "$C/bench/watch.txt"
  "$wine" "$O/hungwatch.exe" 'C:\bench\watch.txt' 120 &
  watcher=$!
  sleep 1
  m=$("$B/tools/maxrss" "$wine" "$O/ours-x50.exe")
  wait "$watcher" || true
  printf '%s %s\n' "$m" "$(cat "$C/bench/watch.txt" 2>/dev/null || echo seen=-1)" >>"$R/x50"
done

# ---------------------------------------------------------------- image size
if [ "$image_probe" = 1 ]; then
  log "largest image that starts (bench/bigimage.c)"
  note "# largest image that starts: bench/bigimage.c built with -DIMAGE_MIB=N, each run once"
  for mib in 1024 1536 1792 1900 1950 2000; do
    i686-w64-mingw32-gcc -O2 -s -mwindows -DIMAGE_MIB=$mib -o "$O/bigimage-$mib.exe" bench/bigimage.c
    status=0
    timeout 60 "$wine" "$O/bigimage-$mib.exe" >/dev/null 2>&1 || status=$?
    printf '%s %s\n' "$mib" "$status" >>"$R/image-probe"
    rm -f "$O/bigimage-$mib.exe"
  done
  note "$wine $O/bigimage-N.exe"
fi
