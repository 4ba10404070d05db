#!/bin/sh
# Fuzzes the recording reader's open-and-read path with libFuzzer (clang only; not part of the
# test run). Usage: bench/fuzz_reader.sh [seconds, default 60] [extra libFuzzer flags...]
set -eu
cd "$(dirname "$0")/.."
secs=${1:-60}
[ $# -gt 0 ] && shift
command -v clang++ >/dev/null || { echo "fuzz_reader: clang++ is not installed"; exit 1; }
out=build/fuzz
mkdir -p "$out/corpus"
# The codec objects pull in the writer and the card streams: build the whole storage layer.
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Isrc -Itests $(pkg-config --cflags sdl2 freetype2) bench/fuzz/reader_fuzz.cpp \
  src/storage/*/*.cpp src/platform/*.cpp \
  $(pkg-config --libs libavcodec libswscale libavutil sdl2 freetype2 libcrypto) -lpthread \
  -o "$out/reader_fuzz"
# Seeds: small recordings made by ffmpeg, with PCM and IMA-ADPCM sound and without an index.
seed() {  # name, audio codec
  ffmpeg -v error -y -f lavfi -i testsrc=size=32x24:rate=5 -f lavfi -i sine=sample_rate=8000 \
    -t 1 -c:v mjpeg -q:v 31 -c:a "$2" "$out/corpus/$1.avi"
}
if command -v ffmpeg >/dev/null && [ ! -e "$out/corpus/pcm.avi" ]; then
  seed pcm pcm_s16le
  seed ima adpcm_ima_wav
fi
"$out/reader_fuzz" -max_total_time="$secs" -max_len=65536 "$@" "$out/corpus"
