#!/bin/bash
# The window's backup of ten minutes of two-channel card recordings (ten of 60 s), each group
# saved through the backup dialog into the job, against dd moving the same number of bytes off
# the card image; and, for the re-encoding export, against ffmpeg transcoding the same
# recordings. Also the slowest answer of the window to a repaint while the jobs run (goal: within
# 100 ms). Run by hand from the source tree. Last line: the copy path's ratio (goal >= 0.9).
source "$(dirname "$0")/common.sh"
build_release backup_bench kxfixture
program=$(bench_program backup_bench)

recordings=10
seconds=60
frames=$((recordings * seconds * 30))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_AUDIODRIVER=dummy

image=$out/backup-card-2ch.img
if [ ! -s "$image" ] || [ "$fixture" -nt "$image" ]; then
    "$fixture" card "$image" --size-mib 2300 --recordings $recordings \
        --seconds $seconds --width 320 --height 240 --channels 2 >/dev/null
fi

best="" bytes=0 repaint=0
for _ in 1 2 3; do
    rm -rf "$work/ours" && mkdir -p "$work/ours"
    read -r t b r < <("$program" "$image" "$work/ours" 2>/dev/null | tail -n 1) || true
    if [ -z "${r:-}" ] || [ "$b" = 0 ]; then
        echo "backup_bench wrote nothing" >&2
        exit 1
    fi
    n=0
    for f in "$work"/ours/*.avi; do
        n=$((n + $(ffprobe -v error -select_streams v:0 -count_packets -show_entries \
            stream=nb_read_packets -of csv=p=0 "$f")))
    done
    if [ "$n" != "$frames" ]; then
        echo "backup wrote $n frames, $frames expected" >&2
        exit 1
    fi
    bytes=$b
    repaint=$(awk -v a="$repaint" -v b="$r" 'BEGIN { print (b > a ? b : a) }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
done
run_dd() {
    dd if="$image" of="$work/dd.bin" bs=1M skip=128 count=$(((bytes + 1048575) / 1048576)) \
        status=none
}
dd_time=$(best_seconds 3 run_dd)

mkdir -p "$work/src" "$work/ffmpeg"
for k in $(seq $recordings); do
    name=$(printf 'PICT%04d.AVI' "$k")
    mcopy -n -i "$image@@128M" "::$name" "$work/src/$name"
done
run_ffmpeg() {
    for f in "$work"/src/*.AVI; do
        ffmpeg -v quiet -y -i "$f" -frames:v $((seconds * 30)) -c:v mjpeg -q:v 3 \
            -c:a pcm_s16le -f avi "$work/ffmpeg/$(basename "$f")"
    done
}
ffmpeg_time=$(best_seconds 1 run_ffmpeg)

printf 'input: %d two-channel recordings of %d s each, %d frames\n' $recordings $seconds $frames
printf 'window backup (copy path): %.2f s (%s frames/s), %d bytes; dd of the same bytes %.2f s\n' \
    "$best" "$(fps_of "$best")" "$bytes" "$dd_time"
printf 'ffmpeg transcoding the same recordings: %.2f s (the export re-encodes only for one channel)\n' \
    "$ffmpeg_time"
printf 'slowest repaint during the backup: %.1f ms (goal 100 ms)\n' "$repaint"
echo "backup: ratio $(ratio_of "$best" "$dd_time")"
