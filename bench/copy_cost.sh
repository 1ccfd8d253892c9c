#!/usr/bin/env bash
# What handing over a copy of the launcher costs. An elevated run from a folder
# the user can change (Downloads) copies the launcher into the protected
# extraction folder, compares its resources with the mapped image and reads
# the copy back; a run without rights, or from a protected folder, does none
# of it. bench_copy_probe does exactly that work (launcher/resource_file.cpp)
# under Wine, with the launcher of the reference payload and one with the
# benchmark's fifty-fold payload (its six unpacked archives fifty times over,
# built with ovpack). A measurement for bench/NOTES.md, not a test.
#   bash bench/copy_cost.sh [RUNS]
# after a win32 build in build/win32 configured with -DORVANE_BENCH=ON
# (cmake --build build/win32 --target bench_copy_probe).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
W=build/win32
out=build/copy-cost
runs=${1:-7}
[ -f "$W/bench/bench_copy_probe.exe" ] || { echo "copy_cost: build bench_copy_probe first (see above)" >&2; exit 2; }
mkdir -p "$out"
if [ ! -f "$out/ours-x50.exe" ]; then
  python3 bench/payloads.py scale "$W/payload/reference" "$out/x50" --times 50 --unpacked-only
  "$W/ovpack-native/ovpack" build "$out/x50" -o "$out/ours-x50.exe" --stub "$W/OrvaneSetup-stub.exe" >/dev/null
fi
cp "$W/OrvaneSetup.exe" "$out/ours-x1.exe"
export WINEPREFIX=$root/$out/wineprefix WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml="
bash cmake/wine-prefix.sh "$WINEPREFIX" >/dev/null
C=$WINEPREFIX/drive_c
mkdir -p "$C/Downloads" "$C/windows/temp/probe"
median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
printf '%-8s %10s %12s %12s %12s\n' payload "image MiB" "median ms" "min ms" "MiB/s"
for v in x1 x50; do
  cp "$out/ours-$v.exe" "$C/Downloads/OrvaneSetup.exe"
  : >"$out/ms-$v"
  for ((i = 0; i < runs; i++)); do
    line=$(wine "$W/bench/bench_copy_probe.exe" 'C:\Downloads\OrvaneSetup.exe' 'C:\windows\temp\probe\')
    case "$line" in copied*) ;; *) echo "copy_cost: $line" >&2; exit 1 ;; esac
    echo "$line" | awk '{ print $4 }' >>"$out/ms-$v"
  done
  size=$(stat -c %s "$out/ours-$v.exe")
  med=$(median <"$out/ms-$v")
  min=$(sort -n "$out/ms-$v" | head -n1)
  printf '%-8s %10.1f %12.0f %12.0f %12.0f\n' "$v" "$(echo "$size / 1048576" | bc -l)" "$med" "$min" \
         "$(echo "$size / 1048576 / ($med / 1000)" | bc -l)"
done
wineserver -k 2>/dev/null || true
