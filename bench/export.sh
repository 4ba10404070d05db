#!/bin/bash
# Throughput of the group export, ten minutes of card recordings (ten of 60 s in groups of three,
# as kxfixture lays out a card), on both of its paths:
#  - 1280x720 recordings are copied frame for frame: against dd moving the same number of bytes
#    off the card image;
#  - 720x240 recordings are re-encoded (decoded, dated, doubled to 720x480, encoded): against the
#    ffmpeg tool writing the same recordings, copied off the card, as MJPEG AVI at quantiser 3,
#    at one thread everywhere as the engine runs each codec object (-threads 1 on input and
#    output, -filter_threads 1), and with its default threads for reference.
# Run by hand from the source tree. Last line: the lower of the copy and re-encoding ratios.
source "$(dirname "$0")/common.sh"
build_release export_bench kxfixture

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

best_export() {  # IMAGE; prints the best of three times, checks the frame count
    local best="" t n
    for _ in 1 2 3; do
        rm -rf "$work/ours" && mkdir -p "$work/ours"
        read -r t n < <("$(bench_program export_bench)" "$1" "$work/ours" $recordings 3)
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
enc_ratio=$(ratio_of "$enc_ours" "$enc_single")
printf 'input: %d recordings of %d s each, %d frames\n' $recordings $seconds $frames
printf 'copy, 1280x720: ours %.2f s (%s frames/s), dd of the same %d bytes %.2f s\n' \
    "$copy_ours" "$(fps_of "$copy_ours")" "$copy_bytes" "$copy_dd"
echo "export copy against dd: ratio $copy_ratio"
printf 're-encode, 720x240 to 720x480: ours %.2f s (%s frames/s)\n' "$enc_ours" "$(fps_of "$enc_ours")"
printf '  ffmpeg at one thread everywhere %.2f s (%s frames/s), with default threads %.2f s (%s frames/s)\n' \
    "$enc_single" "$(fps_of "$enc_single")" "$enc_many" "$(fps_of "$enc_many")"
echo "export re-encode against ffmpeg at one thread: ratio $enc_ratio"
echo "export re-encode against ffmpeg with default threads: ratio $(ratio_of "$enc_ours" "$enc_many")"
echo "export: ratio $(smaller "$copy_ratio" "$enc_ratio")"
