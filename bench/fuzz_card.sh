#!/bin/sh
# Fuzzes the card layers with libFuzzer (clang; not part of the test run): each input fills the
# boot records, FAT, directory, lock map, settings sector and first recording file of a camera
# card on a memory disk; the card system opens and lists it, the card codec reads its recordings,
# the unlock, repair and delete jobs and the settings, password and time-zone tools run on it.
# Seeds are cut from card images made by kxfixture.
# Usage: bench/fuzz_card.sh [seconds, default 60] [workers, default 1] [extra libFuzzer flags...]
set -eu
cd "$(dirname "$0")/.."
. bench/fuzz_common.sh
fuzz_args fuzz_card "$@"
shift "$nargs"
fuzz_build card_fuzz card_fuzz_seed
corpus="$out/card-corpus"
if [ ! -e "$corpus/plain" ]; then
  mkdir -p "$corpus"
  image="$out/card-seed.img"
  seed() {  # name, options
    n=$1
    shift
    rm -f "$image"
    ASAN_OPTIONS=detect_leaks=0 "$fixture" card "$image" --size-mib 2200 --seconds 1 \
      --width 32 --height 24 "$@" >/dev/null
    ASAN_OPTIONS=detect_leaks=0 "$out/bench/fuzz/card_fuzz_seed" "$image" "$corpus/$n"
  }
  seed plain --recordings 2
  seed locked --recordings 3 --locked 1,2=0x08,3=0x0A
  seed cut --recordings 2 --damaged 1:cut --gps-log
  seed index --recordings 1 --damaged 1:index --channels 1
  rm -f "$image"
fi
fuzz_run card_fuzz "$secs" "$workers" "$corpus" -max_len=1100000 "$@"
