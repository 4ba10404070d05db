#!/usr/bin/env bash
# Decoding speed: every frame of a 60-second 1280x720 recording read by our reader and decoded by
# FFDecoder (one thread, as the player runs it), against ffmpeg decoding the file. Prints frames
# per second; ratio above 1 = we are faster.
source "$(dirname "$0")/common.sh"
build_release decode_bench kxfixture
make_input
"$out/decode_bench" "$input"
ours=$(best_seconds 3 "$out/decode_bench" "$input")
theirs=$(best_seconds 3 ffmpeg -v error -i "$input" -f null -)
single=$(best_seconds 3 ffmpeg -v error -threads 1 -i "$input" -f null -)
echo "input: $input ($frames frames)"
echo "FFDecoder: $ours s, $(fps_of "$ours") frames/s"
echo "ffmpeg -f null: $theirs s, $(fps_of "$theirs") frames/s"
echo "ffmpeg -threads 1 -f null (for reference): $single s, $(fps_of "$single") frames/s"
echo "decode: ratio $(ratio_of "$ours" "$theirs")"
