#!/usr/bin/env bash
# cardread: reading one whole 128 MiB card file through the card file stream, in runs of RUN
# bytes (1 MiB unless set; the stream takes a run as large as the file in one read), against dd
# moving the same byte range of the card with the same block size, both from the page cache,
# median of 3 x REPEAT passes each, taken in turns of 3. The card is read where a card's bytes
# come from: an image on a disk file system (the build folder's), the same image on tmpfs, and a
# loop device over the image (a block device, as a card reader is), each named in its line.
# Beside it, the same recording read as the player's reader reads it (every chunk through the
# recording reader into the byte store), its page faults per pass, and the time to open the card
# and list its recordings (the card system's Init and directory), beside mdir listing the same
# card volume.
# Last line: "cardread: ratio R", R = our read throughput / dd's, the lowest of the three places
# (above 1: we are faster). Goal, printed: >= 0.9 in each.
source "$(dirname "$0")/common.sh"
repeat=${REPEAT:-21}
run=${RUN:-1048576}
build_release cardread_bench kxfixture

# The image lives in the build folder, on the disk's file system (a temporary folder may be tmpfs).
work=$(mktemp -d "$out/cardread.XXXXXX")
shm=$(mktemp -d /dev/shm/kx-cardread.XXXXXX)
loop=
trap 'rm -rf "$work" "$shm"; [ -n "$loop" ] && losetup -d "$loop"' EXIT

# An 8 GB card (15,523,840 sectors) with four 10-second two-channel recordings (1280x480).
img=$work/card.img
"$fixture" card "$img" --size-mib 7580 --recordings 4 --seconds 10 --width 640 --height 480 \
    --channels 2

median_of() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int(NR / 2) + 1]}'; }

# measure WHERE CARD: the figures of one place; its last line is "ratio R".
measure() {
    local where=$1 card=$2 out passes addr size our_secs=() dd_secs=() ours dd_mib_s
    # A block device's cache goes with its last close: held open here, it stays for both sides.
    exec 9<"$card"
    # Both sides read the page cache: one pass first brings the file's range in.
    dd if="$card" of=/dev/null bs=1M skip=128 count=256 status=none
    # The page cache's speed drifts from second to second on a shared machine: ours and dd take
    # turns, a few passes each, and each side's median is over all of its passes.
    for _ in $(seq "$repeat"); do
        out=$("$(bench_program cardread_bench)" "$card" PICT0001.AVI "$run" 3)
        read -r -a passes <<<"$(awk '$1 == "passes_s" {$1 = ""; print}' <<<"$out")"
        our_secs+=("${passes[@]}")
        addr=$(awk '$1 == "address" {print $2}' <<<"$out")
        size=$(awk '$1 == "address" {print $4}' <<<"$out")
        for _ in 1 2 3; do
            dd_secs+=("$(dd if="$card" of=/dev/null bs="$run" iflag=skip_bytes,count_bytes \
                skip="$addr" count="$size" 2>&1 | awk -F', ' '/copied/ {split($3, a, " "); print a[1]}')")
        done
    done
    ours=$(awk -v s="$size" -v t="$(median_of "${our_secs[@]}")" 'BEGIN {printf "%.1f", s / 1048576 / t}')
    dd_mib_s=$(awk -v s="$size" -v t="$(median_of "${dd_secs[@]}")" 'BEGIN {printf "%.1f", s / 1048576 / t}')
    echo "$where: read of $size bytes in runs of $run: ours $ours MiB/s, dd bs=$run $dd_mib_s MiB/s" \
        "(median of ${#our_secs[@]} passes each, in turns of 3): $(awk -v a="$ours" -v b="$dd_mib_s" \
        'BEGIN {printf "%.2f", a / b}') (goal >= 0.9)"
    awk '$1 == "player_mib_s" {printf "  the player'"'"'s reader: %s MiB/s over %s chunks, %s page faults a pass\n", $2, $4, $6}' <<<"$out"
    awk '$1 == "open_list_ms" {printf "  open and list the card'"'"'s %s files: %s ms\n", $4, $2}' <<<"$out"
    echo "ratio $(awk -v a="$ours" -v b="$dd_mib_s" 'BEGIN {printf "%.2f", a / b}')"
    exec 9<&-
}

results=()
res=$(measure "image on $(df --output=fstype "$work" | tail -n 1) ($work)" "$img")
grep -v '^ratio' <<<"$res"
results+=("$(awk '$1 == "ratio" {print $2}' <<<"$res")")

cp --sparse=always "$img" "$shm/card.img"
res=$(measure "image on $(df --output=fstype "$shm" | tail -n 1) ($shm)" "$shm/card.img")
rm -f "$shm/card.img"
grep -v '^ratio' <<<"$res"
results+=("$(awk '$1 == "ratio" {print $2}' <<<"$res")")

if loop=$(losetup -r -f --show "$img" 2>/dev/null); then
    res=$(measure "loop device $loop over the image" "$loop")
    grep -v '^ratio' <<<"$res"
    results+=("$(awk '$1 == "ratio" {print $2}' <<<"$res")")
else
    loop=
    echo "loop device: none could be made here (losetup failed), not measured"
fi

mdir_start=$(date +%s%N)
mdir -i "$img@@128M" :: >/dev/null
mdir_ms=$(awk -v a="$mdir_start" -v b="$(date +%s%N)" 'BEGIN {printf "%.1f", (b - a) / 1e6}')
echo "mdir listing the same volume: $mdir_ms ms (one run, process start included)"
echo "cardread: ratio $(printf '%s\n' "${results[@]}" | sort -g | head -n 1)"
