#!/bin/sh
# The fuzzers as a check (scripts/test.sh): builds both fuzz targets as bench/fuzz_reader.sh and
# bench/fuzz_card.sh do, runs the two side by side for a short while, and fails when either does
# not build or run, or finds a crash, a leak, an input over 1 s or one over 2 GB.
# Usage: bench/fuzz_check.sh [seconds, default 30] [workers of each fuzzer, default 2]
set -eu
cd "$(dirname "$0")/.."
. bench/fuzz_common.sh
secs=${1:-30}
workers=${2:-2}
FUZZ_STRICT=1
fuzz_build reader_fuzz card_fuzz card_fuzz_seed
fuzz_reader "$secs" "$workers" >"$out/reader_fuzz.summary" 2>&1 &
reader=$!
fuzz_card "$secs" "$workers" >"$out/card_fuzz.summary" 2>&1 &
card=$!
status=0
wait "$reader" || status=1
wait "$card" || status=1
cat "$out/reader_fuzz.summary" "$out/card_fuzz.summary"
exit "$status"
