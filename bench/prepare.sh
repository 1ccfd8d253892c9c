#!/usr/bin/env bash
# Before each timed run (hyperfine --prepare): the targets of the
# programs are removed, so that every run writes into fresh folders.
#   prepare.sh DRIVE_C    (the Wine prefix's drive_c)
set -u
c=$1
rm -rf "$c"/users/*/Temp/OVGSetup* "$c"/users/*/Temp/[0-9]*.bat "$c"/windows/temp/OVGSetup* "$c"/windows/temp/[0-9]*.bat "$c"/bench/nsis "$c"/bench/nsis-job "$c"/bench/floor* "$c"/bench/unpack
mkdir -p "$c"/bench
