#!/usr/bin/env bash
# The distribution for release engineers, in dist/:
#   OrvaneSetup-stub.exe  the launcher without payload (every resource but the eight archives)
#   ovpack                the archive tool for Linux x86-64 (needs only the C library)
#   ovpack.exe            the same tool for Windows (MinGW, static)
#   README.txt            how to make a setup with them
# Builds what it needs in build/win32 (as the test command configures it) and build/dist-linux.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=${JOBS:-2}

bash scripts/setup.sh

echo "== win32: the launcher without payload and ovpack.exe"
cmake -S . -B build/win32 -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
cmake --build build/win32 -j "$jobs" --target OrvaneSetupStub ovpack
version=$(sed -n 's/^ORVANE_VERSION:STRING=//p' build/win32/CMakeCache.txt)

echo "== Linux x86-64: ovpack with its C++ runtime and zlib linked in"
zlib_static=$(find /usr/lib /usr/lib64 -name libz.a 2>/dev/null | head -n1)
[ -n "$zlib_static" ] || { echo "dist: no static zlib (libz.a; zlib1g-dev)" >&2; exit 1; }
cmake -S tools/ovpack -B build/dist-linux -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_OVPACK_STATIC=ON \
      -DZLIB_LIBRARY="$zlib_static" -DORVANE_VERSION="$version" >/dev/null
cmake --build build/dist-linux -j "$jobs" --target ovpack
strip build/dist-linux/ovpack

# Only the C library (and the loader) may be needed.
extra=$(ldd build/dist-linux/ovpack | grep -vE 'linux-vdso|ld-linux|libc\.so' || true)
if [ -n "$extra" ]; then
  echo "dist: ovpack needs more than the C library:" >&2
  echo "$extra" >&2
  exit 1
fi

rm -rf dist
mkdir -p dist
cp build/win32/OrvaneSetup-stub.exe dist/
cp build/dist-linux/ovpack dist/
cp build/win32/tools/ovpack/ovpack.exe dist/
cat > dist/README.txt <<TXT
Orvane Setup $version - making a setup without a compiler
=================================================

This folder holds:

  OrvaneSetup-stub.exe  the setup launcher without payload
  ovpack                the archive tool, Linux x86-64 (needs only the C library)
  ovpack.exe            the same tool for Windows

Make a setup:

  ovpack build PAYLOAD_DIR -o Setup.exe          (Linux)
  ovpack.exe build PAYLOAD_DIR -o Setup.exe      (Windows)

PAYLOAD_DIR holds one folder per archive: BASE, SETUPBASE, SETUPPHOTO,
PHOTOEDITION, OVIMAGE and OVVERSION (unpacked by the launcher into one temp
folder; the setup runner Zelvan.exe and wait4pid.exe at the top of SETUPBASE),
APPBASE and PHOTOUNINST (left packed for the runner). A ready archive
NAME.ovarc (written by "ovpack pack") may stand in for the folder NAME.
The stub is the OrvaneSetup-stub.exe beside the tool; --stub FILE names another.

Options of build:
  --execution-level asInvoker|highestAvailable|requireAdministrator
  --version X.Y.Z
  --wait-for-runner     deployment mode: the launcher waits for the runner and
                        returns its exit code; it shows no message box (every
                        failure ends with its exit code) and ends with 1618 when
                        a setup window is already open
  --log PATH            the launcher appends one line per phase to PATH, with
                        environment variables expanded when it runs, e.g.
                        --log '%TEMP%\\MyApp-setup.log' (quoted in a shell)
  --sign-cert FILE --sign-key FILE [--sign-pass FILE] [--timestamp URL]
                        signs with osslsigncode (SHA-256); it must be installed

Limits: the setup stays below 1 GiB; an entry path inside an archive has at
most 196 characters (so the unpacked path stays below Windows' 260 characters
under a temp folder like C:\\Users\\<20 characters>\\AppData\\Local\\Temp\\).
File names must exist in Windows-1252; symbolic links are refused.

Check a setup: "ovpack verify Setup.exe:BASE" gives the launcher's own verdict
on one archive; "ovpack list Setup.exe:APPBASE" lists one. "ovpack --help" has
every command and the exit codes.
TXT
ls -l dist
