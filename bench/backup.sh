#!/bin/bash
# The window's backup of ten minutes of two-channel card recordings (ten of 60 s), each group
# saved through the backup dialog into the job, against dd moving the same number of bytes off
# the card image; and, for the re-encoding export, against ffmpeg transcoding the same
# recordings. Also the slowest answer of the window to a repaint while the jobs run (goal: within
# 100 ms). Run by hand from the source tree. Last line: the copy path's ratio (goal >= 0.9).
source "$(dirname "$0")/rec_common.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_BUILD_TESTS=OFF \
    -DKX_BUILD_UI=ON -DCMAKE_CXX_FLAGS="-Wno-restrict -Wno-stringop-overflow -Wno-array-bounds" \
    >/dev/null
cmake --build "$build" -j 6 --target kx_ui kxfixture >/dev/null
qrc=$(find "$build/src/app" -name 'qrc_kxres.cpp.o' | head -n 1)
moc=$(find "$build/src/app" -path '*kx_ui_resources*' -name 'mocs_compilation.cpp.o' | head -n 1)
c++ -std=c++20 -O2 -DNDEBUG -fPIC -I"$root/src" -I"$root/tests" \
    $(pkg-config --cflags Qt6Widgets Qt6Test) "$root/bench/backup_bench.cpp" $qrc $moc \
    "$build/src/app/libkx_ui.a" "$build/src/platform/qt/libkx_platform_qt.a" \
    "$build/src/engine/libkx_engine.a" "$build/src/storage/libkx_storage.a" \
    "$build/src/platform/libkx_platform.a" \
    $(pkg-config --libs Qt6Widgets Qt6Test libavcodec libswscale libavutil sdl2 freetype2 \
        fontconfig libcrypto) -lpthread -o "$out/backup_bench"

recordings=10
seconds=60
frames=$((recordings * seconds * 30))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_AUDIODRIVER=dummy

image=$out/backup-card-2ch.img
if [ ! -s "$image" ] || [ "$build/tools/kxfixture/kxfixture" -nt "$image" ]; then
    "$build/tools/kxfixture/kxfixture" card "$image" --size-mib 2300 --recordings $recordings \
        --seconds $seconds --width 320 --height 240 --channels 2 >/dev/null
fi

best="" bytes=0 repaint=0
for _ in 1 2 3; do
    rm -rf "$work/ours" && mkdir -p "$work/ours"
    read -r t b r < <("$out/backup_bench" "$image" "$work/ours" 2>/dev/null | tail -n 1) || true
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
