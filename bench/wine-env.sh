# Sourced by bench/run.sh and bench/compare.sh (with root, B and O set): the
# benchmark's Wine prefix, a private Xvfb screen and one persistent
# wineserver, warmed by one program run. Sets wine (the loader itself, without
# /usr/bin/wine's shell), C (the prefix's drive_c), temp (the launcher's
# temporary folder there) and prepare (the --prepare command).
export WINEPREFIX="$root/$B/wineprefix" WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml="
"$root/cmake/wine-prefix.sh" "$WINEPREFIX"
wine=wine
[ -x /usr/lib/wine/wine ] && wine=/usr/lib/wine/wine
# shellcheck source=scripts/xvfb.sh
. "$root/scripts/xvfb.sh"
xvfb_start
bench_wine_stop() { wineserver -k 2>/dev/null || true; xvfb_stop; }
trap bench_wine_stop EXIT
wineserver -p
i686-w64-mingw32-gcc -O2 -s -mwindows -o "$root/$O/noop.exe" "$root/bench/noop.c"
"$wine" "$root/$O/noop.exe"
C=$WINEPREFIX/drive_c
temp=$C/users/$(id -un)/Temp
prepare="bash $root/bench/prepare.sh $C"
