#!/usr/bin/env bash
# cardformat: the camera format of an 8 GB card image (boot area, firmware slots, FAT32 card
# volume with 58 pre-allocated recording files, program copy, all flushed) against mkfs.fat
# making a FAT32 volume of the same size at the same 128 MiB offset, each on a fresh sparse
# image, best of REPEAT runs.
# Last line: "cardformat: ratio R", R = mkfs.fat's time / ours (above 1: we are faster).
source "$(dirname "$0")/common.sh"
repeat=${REPEAT:-5}
build_release cardformat_bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sectors=15523840
img=$work/card.img
ours=""
for _ in $(seq "$repeat"); do
    rm -f "$img"
    truncate -s $((sectors * 512)) "$img"
    ms=$("$(bench_program cardformat_bench)" "$img" 1 | awk '$1 == "format_ms" {print $2}')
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
