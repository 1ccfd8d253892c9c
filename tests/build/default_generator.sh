#!/usr/bin/env bash
# The build as a release engineer meets it, with CMake's default generator
# (Unix Makefiles here) or the one named, in a scratch folder:
#   - a mistyped payload folder and one without its setup runner stop the
#     configuration with a message naming what is missing;
#   - the win32 launcher and the export test host build, from a payload whose
#     file names hold ';', brackets, '$' and '#', with the stand-ins asked for
#     and the deployment option on;
#   - what it carries: those names, the stand-ins, the option, the version;
#   - built again: nothing changed, nothing relinked; then a new version, a new
#     splash picture, a changed payload file and a new one each reach the
#     launcher without a new configuration by hand;
#   - a pipe in the payload ends the build with the packer's message;
#   - the option off again; branded with ORVANE_SPLASH, ORVANE_ICON and
#     ORVANE_VERSION_INFO and signed over the branding, a picture the launcher
#     cannot show refused, the branding taken away again; the launcher without
#     any archive.
# The sources are copied first, so the test can change the splash picture.
#
#   default_generator.sh SOURCE_DIR SCRATCH_DIR [GENERATOR]
set -euo pipefail
src=$(cd "$1" && pwd)
scratch=$2
generator=${3:-}
jobs=2
unset CMAKE_GENERATOR CMAKE_BUILD_PARALLEL_LEVEL
rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
S=$scratch/src B=$scratch/build P=$scratch/payload
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

step "sources copied"
mkdir -p "$S"
tar -C "$src" --exclude=./build --exclude='./build-*' --exclude=./.git --exclude=./dist -cf - . | tar -C "$S" -xf -

step "payload with names that CMake lists would split"
cp -r "$src/payload/demo" "$P"
printf 'semicolon\r\n' >"$P/BASE/semi;colon.txt"
mkdir -p "$P/BASE/dir;with;semicolons"
printf 'inside\r\n' >"$P/BASE/dir;with;semicolons/in [1].txt"
printf 'dollar\r\n' >"$P/BASE/\$HOME and #hash.txt"
rm -f "$P/SETUPBASE/Zelvan.exe" "$P/SETUPBASE/wait4pid.exe"

configure() { cmake -S "$S" -B "$B" ${generator:+-G "$generator"} -DCMAKE_TOOLCHAIN_FILE="$S/cmake/mingw-i686.cmake" "$@"; }

step "configure: a mistyped payload folder is an error"
if out=$(configure -DORVANE_PAYLOAD_DIR="$P-typo" 2>&1); then fail "configured with a missing payload folder"; fi
grep -q "payload-typo does not exist" <<<"$(tr -d '\n' <<<"$out" | tr -s ' ')" || fail "no message naming the folder: $out"

step "configure: a payload without its runner is an error unless the stand-ins are asked for"
if out=$(configure -DORVANE_PAYLOAD_DIR="$P" -DORVANE_ADD_STANDINS=OFF 2>&1); then fail "configured without a runner"; fi
grep -q "SETUPBASE/Zelvan.exe is missing" <<<"$(tr -d '\n' <<<"$out" | tr -s ' ')" || fail "no message naming the runner: $out"

step "configure with ${generator:-the default generator}"
configure -DORVANE_PAYLOAD_DIR="$P" -DORVANE_ADD_STANDINS=ON -DORVANE_WAIT_FOR_RUNNER=ON '-DORVANE_LOG=%TEMP%\Setup é.log' -DORVANE_VERSION=1.2.3 >"$scratch/configure.log" 2>&1 \
  || { cat "$scratch/configure.log"; fail "configure"; }
gen=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$B/CMakeCache.txt")
[ "$gen" = "${generator:-Unix Makefiles}" ] || fail "generator is '$gen', not ${generator:-the default Unix Makefiles}"

build() { cmake --build "$B" -j "$jobs" --target OrvaneSetup vqstring_export_host >"$scratch/build.log" 2>&1 \
            || { tail -n 40 "$scratch/build.log"; fail "build $*"; }; }
step "build OrvaneSetup and vqstring_export_host"
build "(first)"
exe=$B/OrvaneSetup.exe
[ -f "$B/strings/exports/vqstring_export_host.exe" ] || fail "no vqstring_export_host.exe"
[ -f "$B/strings/exports/client/vqstring_host_imports.lib" ] || fail "no import library for the client"

ovpack=$B/ovpack-native/ovpack
inspect() { python3 "$S/tests/build/inspect.py" "$exe" "$@" || fail "launcher: $*"; }
has_entry() { "$ovpack" list "$exe:$1" | grep -qF -- "$2" || fail "$1 has no entry $2"; }

step "what the launcher carries"
has_entry BASE 'semi;colon.txt'
has_entry BASE 'dir;with;semicolons\in [1].txt'
has_entry BASE '$HOME and #hash.txt'
has_entry SETUPBASE 'Zelvan.exe'
has_entry SETUPBASE 'wait4pid.exe'
inspect version 1.2.3
# "OVOP", flags 1, the log record: kind 1, 19 bytes of UTF-8, a padding byte.
inspect option 4f564f5001000000010013002554454d50255c536574757020c3a92e6c6f6700
inspect archives 8
inspect bitmap 134 "$S/resources/splash.bmp"

step "built again with nothing changed: nothing relinked"
before=$(stat -c %Y.%s "$exe")
sleep 1
build "(unchanged)"
[ "$(stat -c %Y.%s "$exe")" = "$before" ] || fail "the launcher was linked again although nothing changed"

step "a new version reaches the version resource"
configure -DORVANE_VERSION=4.5.6 >>"$scratch/configure.log" 2>&1 || fail "configure with a new version"
build "(version)"
inspect version 4.5.6

step "a new splash picture reaches the bitmap resource"
python3 - "$S/resources/splash.bmp" <<'PY'
import sys
p = sys.argv[1]
b = bytearray(open(p, "rb").read())
b[58] ^= 0xFF   # a byte of the colour table (or of the pixels): any change will do
open(p, "wb").write(b)
PY
build "(splash)"
inspect bitmap 134 "$S/resources/splash.bmp"

step "a changed payload file and a new one reach the archives"
printf 'semicolon, longer now\r\n' >"$P/BASE/semi;colon.txt"
printf 'new\r\n' >"$P/BASE/new;file.txt"
build "(payload)"
has_entry BASE 'new;file.txt'
"$ovpack" extract "$exe:BASE" "$scratch/extracted" >/dev/null || fail "extract BASE"
cmp -s "$P/BASE/semi;colon.txt" "$scratch/extracted/semi;colon.txt" || fail "semi;colon.txt was not packed again"

step "a file replaced by one of the same size and time reaches the archives"
printf 'SEMICOLON, LONGER NOW\r\n' >"$scratch/same-size.txt"
touch -r "$P/BASE/semi;colon.txt" "$scratch/same-size.txt"
cp -p "$scratch/same-size.txt" "$P/BASE/semi;colon.txt"
build "(same size and time)"
rm -rf "$scratch/extracted"
"$ovpack" extract "$exe:BASE" "$scratch/extracted" >/dev/null || fail "extract BASE"
cmp -s "$P/BASE/semi;colon.txt" "$scratch/extracted/semi;colon.txt" \
  || fail "semi;colon.txt, replaced with the same size and time, was not packed again"

step "a pipe in the payload ends the build with a message, not a wait"
mkfifo "$P/BASE/pipe"
rc=0
timeout 300 cmake --build "$B" -j "$jobs" --target OrvaneSetup >"$scratch/pipe.log" 2>&1 || rc=$?
[ $rc -ne 124 ] || fail "the build waited on the pipe"
[ $rc -ne 0 ] || fail "built with a pipe in the payload"
grep -q "not a regular file or directory" "$scratch/pipe.log" || { tail -n 20 "$scratch/pipe.log"; fail "no message naming the pipe"; }
rm -f "$P/BASE/pipe"

step "the deployment option off again: the resource is gone"
configure -DORVANE_WAIT_FOR_RUNNER=OFF -DORVANE_LOG= >>"$scratch/configure.log" 2>&1 || fail "configure without the option"
build "(option off)"
inspect no-option

step "branded: our picture, icon and version texts (ORVANE_SPLASH, ORVANE_ICON, ORVANE_VERSION_INFO)"
python3 - "$scratch/brand" <<'PY'
import os, struct, sys
d = sys.argv[1]
os.makedirs(d, exist_ok=True)
def bmp(w, h, bits=8):
    stride = (w * bits + 31) // 32 * 4
    table = b"".join(bytes([i, 255 - i, (i * 3) & 255, 0]) for i in range(256)) if bits == 8 else b""
    pix = b"".join(bytes((x * 5 + y * 3) % 256 for x in range(w)) + bytes(stride - w) for y in range(h)) \
        if bits == 8 else bytes(stride * h)
    off = 54 + len(table)
    return (b"BM" + struct.pack("<IHHI", off + len(pix), 0, 0, off) +
            struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, len(pix), 0, 0, 0, 0) + table + pix)
open(os.path.join(d, "splash.bmp"), "wb").write(bmp(150, 90))
open(os.path.join(d, "deep.bmp"), "wb").write(bmp(150, 90, 24))
img = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 32, 0, 0, 0, 0, 0, 0) + bytes([9, 99, 199, 255]) * 1024 + bytes(128)
open(os.path.join(d, "app.ico"), "wb").write(struct.pack("<HHHBBBBHHII", 0, 1, 1, 32, 32, 0, 0, 1, 32, len(img), 22) + img)
PY
# Signed too: the signature must be made after the branding, over it.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$scratch/brand/key.pem" -out "$scratch/brand/cert.pem" -days 2 \
  -subj "/CN=Orvane throw-away test signer" -addext "keyUsage=critical,digitalSignature" \
  -addext "extendedKeyUsage=codeSigning" >/dev/null 2>&1 || fail "openssl could not make the certificate"
configure -DORVANE_SPLASH="$scratch/brand/splash.bmp" -DORVANE_ICON="$scratch/brand/app.ico" \
  "-DORVANE_VERSION_INFO=ProductName=Acme Photo;CompanyName=Acme & Sons" \
  -DORVANE_SIGN_CERT="$scratch/brand/cert.pem" -DORVANE_SIGN_KEY="$scratch/brand/key.pem" >>"$scratch/configure.log" 2>&1 \
  || fail "configure with branding"
build "(branded)"
inspect bitmap 134 "$scratch/brand/splash.bmp"
inspect text ProductName "Acme Photo"
inspect text CompanyName "Acme & Sons"
inspect icon 101 "$scratch/brand/app.ico"
osslsigncode verify -CAfile "$scratch/brand/cert.pem" -in "$exe" 2>&1 | grep -q "^Signature verification: ok" \
  || fail "the branded launcher's signature does not verify"

step "a picture the launcher cannot show ends the build saying why, and leaves no launcher"
configure -DORVANE_SPLASH="$scratch/brand/deep.bmp" >>"$scratch/configure.log" 2>&1 || fail "configure with a 24-bit picture"
rc=0
cmake --build "$B" -j "$jobs" --target OrvaneSetup >"$scratch/deep.log" 2>&1 || rc=$?
[ $rc -ne 0 ] || fail "built with a 24-bit splash picture"
grep -q "24 bits per pixel: the splash takes 8-bit pictures" "$scratch/deep.log" || { tail -n 20 "$scratch/deep.log"; fail "no reason given"; }
[ ! -e "$exe" ] || fail "an unbranded launcher was left behind"

step "the branding taken away: our own picture and texts again"
configure -DORVANE_SPLASH= -DORVANE_ICON= -DORVANE_VERSION_INFO= -DORVANE_SIGN_CERT= -DORVANE_SIGN_KEY= \
  >>"$scratch/configure.log" 2>&1 || fail "configure without branding"
build "(unbranded)"
inspect bitmap 134 "$S/resources/splash.bmp"
inspect text ProductName "Orvane"

step "the launcher without archives"
configure -DORVANE_NO_PAYLOAD=ON >>"$scratch/configure.log" 2>&1 || fail "configure without a payload"
build "(no payload)"
inspect archives 0
inspect version 4.5.6

echo "${generator:-default generator}: all checks passed"
