#!/bin/sh
# Fuzzes the card layers with libFuzzer (clang): each input fills the boot records, FAT,
# directory, lock map, settings sector and first recording file of a camera card on a memory
# disk; the card system opens and lists it, the card codec reads its recordings, the unlock,
# repair and delete jobs and the settings, password and time-zone tools run on it. Seeds are cut
# from card images made by kxfixture.
# Usage: bench/fuzz_card.sh [seconds, default 60] [workers, default 1] [extra libFuzzer flags...]
set -eu
cd "$(dirname "$0")/.."
. bench/fuzz_common.sh
fuzz_args fuzz_card "$@"
shift "$nargs"
fuzz_build card_fuzz card_fuzz_seed
fuzz_card "$secs" "$workers" "$@"
