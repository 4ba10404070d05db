#!/bin/sh
# The fuzzers as a check (scripts/test.sh): builds the three fuzz targets as bench/fuzz_reader.sh
# and bench/fuzz_card.sh do, runs them side by side for a short while, and fails when one does
# not build or run, or finds a crash, a leak, an input over 1 s or one over 2 GB.
# Usage: bench/fuzz_check.sh [seconds, default 30] [workers of each fuzzer, default 2]
set -eu
cd "$(dirname "$0")/.."
. bench/fuzz_common.sh
secs=${1:-30}
workers=${2:-2}
FUZZ_STRICT=1
fuzz_build reader_fuzz card_fuzz cardjobs_fuzz card_fuzz_seed
make_card_seeds
status=0
pids=""
for f in reader card cardjobs; do
  "fuzz_$f" "$secs" "$workers" >"$out/${f}_fuzz.summary" 2>&1 &
  pids="$pids $!"
done
for p in $pids; do
  wait "$p" || status=1
done
cat "$out/reader_fuzz.summary" "$out/card_fuzz.summary" "$out/cardjobs_fuzz.summary"
exit "$status"
