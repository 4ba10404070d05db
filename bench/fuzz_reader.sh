#!/bin/sh
# Fuzzes the recording reader's open-and-read path with libFuzzer (clang): each input is opened
# as a PC recording, as the same recording enciphered with a password, and as a card file. Seeds
# are small recordings made by kxfixture.
# Usage: bench/fuzz_reader.sh [seconds, default 60] [workers, default 1] [extra libFuzzer flags...]
set -eu
cd "$(dirname "$0")/.."
. bench/fuzz_common.sh
fuzz_args fuzz_reader "$@"
shift "$nargs"
fuzz_build reader_fuzz
fuzz_reader "$secs" "$workers" "$@"
