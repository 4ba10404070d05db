#!/usr/bin/env bash
# The run command: installs what is needed, builds the release build, makes the demo card once
# (a camera card image with two channels, sound, GPS and G-sensor data, several groups, one
# locked and one damaged recording) and starts kxplay on it, named in KXPLAY_DRIVES the way a
# card reader would be found. Extra arguments are handed to kxplay.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "demo: no display to open the window on (DISPLAY is not set)" >&2
    exit 1
fi

bash "$root/scripts/deps.sh"

build=$root/build/release
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_BUILD_TESTS=OFF \
    -DKX_BUILD_UI=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target kxplay kxfixture >/dev/null

card=$(bash "$root/scripts/demo_card.sh" "$build")

export KXPLAY_DRIVES="E=$card${KXPLAY_DRIVES:+;$KXPLAY_DRIVES}"
exec "$build/src/app/kxplay" "$@"
