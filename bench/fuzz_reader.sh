#!/bin/sh
# Fuzzes the recording reader's open-and-read path with libFuzzer (clang; not part of the test
# run): each input is opened as a PC recording, as the same recording enciphered with a password,
# and as a card file. Seeds are small recordings made by kxfixture.
# Usage: bench/fuzz_reader.sh [seconds, default 60] [workers, default 1] [extra libFuzzer flags...]
set -eu
cd "$(dirname "$0")/.."
. bench/fuzz_common.sh
fuzz_args fuzz_reader "$@"
shift "$nargs"
fuzz_build reader_fuzz
corpus="$out/reader-corpus"
if [ ! -e "$corpus/pcm.avi" ]; then
  mkdir -p "$corpus"
  seed() {  # name, options
    n=$1
    shift
    # shellcheck disable=SC2086
    ASAN_OPTIONS=detect_leaks=0 "$fixture" rec "$corpus/$n.avi" --seconds 1 --fps 5 \
      --width 32 --height 24 "$@" >/dev/null
  }
  seed pcm --audio pcm
  seed adpcm --audio adpcm --gps
  seed silent --audio none --no-gps
  seed novideo --no-video
  seed cipher --password secret
  seed qiff --qiff
fi
fuzz_run reader_fuzz "$secs" "$workers" "$corpus" -max_len=65536 "$@"
