#!/usr/bin/env bash
# Authenticode signing with a throw-away certificate (self-signed, code-signing
# use): cmake/sign-file.cmake on a copy of the launcher, and ov_sign
# (cmake/sign.cmake) as the build step of a small project of its own.
#   sign.sh <cmake> <generator> <toolchain file> <source root> <work dir> <launcher exe>
set -u
cmake=$1 generator=$2 toolchain=$3 root=$4 work=$5 launcher=$6
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# verify <file>: a valid SHA-256 Authenticode signature by the throw-away certificate.
verify() {
  local out
  out=$(osslsigncode verify -CAfile cert.pem -in "$1" 2>&1)
  local rc=$?
  grep -q "^Message digest algorithm *: SHA256" <<<"$out" && grep -q "^Signature verification: ok" <<<"$out" \
    && [ $rc -eq 0 ] && return 0
  echo "$out" | sed 's/^/    /'
  return 1
}
unsigned() { osslsigncode verify -in "$1" 2>&1 | grep -q "No signature found"; }
sign_file() { "$cmake" "$@" -P "$root/cmake/sign-file.cmake" >log.txt 2>&1; }

openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj "/CN=Orvane throw-away test signer" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" >/dev/null 2>&1 \
  || { echo "openssl could not make the certificate"; exit 1; }
printf 'throw-away pass\n' >pass.txt
openssl pkey -in key.pem -aes256 -passout file:pass.txt -out key-encrypted.pem || exit 1

# 1. A copy of the launcher, signed in place.
cp "$launcher" plain.exe
cp plain.exe signed.exe
sign_file -DFILE=signed.exe -DCERT=cert.pem -DKEY=key.pem || { cat log.txt; fail "signing a copy of the launcher"; }
verify signed.exe || fail "the signed copy does not verify"
unsigned plain.exe || fail "the unsigned copy claims a signature"

# 2. One changed byte in the code breaks the signature: the check above means something.
cp signed.exe tampered.exe
printf '\x90' | dd of=tampered.exe bs=1 seek=1100 conv=notrunc 2>/dev/null
if verify tampered.exe >/dev/null; then fail "a changed file still verifies"; fi

# 3. An encrypted key, its password read from a file.
cp plain.exe signed-encrypted.exe
sign_file -DFILE=signed-encrypted.exe -DCERT=cert.pem -DKEY=key-encrypted.pem -DPASSFILE=pass.txt \
  || { cat log.txt; fail "signing with an encrypted key"; }
verify signed-encrypted.exe || fail "the copy signed with the encrypted key does not verify"

# 4. A time stamp that cannot be had fails the signing: the file is left as it
#    was, or removed when the build step asks so (the build must not take an
#    unsigned file for done).
cp plain.exe no-timestamp.exe
if sign_file -DFILE=no-timestamp.exe -DCERT=cert.pem -DKEY=key.pem -DTIMESTAMP_URL=http://127.0.0.1:9/; then
  fail "signing succeeded without its time stamp"
fi
cmp -s plain.exe no-timestamp.exe || fail "a failed signing changed the file"
[ -e no-timestamp.exe.signing ] && fail "a failed signing left its temporary file"
if sign_file -DFILE=no-timestamp.exe -DCERT=cert.pem -DKEY=key.pem -DTIMESTAMP_URL=http://127.0.0.1:9/ \
     -DREMOVE_ON_FAILURE=ON; then
  fail "signing succeeded without its time stamp"
fi
[ -e no-timestamp.exe ] && fail "a failed signing step left the unsigned file behind"

# 5. ov_sign and ov_sign_command in a build: they sign with the cache variables,
#    and do nothing without them.
mkdir -p project
cat >project/CMakeLists.txt <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(SignProbe C)
include("$root/cmake/sign.cmake")
add_executable(probe WIN32 probe.c)
ov_sign(probe)
# A program that no target of this build signs, signed on its way into a payload.
add_executable(other WIN32 probe.c)
ov_sign_command(sign_packed \${CMAKE_BINARY_DIR}/packed.exe)
add_custom_command(OUTPUT packed.exe
                   COMMAND \${CMAKE_COMMAND} -E copy \$<TARGET_FILE:other> packed.exe
                   COMMAND \${sign_packed}
                   DEPENDS other VERBATIM)
add_custom_target(pack ALL DEPENDS packed.exe)
CMAKE
printf '#include <windows.h>\nint WINAPI WinMain(HINSTANCE a, HINSTANCE b, LPSTR c, int d) { (void)a; (void)b; (void)c; (void)d; return 0; }\n' >project/probe.c
build() {  # build <dir> [cache settings...]
  local dir=$1
  shift
  "$cmake" -S project -B "$dir" -G "$generator" -DCMAKE_TOOLCHAIN_FILE="$toolchain" "$@" >"$dir.log" 2>&1 \
    && "$cmake" --build "$dir" >>"$dir.log" 2>&1
}
if build signed-build -DORVANE_SIGN_CERT="$PWD/cert.pem" -DORVANE_SIGN_KEY="$PWD/key.pem"; then
  verify signed-build/probe.exe || fail "ov_sign did not sign the target"
  verify signed-build/packed.exe || fail "ov_sign_command did not sign the file"
  unsigned signed-build/other.exe || fail "a target without ov_sign was signed"
else
  cat signed-build.log; fail "building with signing"
fi
if build unsigned-build; then
  unsigned unsigned-build/probe.exe || fail "ov_sign signed without a certificate"
  unsigned unsigned-build/packed.exe || fail "ov_sign_command signed without a certificate"
else
  cat unsigned-build.log; fail "building without signing"
fi
# A certificate without its key is refused when the build is configured.
mkdir -p half-build
if "$cmake" -S project -B half-build -G "$generator" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
     -DORVANE_SIGN_CERT="$PWD/cert.pem" >half-build.log 2>&1; then
  fail "a certificate without a key was accepted"
fi

[ $failures -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "signing: all checks passed"
