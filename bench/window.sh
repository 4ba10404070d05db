#!/usr/bin/env bash
# window: the demo card's two-channel recordings (1280x480 side by side, ADPCM sound) played for
# 60 s through the real main window, the engine and the Qt display backend under a virtual X
# display (Xvfb), against the headless player benchmark on the same recordings, read from the
# same card image through the card system. Goals, printed and not enforced: 0 drops, p99
# lateness within one frame, the first picture after a grid click within 100 ms, CPU at most
# 1.3 x and peak memory at most 1.5 x the headless run.
#
# The comparison is like for like: the window plays on the clocked sound device the headless
# player plays on, so the engine runs exactly as there and what the window run costs more is the
# window's. The two take turns, ROUNDS times (3 unless set), and the medians are compared, as
# is the median of each round's own ratio: a virtual machine's speed drifts by a tenth or more
# from one minute to the next. Then the window plays once on SDL (its dummy driver), as the
# program plays, against the headless player on SDL, and once more with the map and G-sensor
# panels open.
# Each round also runs the bare paint path (bench/paint_floor_bench.cpp): a Qt window with one
# panel of the video panel's size repainted 30 times a second, nothing of ours in it. What it
# costs is what the desktop charges any Qt window for showing the video, and is printed against
# the headless player beside the goal.
# Last line (the window on the clocked device, its run of median CPU):
# "window: drops D late_p99_ms L cpu_per_s C first_picture_ms F peak_mib M".
source "$(dirname "$0")/common.sh"
seconds=${1:-60}
rounds=${ROUNDS:-3}

bash "$root/scripts/deps.sh"
build_release window_bench playback_bench paint_floor_bench kxplay kxfixture
card=$(bash "$root/scripts/demo_card.sh" "$build")
export SDL_AUDIODRIVER=dummy KXPLAY_CONFIG_DIR=$out/window-config

# Row 6 of the grid begins the 90-second group 6-8, which the window plays for the given
# seconds: the headless player plays the same group in a row for as long, so that its reader,
# too, reads ahead into the group's third recording in the last seconds.
headless=("$(bench_program playback_bench)" card "$card" PICT0006.AVI,PICT0007.AVI,PICT0008.AVI)
# on_display COMMAND...: runs it on the display there is, or on a virtual one.
on_display() {
    if [ -z "${DISPLAY:-}" ]; then
        xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
    else
        "$@"
    fi
}
window() {
    on_display env KXPLAY_DRIVES="E=$card" "$(bench_program window_bench)" "$seconds" 6 30 "$@" \
        2>"$out/window.err" || { cat "$out/window.err" >&2; return 1; }
}
floor_run() {
    on_display "$(bench_program paint_floor_bench)" 30 640 240 30 2>/dev/null | grep '^paint_floor:'
}
field() { sed -n "s/.*$1 \([0-9.]*\).*/\1/p"; }
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

: >"$out/window-rounds.txt"
: >"$out/window-floor.txt"
for r in $(seq "$rounds"); do
    /usr/bin/time -f "peak_kib %M" -o "$out/playback.time" \
        "${headless[@]}" clocked "$seconds" >"$out/headless.out" 2>/dev/null
    h_cpu=$(tail -n 1 "$out/headless.out" | field cpu_per_s)
    h_mib=$(awk '/^peak_kib/ {printf "%.1f", $2 / 1024}' "$out/playback.time")
    line=$(window 0 clocked | grep '^window:')
    w_cpu=$(field cpu_per_s <<<"$line")
    f_cpu=$(floor_run | field cpu_per_s)
    echo "round $r: headless cpu_per_s $h_cpu peak_mib $h_mib | ${line#window: } | bare paint path cpu_per_s $f_cpu"
    echo "$h_cpu $h_mib $w_cpu $line" >>"$out/window-rounds.txt"
    echo "$f_cpu" >>"$out/window-floor.txt"
done
h_cpu=$(cut -d' ' -f1 "$out/window-rounds.txt" | median)
h_mib=$(cut -d' ' -f2 "$out/window-rounds.txt" | median)
w_cpu=$(cut -d' ' -f3 "$out/window-rounds.txt" | median)
w_line=$(awk -v c="$w_cpu" '$3 == c {sub(/^[^ ]+ [^ ]+ [^ ]+ /, ""); print; exit}' \
    "$out/window-rounds.txt")
w_mib=$(field peak_mib <<<"$w_line")
# Each round's own ratio too: its two runs are next to each other in time.
paired=$(awk '$1 > 0 {print $3 / $1}' "$out/window-rounds.txt" | median)
awk -v wc="$w_cpu" -v hc="$h_cpu" -v wm="$w_mib" -v hm="$h_mib" -v n="$rounds" -v pr="$paired" 'BEGIN {
    printf "medians of %d rounds: headless cpu_per_s %.3f peak_mib %.1f, window cpu_per_s %.3f peak_mib %.1f\n",
        n, hc, hm, wc, wm
    printf "window against headless, both on the clocked device: cpu %.2f x (goal <= 1.3), memory %.2f x (goal <= 1.5)\n",
        (hc > 0 ? wc / hc : 0), (hm > 0 ? wm / hm : 0)
    printf "median of the per-round cpu ratios: %.2f x\n", pr
}'
awk -v f="$(median <"$out/window-floor.txt")" -v hc="$h_cpu" 'BEGIN {
    printf "the bare paint path alone (a Qt panel of 640x240 repainted 30 times a second): cpu_per_s %.3f, %.2f of what the headless player costs (the goal leaves the window 0.30 of it)\n",
        f, (hc > 0 ? f / hc : 0)
}'

# As the program plays: on SDL, against the headless player on SDL.
sdl=$(window | grep '^window:')
head_sdl=$({ "${headless[@]}" sdl "$seconds" 2>/dev/null || true; } | tail -n 1 | field cpu_per_s)
echo "on SDL: ${sdl#window: }"
awk -v wc="$(field cpu_per_s <<<"$sdl")" -v hs="$head_sdl" 'BEGIN {
    printf "window against headless, both on SDL: cpu %.2f x (headless cpu_per_s %.3f)\n",
        (hs > 0 ? wc / hs : 0), hs
}'
# The map page without a configured service shows its text; its timers and the bridge run as
# always.
panels=$(window 1 | grep '^window:')
echo "with panels, on SDL: ${panels#window: }"
echo "$w_line"
