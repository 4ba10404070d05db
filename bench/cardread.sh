#!/usr/bin/env bash
# cardread: reading one whole 128 MiB card file through the card file stream (64 KiB reads)
# against dd of the same byte range of the card image, both with the image in the page cache;
# and the time to open a card of 58 recordings and list them (the card system's Init and
# directory), beside mdir listing the same card volume.
# Last line: "cardread: ratio R", R = our read throughput / dd's (above 1: we are faster).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build/release
jobs=${JOBS:-6}
repeat=${REPEAT:-5}

echo "building the release build in $build"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_BUILD_UI=OFF \
    -DKX_BUILD_TESTS=OFF -DKX_WERROR=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target kxfixture kx_storage kx_platform >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046
g++ -O2 -std=c++20 -I"$here/src" "$here/bench/cardread.cpp" -o "$work/cardread" \
    "$build/src/storage/libkx_storage.a" "$build/src/platform/libkx_platform.a" \
    $(pkg-config --libs libavcodec libswscale libavutil sdl2 freetype2 libcrypto) -lpthread

# An 8 GB card (15,523,840 sectors): 58 recording files, all of them recorded.
img=$work/card.img
"$build/tools/kxfixture/kxfixture" card "$img" --size-mib 7580 --recordings 58 --seconds 2 \
    --width 320 --height 240

out=$("$work/cardread" "$img" PICT0001.AVI 65536 "$repeat")
echo "$out"
addr=$(awk '$1 == "address" {print $2}' <<<"$out")
size=$(awk '$1 == "address" {print $4}' <<<"$out")
ours=$(awk '$1 == "read_mib_s" {print $2}' <<<"$out")
open_ms=$(awk '$1 == "open_list_ms" {print $2}' <<<"$out")

best_dd=""
for _ in $(seq "$repeat"); do
    secs=$(dd if="$img" of=/dev/null bs=64K iflag=skip_bytes,count_bytes skip="$addr" \
        count="$size" 2>&1 | awk -F', ' '/copied/ {split($3, a, " "); print a[1]}')
    if [ -z "$best_dd" ] || awk -v a="$secs" -v b="$best_dd" 'BEGIN {exit !(a < b)}'; then
        best_dd=$secs
    fi
done
dd_mib_s=$(awk -v s="$size" -v t="$best_dd" 'BEGIN {printf "%.1f", s / 1048576 / t}')

mdir_start=$(date +%s%N)
mdir -i "$img@@128M" :: >/dev/null
mdir_ms=$(awk -v a="$mdir_start" -v b="$(date +%s%N)" 'BEGIN {printf "%.1f", (b - a) / 1e6}')

echo "read of $size bytes: ours $ours MiB/s, dd $dd_mib_s MiB/s (best of $repeat)"
echo "open and list 58 recordings: ours $open_ms ms; mdir of the same volume $mdir_ms ms (one run, process start included)"
echo "cardread: ratio $(awk -v a="$ours" -v b="$dd_mib_s" 'BEGIN {printf "%.2f", a / b}')"
