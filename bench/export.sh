#!/bin/bash
# Throughput of the group export: ten minutes of 1280x720 card recordings (ten of 60 s in groups
# of three, as kxfixture lays out a card) exported by us, against the ffmpeg tool writing the same
# recordings, copied off the card, as MJPEG AVI at quantiser 3. Run by hand from the source tree.
source "$(dirname "$0")/rec_common.sh"
# GCC 12 at -O3 reports false overlaps and overflows in library string code.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_BUILD_TESTS=OFF \
    -DKX_BUILD_UI=OFF -DCMAKE_CXX_FLAGS="-Wno-restrict -Wno-stringop-overflow -Wno-array-bounds" \
    >/dev/null
cmake --build "$build" -j 6 --target kx_storage kxfixture >/dev/null
c++ -std=c++20 -O2 -DNDEBUG -I"$root/src" "$root/bench/export_bench.cpp" \
    "$build/src/storage/libkx_storage.a" "$build/src/platform/libkx_platform.a" \
    $(pkg-config --libs libavcodec libswscale libavutil sdl2 freetype2 fontconfig libcrypto) \
    -lpthread -o "$out/export_bench"

recordings=10
seconds=60
image=$out/export-card.img
if [ ! -s "$image" ] || [ "$build/tools/kxfixture/kxfixture" -nt "$image" ]; then
    "$build/tools/kxfixture/kxfixture" card "$image" --size-mib 2300 --recordings $recordings \
        --seconds $seconds --width 1280 --height 720 >/dev/null
fi
frames=$((recordings * seconds * 30))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/ours" "$work/src" "$work/ffmpeg"
for k in $(seq $recordings); do
    name=$(printf 'PICT%04d.AVI' "$k")
    mcopy -n -i "$image@@128M" "::$name" "$work/src/$name"
done

ours_best=""
for _ in 1 2 3; do
    rm -f "$work"/ours/*
    read -r t n < <("$out/export_bench" "$image" "$work/ours" $recordings 3)
    if [ "$n" != "$frames" ]; then
        echo "export wrote $n frames, $frames expected" >&2
        exit 1
    fi
    if [ -z "$ours_best" ] || awk -v t="$t" -v b="$ours_best" 'BEGIN { exit !(t < b) }'; then
        ours_best=$t
    fi
done

# The card file's index follows its movi list: ffmpeg is held to the recording's own frames.
run_ffmpeg() {
    for f in "$work"/src/*.AVI; do
        ffmpeg -v quiet -y -i "$f" -frames:v $((seconds * 30)) -c:v mjpeg -q:v 3 -c:a pcm_s16le \
            -f avi "$work/ffmpeg/$(basename "$f")"
    done
}
theirs_best=$(best_seconds 1 run_ffmpeg)

printf 'input: %d recordings of %d s at 1280x720, %d frames\n' $recordings $seconds $frames
printf 'ours: %.2f s (%s frames/s)\n' "$ours_best" "$(fps_of "$ours_best")"
printf 'ffmpeg -c:v mjpeg -q:v 3 -f avi: %.2f s (%s frames/s)\n' "$theirs_best" \
    "$(fps_of "$theirs_best")"
echo "export: ratio $(ratio_of "$ours_best" "$theirs_best")"
