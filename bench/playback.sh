#!/usr/bin/env bash
# playback: a 60-second two-channel (side-by-side 1280x480) recording with ADPCM sound played at
# normal speed through the player's real threads, pictures decoded as the video output would,
# sound through the audio renderer on SDL's dummy driver. Prints lateness of the pictures against
# their due time (mean, 99th percentile), pictures dropped, resyncs, sound against the play clock
# at the end, CPU time per second of playback and peak memory. The goal, printed and not
# enforced: no drops, no resync, drift and 99th-percentile lateness within one frame period.
# Last line: "playback: drops D resyncs S drift_ms X p99_late_ms Y cpu_per_s C".
source "$(dirname "$0")/rec_common.sh"
export SDL_AUDIODRIVER=dummy
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_BUILD_TESTS=OFF \
    -DKX_BUILD_UI=OFF >/dev/null
cmake --build "$build" -j 6 --target kx_engine kxfixture >/dev/null
# shellcheck disable=SC2046
c++ -std=c++20 -O2 -DNDEBUG -I"$root/src" "$root/bench/playback_bench.cpp" \
    "$build/src/engine/libkx_engine.a" "$build/src/storage/libkx_storage.a" \
    "$build/src/platform/libkx_platform.a" \
    $(pkg-config --libs libavcodec libswscale libavutil sdl2 freetype2 libcrypto) \
    -lpthread -o "$out/playback_bench"
input=$out/rec-1280x480-60s-adpcm.avi
if [ ! -s "$input" ] || [ "$build/tools/kxfixture/kxfixture" -nt "$input" ]; then
    "$build/tools/kxfixture/kxfixture" rec "$input" --seconds 60 --fps 30 --width 1280 \
        --height 480 --audio adpcm >/dev/null
fi
"$out/playback_bench" "$input"
