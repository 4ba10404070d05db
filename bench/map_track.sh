#!/usr/bin/env bash
# Cost on the window's thread of building a group's map track (60 one-minute recordings, one fix
# a second) and making the document that is pushed to the page, against the goal of 50 ms: the
# ratio is the goal over our median time. Run by hand from the source tree.
source "$(dirname "$0")/common.sh"
N=${N:-60}
build_release map_track_bench
set -- $("$(bench_program map_track_bench)" "$N" 50)
printf 'recordings %s, %s points\nbuild and document: %.3f ms (median of 50), %s bytes to the page\n' \
    "$N" "$((N * 60))" "$1" "$2"
echo "map_track: ratio $(echo "50 / $1" | bc -l | xargs printf '%.2f')"
