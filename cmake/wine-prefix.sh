#!/usr/bin/env bash
# Makes a 32-bit Wine prefix once (wineboot -i, about 20 s), safe to call from
# parallel tests. Without a window manager every window close stalls about 2 s,
# so the prefix's X11 driver is told not to wait for one (Managed=N).
set -u
prefix=$1
[ -f "$prefix/.ov-ready" ] && exit 0
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
[ -f "$prefix/.ov-ready" ] && exit 0
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1 || true
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
wineserver -w
[ -d "$prefix/drive_c" ] || { echo "wine-prefix: could not make $prefix" >&2; exit 1; }
touch "$prefix/.ov-ready"
