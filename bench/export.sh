#!/bin/bash
# Throughput of the group export, ten minutes of card recordings (ten of 60 s in groups of three,
# as kxfixture lays out a card), on both of its paths:
#  - 1280x720 recordings are copied frame for frame: against dd moving the same number of bytes
#    off the card image;
#  - 720x240 recordings are re-encoded (decoded, dated, doubled to 720x480, encoded) on the
#    export's frame workers (one per core): against the ffmpeg tool writing the same recordings,
#    copied off the card, as MJPEG AVI at quantiser 3, as a user runs it (its default threads),
#    and for reference at one thread everywhere (-threads 1 on input and output,
#    -filter_threads 1) beside our export with no workers.
# Also the export's peak resident memory with its workers. Run by hand from the source tree,
# on an idle machine (the load average is printed). Last line: the re-encoding ratio against
# ffmpeg with its default threads.
source "$(dirname "$0")/common.sh"
build_release export_bench kxfixture

load=$(cut -d' ' -f1-3 /proc/loadavg)
workers=$(nproc)
[ "$workers" -gt 16 ] && workers=16
recordings=10
seconds=60
frames=$((recordings * seconds * 30))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_card() {  # IMAGE WIDTH HEIGHT
    if [ ! -s "$1" ] || [ "$fixture" -nt "$1" ]; then
        "$fixture" card "$1" --size-mib 2300 --recordings $recordings \
            --seconds $seconds --width "$2" --height "$3" >/dev/null
    fi
}

best_export() {  # IMAGE [WORKERS]; prints the best of three times, checks the frame count
    local best="" t n
    for _ in 1 2 3; do
        rm -rf "$work/ours" && mkdir -p "$work/ours"
        read -r t n < <("$(bench_program export_bench)" "$1" "$work/ours" $recordings 3 ${2:-0})
        if [ "$n" != "$frames" ]; then
            echo "export wrote $n frames, $frames expected" >&2
            exit 1
        fi
        if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
    done
    echo "$best"
}

# Copy path.
copy_image=$out/export-card-720p.img
make_card "$copy_image" 1280 720
copy_ours=$(best_export "$copy_image")
copy_bytes=$(du -cb "$work"/ours/* | tail -n 1 | cut -f1)
run_dd() {
    dd if="$copy_image" of="$work/dd.bin" bs=1M skip=128 count=$(((copy_bytes + 1048575) / 1048576)) \
        status=none
}
copy_dd=$(best_seconds 3 run_dd)

# Re-encoding path.
enc_image=$out/export-card-240.img
make_card "$enc_image" 720 240
enc_ours=$(best_export "$enc_image")
enc_alone=$(best_export "$enc_image" -1)
rm -rf "$work/ours" && mkdir -p "$work/ours"
peak_kib=$(/usr/bin/time -f '%M' "$(bench_program export_bench)" "$enc_image" "$work/ours" \
    $recordings 3 2>&1 >/dev/null | tail -n 1)
mkdir -p "$work/src" "$work/ffmpeg"
for k in $(seq $recordings); do
    name=$(printf 'PICT%04d.AVI' "$k")
    mcopy -n -i "$enc_image@@128M" "::$name" "$work/src/$name"
done
# The card file's index follows its movi list: ffmpeg is held to the recording's own frames.
run_ffmpeg() {  # extra input/output options...
    for f in "$work"/src/*.AVI; do
        ffmpeg -v quiet -y "$@" -i "$f" -frames:v $((seconds * 30)) -vf scale=720:480 -c:v mjpeg \
            -q:v 3 -c:a pcm_s16le "$@" -f avi "$work/ffmpeg/$(basename "$f")"
    done
}
run_ffmpeg_single() { run_ffmpeg -threads 1 -filter_threads 1; }
enc_single=$(best_seconds 1 run_ffmpeg_single)
enc_many=$(best_seconds 1 run_ffmpeg)

copy_ratio=$(ratio_of "$copy_ours" "$copy_dd")
printf 'load average before the runs: %s\n' "$load"
printf 'input: %d recordings of %d s each, %d frames\n' $recordings $seconds $frames
printf 'copy, 1280x720: ours %.2f s (%s frames/s), dd of the same %d bytes %.2f s\n' \
    "$copy_ours" "$(fps_of "$copy_ours")" "$copy_bytes" "$copy_dd"
echo "export copy against dd: ratio $copy_ratio"
printf 're-encode, 720x240 to 720x480: ours on %d workers %.2f s (%s frames/s), peak memory %d MiB\n' \
    "$workers" "$enc_ours" "$(fps_of "$enc_ours")" $((peak_kib / 1024))
printf '  ours with no workers %.2f s (%s frames/s), ffmpeg at one thread everywhere %.2f s (%s frames/s): ratio %s\n' \
    "$enc_alone" "$(fps_of "$enc_alone")" "$enc_single" "$(fps_of "$enc_single")" \
    "$(ratio_of "$enc_alone" "$enc_single")"
printf '  ffmpeg with default threads %.2f s (%s frames/s)\n' "$enc_many" "$(fps_of "$enc_many")"
echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "export: ratio $(ratio_of "$enc_ours" "$enc_many")"
