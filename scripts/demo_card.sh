#!/usr/bin/env bash
# Makes the demo card image and prints its path: a camera card with eight 30-second two-channel
# recordings with sound, GPS and G-sensor data: 1-2 one group, 3 locked, 4 alone, 5 damaged, 6-8
# one group. Needs the release build's kxfixture. Later runs reuse the card as long as the same
# kxfixture would make the same card; a card made by another kxfixture (one that wrote another
# layout, or other sound) or with other options is made again.
set -euo pipefail
build=${1:?usage: demo_card.sh RELEASE_BUILD_DIR}
fixture=$build/tools/kxfixture/kxfixture
# Named after its picture (two 640 x 480 channels side by side, the camera's 1280 x 480).
card=$build/demo/card-1280x480.img
# 2300 MiB: enough clusters that FAT tools (mtools, fsck.fat) take the volume for the FAT32 it
# is, so a recording can be copied out and checked with ffmpeg.
options=(--size-mib 2300 --recordings 8 --seconds 30 --width 640 --height 480 --channels 2
    --locked 3 --damaged 5 --gps-log)
# What made the card: the fixture program itself and its options.
stamp=$({
    sha256sum <"$fixture"
    printf '%s\n' "${options[@]}"
} | sha256sum | cut -d' ' -f1)
if [ ! -s "$card" ] || [ "$(cat "$card.stamp" 2>/dev/null)" != "$stamp" ]; then
    mkdir -p "$(dirname "$card")"
    rm -f "$card" "$card.stamp"
    "$fixture" card "$card.part" "${options[@]}" >&2
    mv "$card.part" "$card"
    echo "$stamp" >"$card.stamp"
fi
echo "$card"
