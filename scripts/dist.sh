#!/usr/bin/env bash
# The distribution for release engineers, in dist/:
#   OrvaneSetup-stub.exe  the launcher without payload (every resource but the eight archives)
#   ovpack                the archive tool for Linux x86-64 (needs only the C library)
#   ovpack.exe            the same tool for Windows (MinGW, static)
#   Zelvan.exe            the demo setup runner (payload/runner), for trying setups
#   wait4pid.exe          the wait program every payload needs beside its runner
#   RUNNER.md             what a setup runner receives and must do
#   exitcode.bat          runs a program and prints its whole exit code (cmd)
#   README.txt            how to make a setup with them
# Builds what it needs in build/win32 (the "win32" preset, as the test command) and
# build/dist-linux (ovpack on its own: tools/ovpack is a project of its own, which
# the presets of the whole tree do not describe).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=${JOBS:-2}

bash scripts/setup.sh

echo "== win32: the launcher without payload, ovpack.exe, the demo runner and wait4pid.exe"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs" --target OrvaneSetupStub ovpack Zelvan wait4pid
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
cp build/win32/payload/runner/Zelvan.exe build/win32/payload/runner/wait4pid.exe dist/
cp RUNNER.md dist/
# A program's whole exit code: a POSIX shell sees only its low 8 bits.
printf '@echo off\r\nrem Runs a program, waits for it and prints its whole exit code.\r\nstart "" /wait %%*\r\necho exit code %%ERRORLEVEL%%\r\n' >dist/exitcode.bat
cat > dist/README.txt <<TXT
Orvane Setup $version - making a setup without a compiler
=================================================

This folder holds:

  OrvaneSetup-stub.exe  the setup launcher without payload
  ovpack                the archive tool, Linux x86-64 (needs only the C library)
  ovpack.exe            the same tool for Windows
  Zelvan.exe            the demo setup runner: to try setups before you have your own
  wait4pid.exe          the wait program of the clean-up script: every payload needs it
  RUNNER.md             what a setup runner receives and must do
  exitcode.bat          prints a program's whole exit code (see below)

Make a setup:

  ovpack build PAYLOAD_DIR -o Setup.exe          (Linux)
  ovpack.exe build PAYLOAD_DIR -o Setup.exe      (Windows)

PAYLOAD_DIR holds one folder per archive and nothing else: BASE, SETUPBASE,
SETUPPHOTO, PHOTOEDITION, OVIMAGE and OVVERSION (unpacked by the launcher into
one temp folder), APPBASE and PHOTOUNINST (left packed for the runner). A ready
archive NAME.ovarc (written by "ovpack pack") may stand in for the folder NAME.
SETUPBASE must hold your setup runner Zelvan.exe and wait4pid.exe (from this
folder) at its top. build refuses, with exit code 7 and a message naming what
is wrong, a payload without them (or with them one folder too deep), with an
archive folder missing, or with a folder that is not an archive (a mistyped
SETUPBAS): such a setup could never work. No runner of your own yet: copy
Zelvan.exe and wait4pid.exe from here into PAYLOAD_DIR/SETUPBASE.
The stub is the OrvaneSetup-stub.exe beside the tool; --stub FILE names another.

Options of build:
  --execution-level asInvoker|highestAvailable|requireAdministrator
  --version X.Y.Z       the version resource's numbers and version texts
  --wait-for-runner     deployment mode: the launcher waits for the runner and
                        returns its exit code; it shows no message box (every
                        failure ends with its exit code) and ends with 1618 when
                        a setup window is already open
  --log PATH            the launcher appends one line per phase to PATH, with
                        environment variables expanded when it runs, e.g.
                        --log '%TEMP%\\MyApp-setup.log' (quoted in a shell)
  --splash FILE.bmp     your splash picture: an 8-bit (256-colour) uncompressed BMP
                        of at most 4096 x 4096 pixels; the splash takes its size
  --icon FILE.ico       your icon
  --version-info KEY=VALUE
                        a text of the version resource, repeatable: ProductName,
                        CompanyName, FileDescription, LegalCopyright,
                        ProductVersion, FileVersion, InternalName,
                        OriginalFilename, Comments, LegalTrademarks,
                        PrivateBuild, SpecialBuild
  --sign-cert FILE --sign-key FILE [--sign-pass FILE] [--timestamp URL]
                        signs with osslsigncode (SHA-256) as the last step, so
                        the branded setup is signed as it ships; osslsigncode
                        must be installed
A picture or icon the launcher cannot show (another depth, compression, a
broken header) is refused with exit code 13, saying why. Without --splash and
--icon the setup keeps Orvane's own. "ovpack brand Setup.exe --splash ..."
brands a setup that is already built.

Limits: the setup stays below 1 GiB; an entry path inside an archive has at
most 196 characters (so the unpacked path stays below Windows' 260 characters
under a temp folder like C:\\Users\\<20 characters>\\AppData\\Local\\Temp\\).
File names must exist in Windows-1252; symbolic links are refused.

Check a setup: "ovpack verify Setup.exe:BASE" gives the launcher's own verdict
on one archive; "ovpack list Setup.exe:APPBASE" lists one. "ovpack --help" has
every command and the exit codes.

Try a setup under Wine (Debian: apt-get install wine wine32:i386; on a machine
without a screen also xvfb, then: Xvfb :99 -screen 0 1024x768x24 &
export DISPLAY=:99):

  wine Setup.exe /S

The launcher shows its splash, unpacks into the system's temp folder (Wine
starts every program elevated: ~/.wine/drive_c/windows/temp), hands the runner
a verified copy of itself from there as ResourceFile, starts SETUPBASE's
Zelvan.exe there with your arguments after its own (RUNNER.md), and ends. With the demo runner, /S
installs silently into %LOCALAPPDATA%\\Orvane (add /D=C:\\Target for another
folder); "wineserver -w" waits until the runner and the clean-up have ended.

Exit codes: a POSIX shell sees only the low 8 bits of a Windows exit code, so
"wine Setup.exe; echo \$?" shows 194 for 3010. Read the whole code with
exitcode.bat from this folder, which runs the program and waits for it:

  wine cmd /c exitcode.bat Setup.exe /S
  exit code 3010

(on Windows: exitcode.bat Setup.exe /S). With --wait-for-runner the launcher
ends with the runner's exit code: 3010 means installed, restart needed.
TXT
ls -l dist
