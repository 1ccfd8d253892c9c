#!/usr/bin/env bash
# A DLL planted as winmm.dll next to the program (as anyone may leave one in a
# Downloads folder) must not be loaded: each case runs in a folder of its own
# holding the program and the planted DLL, whose DllMain leaves a marker file.
#   planted_dll.sh <wine-run.sh> <work dir> <planted dll> <control exe> <probe exe>
# The control cases show that the plant works (a static import of winmm, and a
# plain LoadLibraryA without the hardening, do load it); the others are the
# launcher's ways of loading winmm (safe_load.cpp), which must not.
set -u
# Wine prefers its own winmm to a file found by the search; Windows takes the
# file the search finds. Make Wine do the same, so that the plant is real.
export OV_WINEDLLOVERRIDES="winmm=n,b"
run=$1 work=$2 dll=$3 control=$4 probe=$5
rm -rf "$work"
mkdir -p "$work"
failures=0

# run_case <name> <expect: planted|system> <exe> [args...]
run_case() {
  local name=$1 expect=$2 exe=$3
  shift 3
  local dir="$work/$name" prog
  prog=$(basename "$exe")
  mkdir -p "$dir"
  cp "$exe" "$dir/$prog"
  cp "$dll" "$dir/winmm.dll"
  (cd "$dir" && "$run" "$dir/$prog" "$@") >"$dir/out.txt" 2>&1
  local rc=$? loaded=no
  [ -e "$dir/planted-dll-loaded" ] && loaded=yes
  local verdict=ok
  if [ "$expect" = planted ]; then
    [ "$loaded" = yes ] || verdict="FAILED: the planted DLL was not loaded, so the plant proves nothing"
  else
    if [ "$loaded" = yes ]; then verdict="FAILED: the planted DLL was loaded"
    elif [ $rc -ne 0 ]; then verdict="FAILED: exit code $rc"
    fi
  fi
  echo "$name: exit $rc, planted DLL loaded: $loaded: $verdict"
  sed 's/^/    /' "$dir/out.txt"
  [ "$verdict" = ok ] || failures=$((failures + 1))
}

run_case control-static-import planted "$control"
run_case control-unguarded planted "$probe" unguarded
run_case harden system "$probe" harden
run_case clock system "$probe" clock
run_case legacy system "$probe" legacy
run_case shell system "$probe" shell

[ $failures -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "only the unprotected controls loaded the planted DLL"
