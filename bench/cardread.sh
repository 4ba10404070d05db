#!/usr/bin/env bash
# cardread: reading one whole 128 MiB card file through the card file stream, in runs of RUN
# bytes (1 MiB unless set; the stream takes a run as large as the file in one read), against dd
# moving the same byte range of the card image with the same block size, both with the image in
# the page cache, median of 3 x REPEAT passes each, taken in turns of 3; and the time to open a
# card of 58 recordings and list them (the card system's Init and directory), beside mdir
# listing the same card volume.
# Last line: "cardread: ratio R", R = our read throughput / dd's (above 1: we are faster).
source "$(dirname "$0")/common.sh"
repeat=${REPEAT:-21}
run=${RUN:-1048576}
build_release cardread_bench kxfixture

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# An 8 GB card (15,523,840 sectors): 58 recording files, all of them recorded.
img=$work/card.img
"$fixture" card "$img" --size-mib 7580 --recordings 58 --seconds 2 --width 320 --height 240

# Both sides read the page cache: one pass first brings the file's range in.
dd if="$img" of=/dev/null bs=1M skip=128 count=256 status=none
# The page cache's speed drifts from second to second on a shared machine: ours and dd take
# turns, a few passes each, and each side's median is over all of its passes.
our_secs=()
dd_secs=()
for _ in $(seq "$repeat"); do
    out=$("$(bench_program cardread_bench)" "$img" PICT0001.AVI "$run" 3)
    read -r -a passes <<<"$(awk '$1 == "passes_s" {$1 = ""; print}' <<<"$out")"
    our_secs+=("${passes[@]}")
    addr=$(awk '$1 == "address" {print $2}' <<<"$out")
    size=$(awk '$1 == "address" {print $4}' <<<"$out")
    for _ in 1 2 3; do
        dd_secs+=("$(dd if="$img" of=/dev/null bs="$run" iflag=skip_bytes,count_bytes \
            skip="$addr" count="$size" 2>&1 | awk -F', ' '/copied/ {split($3, a, " "); print a[1]}')")
    done
done
echo "$out" | grep -v -e "^passes_s" -e "^read_mib_s"
open_ms=$(awk '$1 == "open_list_ms" {print $2}' <<<"$out")
median_of() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int(NR / 2) + 1]}'; }
ours=$(awk -v s="$size" -v t="$(median_of "${our_secs[@]}")" 'BEGIN {printf "%.1f", s / 1048576 / t}')
dd_mib_s=$(awk -v s="$size" -v t="$(median_of "${dd_secs[@]}")" 'BEGIN {printf "%.1f", s / 1048576 / t}')

mdir_start=$(date +%s%N)
mdir -i "$img@@128M" :: >/dev/null
mdir_ms=$(awk -v a="$mdir_start" -v b="$(date +%s%N)" 'BEGIN {printf "%.1f", (b - a) / 1e6}')

echo "read of $size bytes in runs of $run: ours $ours MiB/s, dd bs=$run $dd_mib_s MiB/s" \
    "(median of ${#our_secs[@]} passes each, in turns of 3)"
echo "open and list 58 recordings: ours $open_ms ms; mdir of the same volume $mdir_ms ms (one run, process start included)"
echo "cardread: ratio $(awk -v a="$ours" -v b="$dd_mib_s" 'BEGIN {printf "%.2f", a / b}')"
