#!/usr/bin/env bash
# Makes the demo card image once (later runs reuse it) and prints its path: a camera card with
# eight 30-second two-channel recordings with sound, GPS and G-sensor data: 1-2 one group,
# 3 locked, 4 alone, 5 damaged, 6-8 one group. Needs the release build's kxfixture.
set -euo pipefail
build=${1:?usage: demo_card.sh RELEASE_BUILD_DIR}
# Named after its picture (two 640 x 480 channels side by side, the camera's 1280 x 480): a card
# that an older run made with another picture is not reused.
card=$build/demo/card-1280x480.img
if [ ! -s "$card" ]; then
    mkdir -p "$(dirname "$card")"
    "$build/tools/kxfixture/kxfixture" card "$card.part" --size-mib 2100 --recordings 8 \
        --seconds 30 --width 640 --height 480 --channels 2 --locked 3 --damaged 5 \
        --gps-log >&2
    mv "$card.part" "$card"
fi
echo "$card"
