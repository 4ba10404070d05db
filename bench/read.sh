#!/usr/bin/env bash
# Reading speed: every frame and audio block of a 60-second 1280x720 recording through our reader,
# against ffmpeg copying the same packets. Prints frames per second; ratio above 1 = we are faster.
source "$(dirname "$0")/common.sh"
build_release read_bench kxfixture
make_input
"$out/read_bench" "$input"
ours=$(best_seconds 5 "$out/read_bench" "$input")
theirs=$(best_seconds 5 ffmpeg -v error -i "$input" -c copy -f null -)
echo "input: $input ($frames frames)"
echo "AVIDec: $ours s, $(fps_of "$ours") frames/s"
echo "ffmpeg -c copy: $theirs s, $(fps_of "$theirs") frames/s"
echo "read: ratio $(ratio_of "$ours" "$theirs")"
