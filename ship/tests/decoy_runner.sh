#!/usr/bin/env bash
# A Zelvan.exe lying next to a downloaded launcher must never run: the launcher
# starts the runner it unpacked, by its full path. Under Wine, with the stand-in
# runner (which records its command line) planted as the decoy and the demo
# runner (which records through OV_RECORD) in the payload. Wine starts the
# launcher elevated, so it unpacks under the system's temp folder (TMP plays no
# part) and hands the runner its own copy from there as ResourceFile.
# Usage: decoy_runner.sh LAUNCHER DECOY WINEPREFIX
set -u
launcher=$1 decoy=$2 prefix=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
"$here/cmake/wine-prefix.sh" "$prefix" "$(dirname "$prefix")/wineprefix-template" || exit 1
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

work="$prefix/drive_c/decoy-test"
rm -rf "$work"
mkdir -p "$work/Downloads" "$work/tmp" "$work/target"
cp "$launcher" "$work/Downloads/OrvaneSetup.exe"
cp "$decoy" "$work/Downloads/Zelvan.exe"

wine cmd /c "set TMP=C:\\decoy-test\\tmp&& set TEMP=C:\\decoy-test\\tmp&& set ZELVAN_RECORD=C:\\decoy-test\\decoy.txt&& set OV_RECORD=C:\\decoy-test\\runner.txt&& cd /d C:\\decoy-test\\Downloads&& OrvaneSetup.exe /S /D=C:\\decoy-test\\target" >/dev/null 2>&1
rc=$?
wineserver -w

fail=0
[ "$rc" -eq 0 ] || { echo "launcher exited with $rc"; fail=1; }
if [ -e "$work/decoy.txt" ]; then echo "the decoy next to the launcher ran:"; cat "$work/decoy.txt"; fail=1; fi
if ! grep -qE '^CurrentDirectory=C:\\windows\\Temp\\OVGSetup[0-9]+' "$work/runner.txt" 2>/dev/null; then
  echo "the unpacked runner did not run from the extraction folder:"; cat "$work/runner.txt" 2>/dev/null; fail=1
fi
expected='CommandLine=Zelvan\.exe OVSetup SetupProgram=RADozed Wnd=Normal Server=None Wnd=Maximized ResourceFile="C:\\windows\\Temp\\OVGSetup[0-9]+\\OrvaneSetup\.resources\.exe" CleanUp="C:\\windows\\Temp\\[0-9]+\.bat" /S /D=C:\\decoy-test\\target'
if ! grep -qxE "$expected" <(tr -d '\r' < "$work/runner.txt" 2>/dev/null); then
  echo "unexpected runner command line:"; cat "$work/runner.txt" 2>/dev/null; fail=1
fi
[ -s "$work/target/install.log" ] || { echo "the runner installed nothing"; fail=1; }
rm -rf "$work"
[ $fail -eq 0 ] && echo "decoy ignored; the unpacked runner ran with the expected command line"
exit $fail
