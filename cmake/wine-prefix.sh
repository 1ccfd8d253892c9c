#!/usr/bin/env bash
# Makes a 32-bit Wine prefix once, safe to call from parallel tests. Without a
# window manager every window close stalls about 2 s, so the prefix's X11
# driver is told not to wait for one (Managed=N).
#   wine-prefix.sh PREFIX [TEMPLATE]
# With TEMPLATE the prefix is a copy of it (the template made first when
# missing): wineboot takes about 20 s of a processor, a copy about one, so tests
# that each want a prefix of their own share one wineboot. The template is
# never run in, so it is never copied while a wineserver writes to it.
set -u
prefix=$1
template=${2:-}
[ -f "$prefix/.ov-ready" ] && exit 0
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
[ -f "$prefix/.ov-ready" ] && exit 0
if [ -n "$template" ]; then
  bash "${BASH_SOURCE[0]}" "$template" || exit 1
  rm -rf "$prefix" "$prefix.copy"
  cp -a "$template" "$prefix.copy" && mv "$prefix.copy" "$prefix" \
    || { echo "wine-prefix: could not copy $template to $prefix" >&2; exit 1; }
  exit 0
fi
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1 || true
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
wineserver -w
[ -d "$prefix/drive_c" ] || { echo "wine-prefix: could not make $prefix" >&2; exit 1; }
touch "$prefix/.ov-ready"
