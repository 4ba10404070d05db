#!/bin/sh
# Cost on the window's thread of building a group's map track (60 one-minute recordings, one fix
# a second) and making the document that is pushed to the page, against the goal of 50 ms: the
# ratio is the goal over our median time. Run by hand from the source tree.
set -eu
cd "$(dirname "$0")/.."
N=${N:-60}
B=build/bench
cmake -S . -B $B -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_SANITIZE= -DKX_BUILD_UI=OFF \
    -DKX_BUILD_TESTS=OFF >/dev/null
cmake --build $B --target kx_platform >/dev/null
c++ -std=c++20 -O2 -fPIC -Isrc $(pkg-config --cflags Qt6Core) bench/map_track_bench.cpp \
    src/dialogs/map/GpsTrackTable.cpp src/dialogs/map/MapPageState.cpp \
    $B/src/platform/libkx_platform.a $(pkg-config --libs Qt6Core) -o $B/map_track_bench
set -- $($B/map_track_bench "$N" 50)
printf 'recordings %s, %s points\nbuild and document: %.3f ms (median of 50), %s bytes to the page\n' \
    "$N" "$((N * 60))" "$1" "$2"
echo "map_track: ratio $(echo "50 / $1" | bc -l | xargs printf '%.2f')"
