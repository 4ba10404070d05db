#!/usr/bin/env bash
# Cost of burning the date into a 1280x720 frame: ours (a new mask every frame, as the video
# output does it) against the ffmpeg tool's drawtext filter (the difference between a run with
# and without the filter over the same generated frames). Run by hand from the source tree.
source "$(dirname "$0")/common.sh"
N=${N:-1000}
build_release overlay_bench
ours=$("$(bench_program overlay_bench)" "$N")

FONT=$(fc-match -f '%{file}' Arial)
# The source makes its frames in the output's format, so no conversion weighs on either run.
src="-f lavfi -i color=c=0x5a5a5a:size=1280x720:rate=25,format=yuvj422p -frames:v $N"
secs() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -1; }
plain=$(secs ffmpeg -v error -threads 1 $src -f null -)
text=$(secs ffmpeg -v error -threads 1 $src -vf \
    "drawtext=fontfile=$FONT:text='2026/12/21  23\:%{pts\:hms}':x=980:y=703:fontsize=16:fontcolor=white:borderw=1:bordercolor=black" \
    -f null -)
theirs=$(echo "($text - $plain) * 1000000 / $N" | bc -l)
printf 'frames %s\nours: %.1f us per frame\nffmpeg drawtext: %.1f us per frame (%.2f s with, %.2f s without)\n' \
    "$N" "$ours" "$theirs" "$text" "$plain"
echo "overlay: ratio $(echo "$theirs / $ours" | bc -l | xargs printf '%.2f')"
