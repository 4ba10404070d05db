#!/usr/bin/env bash
# playback: a 60-second two-channel (side-by-side 1280x480) recording with ADPCM sound played at
# normal speed through the player's real threads, pictures decoded as the video output would,
# sound through the audio renderer, twice: on the clocked sound device, whose cursor runs at
# exactly the nominal rate by the machine's clock as a sound card's does, and on SDL (its dummy
# driver here, whose clock runs some per cent fast). Prints lateness of the pictures against
# their due time (mean, 99th percentile), pictures dropped, resyncs, sound against the play clock
# at the end, CPU time per second of playback and peak memory. The goal, on the clocked device:
# no drops, no resync, drift and 99th-percentile lateness within one frame period.
# Last line (the clocked device): "playback: drops D resyncs S drift_ms X p99_late_ms Y cpu_per_s C".
source "$(dirname "$0")/common.sh"
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
build_release playback_bench kxfixture
input=$out/rec-1280x480-60s-adpcm.avi
if [ ! -s "$input" ] || [ "$fixture" -nt "$input" ]; then
    "$fixture" rec "$input" --seconds 60 --fps 30 --width 1280 --height 480 --audio adpcm \
        >/dev/null
fi
program=$(bench_program playback_bench)
echo "== SDL ($SDL_AUDIODRIVER driver)"
sdl=$("$program" "$input" sdl) || true
echo "$sdl" | sed '$d'
echo "== clocked sound device"
clocked=$("$program" "$input" clocked)
echo "$clocked" | sed '$d'
echo "on SDL: $(echo "$sdl" | tail -n 1 | sed 's/^playback: //')"
echo "$clocked" | tail -n 1
