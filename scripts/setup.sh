#!/usr/bin/env bash
# Installs what the builds and tests need from Debian's archive. Idempotent: when
# everything is present it only checks and returns.
set -euo pipefail

pkgs=(
  cmake ninja-build g++ clang lld llvm libclang-rt-14-dev googletest zlib1g-dev
  g++-mingw-w64-i686 g++-mingw-w64-i686-posix g++-mingw-w64-i686-win32 libz-mingw-w64-dev
  wine wine32:i386 xvfb x11-utils xdotool imagemagick locales
  hyperfine nsis osslsigncode openssl python3
)

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
echo "setup: installing ${missing[*]}" >&2
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
