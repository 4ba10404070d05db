#!/bin/sh
# Fuzzes the card layers with libFuzzer (clang), in two fuzzers over the same inputs: each input
# fills the boot records, FAT, directory, lock map, settings sector and first recording file of a
# camera card on a memory disk. card_fuzz checks the card's own structures: the card system opens
# and lists the card, and every listed recording is read through the card file stream and the
# card codec. cardjobs_fuzz runs the unlock, repair and delete jobs over the listed recordings and
# the settings, password and time-zone tools on the card. The two run one after the other, each
# for the time and on the workers given, and each prints its own figures. Seeds are cut from card
# images made by kxfixture.
# Usage: bench/fuzz_card.sh [seconds, default 60] [workers, default 1] [extra libFuzzer flags...]
set -eu
cd "$(dirname "$0")/.."
. bench/fuzz_common.sh
fuzz_args fuzz_card "$@"
shift "$nargs"
fuzz_build card_fuzz cardjobs_fuzz card_fuzz_seed
status=0
fuzz_card "$secs" "$workers" "$@" || status=1
fuzz_cardjobs "$secs" "$workers" "$@" || status=1
exit "$status"
