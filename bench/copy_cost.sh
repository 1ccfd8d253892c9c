#!/usr/bin/env bash
# What handing over a copy of the launcher costs. An elevated run from a folder
# the user can change (Downloads) copies the launcher into the protected
# extraction folder and checks it byte for byte; a run without rights hands
# over the original. Both are timed under Wine (launcher start to launcher
# exit, the runner then goes on alone), with the reference payload and the
# fifty-fold one of the benchmark (its six unpacked archives fifty times over,
# built with ovpack). A measurement for bench/NOTES.md, not a test.
#   bash bench/copy_cost.sh [RUNS]        after a win32 build in build/win32
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
W=build/win32
out=build/copy-cost
runs=${1:-5}
mkdir -p "$out"
python3 bench/payloads.py scale "$W/payload/reference" "$out/x50" --times 50 --unpacked-only
"$W/ovpack-native/ovpack" build "$out/x50" -o "$out/ours-x50.exe" --stub "$W/OrvaneSetup-stub.exe" >/dev/null
cp "$W/OrvaneSetup.exe" "$out/ours-x1.exe"
export WINEPREFIX=$root/$out/wineprefix WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml="
bash cmake/wine-prefix.sh "$WINEPREFIX" >/dev/null
if [ -z "${DISPLAY:-}" ]; then
  . scripts/xvfb.sh
  xvfb_start
  trap 'wineserver -k 2>/dev/null || true; xvfb_stop' EXIT
fi
C=$WINEPREFIX/drive_c
mkdir -p "$C/Downloads"
clean() {
  wineserver -w
  rm -rf "$C"/windows/temp/OVGSetup* "$C"/windows/temp/[0-9]*.bat "$C"/users/*/Temp/OVGSetup* \
         "$C"/users/*/Temp/[0-9]*.bat "$C/target"
}
median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
printf '%-8s %12s %14s %18s %14s\n' payload "image MiB" "no copy (s)" "elevated, copy (s)" "difference (s)"
for v in x1 x50; do
  cp "$out/ours-$v.exe" "$C/Downloads/OrvaneSetup.exe"
  declare -A t=()
  for mode in unelevated elevated; do
    : >"$out/times-$v-$mode"
    for ((i = 0; i < runs; i++)); do
      clean
      start=$(date +%s.%N)
      if [ $mode = elevated ]; then
        wine 'C:\Downloads\OrvaneSetup.exe' /S '/D=C:\target' || true
      else
        wine "$W/tests/e2e/ov_unelevated.exe" 'C:\Downloads\OrvaneSetup.exe' /S '/D=C:\target' || true
      fi
      end=$(date +%s.%N)
      echo "$end - $start" | bc >>"$out/times-$v-$mode"
    done
    t[$mode]=$(median <"$out/times-$v-$mode")
  done
  clean
  size=$(stat -c %s "$out/ours-$v.exe")
  printf '%-8s %12.1f %14.2f %18.2f %14.2f\n' "$v" "$(echo "$size / 1048576" | bc -l)" "${t[unelevated]}" \
         "${t[elevated]}" "$(echo "${t[elevated]} - ${t[unelevated]}" | bc -l)"
done
