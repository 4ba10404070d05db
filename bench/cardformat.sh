#!/usr/bin/env bash
# cardformat: the camera format of an 8 GB card image (boot area, firmware slots, FAT32 card
# volume with 58 pre-allocated recording files, program copy, all flushed) against mkfs.fat
# making a FAT32 volume of the same size at the same 128 MiB offset, each on a fresh sparse
# image, best of REPEAT runs.
# Last line: "cardformat: ratio R", R = mkfs.fat's time / ours (above 1: we are faster).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build/release
jobs=${JOBS:-6}
repeat=${REPEAT:-5}

echo "building the release build in $build"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_BUILD_UI=OFF \
    -DKX_BUILD_TESTS=OFF -DKX_WERROR=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target kx_storage kx_platform >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046
g++ -O2 -std=c++20 -I"$here/src" "$here/bench/cardformat.cpp" -o "$work/cardformat" \
    "$build/src/storage/libkx_storage.a" "$build/src/platform/libkx_platform.a" \
    $(pkg-config --libs libavcodec libswscale libavutil sdl2 freetype2 libcrypto) -lpthread

sectors=15523840
img=$work/card.img
ours=""
for _ in $(seq "$repeat"); do
    rm -f "$img"
    truncate -s $((sectors * 512)) "$img"
    ms=$("$work/cardformat" "$img" 1 | awk '$1 == "format_ms" {print $2}')
    if [ -z "$ours" ] || awk -v a="$ms" -v b="$ours" 'BEGIN {exit !(a < b)}'; then ours=$ms; fi
done

theirs=""
blocks=$(((sectors - 262144) / 2))
for _ in $(seq "$repeat"); do
    rm -f "$img"
    truncate -s $((sectors * 512)) "$img"
    start=$(date +%s%N)
    mkfs.fat -F 32 -S 512 -s 64 -f 1 -b 6 -i 12345678 -h 0 --offset=262144 "$img" "$blocks" \
        >/dev/null
    sync -f "$img"
    ms=$(awk -v a="$start" -v b="$(date +%s%N)" 'BEGIN {printf "%.1f", (b - a) / 1e6}')
    if [ -z "$theirs" ] || awk -v a="$ms" -v b="$theirs" 'BEGIN {exit !(a < b)}'; then theirs=$ms; fi
done

echo "camera format of $sectors sectors: ours $ours ms, mkfs.fat $theirs ms (best of $repeat; mkfs.fat's time includes its process start)"
echo "cardformat: ratio $(awk -v a="$theirs" -v b="$ours" 'BEGIN {printf "%.2f", a / b}')"
