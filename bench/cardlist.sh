#!/usr/bin/env bash
# cardlist: a full card. A 64 GiB card image (a sparse file) holding 256 recordings of one
# second each, opened through the card system alone (its boot records, volume and directory)
# and through the real main window, whose open also loads the player's file list (every
# recording's header) and fills the file list and the date grid, timed until the grid has
# painted, ROUNDS times (5 unless set); against mdir listing the same volume (best of as many
# runs, process start included). Goal, printed: the window's open within 1 s.
# Last line: "cardlist: ratio R", R = mdir's time / the window's open (above 1: we are faster).
source "$(dirname "$0")/common.sh"
rounds=${ROUNDS:-5}
build_release cardlist_bench kxfixture

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
img=$work/card-64g.img
"$fixture" card "$img" --size-mib 65536 --recordings 256 --seconds 1 --width 320 --height 240
echo "image on $(df --output=fstype "$work" | tail -n 1), $(du -m "$img" | cut -f1) MiB of it written"

export SDL_AUDIODRIVER=dummy KXPLAY_CONFIG_DIR=$work/config
res=$("$(bench_program cardlist_bench)" "$img" "$rounds" 2>"$work/err") || {
    cat "$work/err" >&2
    exit 1
}
grep -v '^[0-9]* [0-9]*$' <<<"$res"
win_ms=$(awk '$1 == "window_open_ms" {print $2}' <<<"$res")
rows=$(awk '$1 == "window_open_ms" {print $6}' <<<"$res")
mdir_s=$(best_seconds "$rounds" mdir -i "$img@@128M" ::)
mdir_ms=$(awk -v s="$mdir_s" 'BEGIN {printf "%.1f", s * 1000}')
listed=$(mdir -i "$img@@128M" :: | awk '/ files/ {print $1}')
echo "open and list $rows recordings: the window $win_ms ms (median of $rounds, goal <= 1000 ms); mdir of the same volume ($listed files) $mdir_ms ms"
echo "cardlist: ratio $(awk -v o="$win_ms" -v t="$mdir_ms" 'BEGIN {printf "%.2f", (o > 0 ? t / o : 0)}')"
