#!/usr/bin/env bash
# One bounded fuzzing run of a target: replays every input of its corpus (starting inputs
# and kept regression inputs) and then fuzzes for the given time. New inputs and
# crash artifacts go to the work directory, never into the repository's corpus.
#   run.sh BINARY CORPUS_DIR WORK_DIR SECONDS [more libFuzzer options]
# OV_FUZZ_SECONDS, when set, overrides SECONDS.
set -euo pipefail
bin=$1 corpus=$2 work=$3 secs=${OV_FUZZ_SECONDS:-$4}
shift 4
rm -rf "$work"
mkdir -p "$work/new" "$work/artifacts" "$work/tmp"
# Scratch drives of the file stand-in go here, not to /tmp.
export TMPDIR="$work/tmp"
# The first directory receives what the run finds; the corpus is only read.
exec "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$@" "$work/new" "$corpus"
