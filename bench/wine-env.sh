# Sourced by bench/run.sh and bench/compare.sh (with root, B and O set): the
# benchmark's Wine prefix, a private Xvfb screen and one persistent
# wineserver, warmed by one program run. Sets wine (the loader itself, without
# /usr/bin/wine's shell), C (the prefix's drive_c), temp (the launcher's
# temporary folder there) and prepare (the --prepare command). Wine's desktop
# is held up meanwhile (bench_desktop_start/_stop).
export WINEPREFIX="$root/$B/wineprefix" WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml="
"$root/cmake/wine-prefix.sh" "$WINEPREFIX"
wine=wine
[ -x /usr/lib/wine/wine ] && wine=/usr/lib/wine/wine
# shellcheck source=scripts/xvfb.sh
. "$root/scripts/xvfb.sh"
xvfb_start
bench_desktop_stop() {
  if [ -n "${bench_desktop_pid:-}" ]; then kill "$bench_desktop_pid" 2>/dev/null || true; wait "$bench_desktop_pid" 2>/dev/null || true; fi
  bench_desktop_pid=
}
bench_wine_stop() { bench_desktop_stop; wineserver -k 2>/dev/null || true; xvfb_stop; }
trap bench_wine_stop EXIT
wineserver -p
i686-w64-mingw32-gcc -O2 -s -mwindows -o "$root/$O/noop.exe" "$root/bench/noop.c"
"$wine" "$root/$O/noop.exe"
# Wine's desktop, held for the whole run (bench/desktop.c says why).
i686-w64-mingw32-gcc -O2 -s -mwindows -o "$root/$O/desktop.exe" "$root/bench/desktop.c"
bench_desktop_start() {
  "$wine" "$root/$O/desktop.exe" &
  bench_desktop_pid=$!
  sleep 2   # the desktop process is up well within this
}
bench_desktop_start
C=$WINEPREFIX/drive_c
# Wine starts every program elevated, and an elevated launcher unpacks under
# the system's temp folder (and hands the runner a copy of itself from there).
temp=$C/windows/temp
prepare="bash $root/bench/prepare.sh $C"
