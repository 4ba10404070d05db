#!/usr/bin/env bash
# window: the demo card's two-channel recordings (1280x480 side by side, ADPCM sound) played for
# 60 s through the real main window, the engine and the Qt display backend under a virtual X
# display (Xvfb), against the headless player benchmark on a recording of the same size, rate
# and sound. Goals, printed and not enforced: 0 drops, p99 lateness within one frame, the first
# picture after a grid click within 100 ms, CPU at most 1.3 x and peak memory at most 1.5 x the
# headless run. Last line: "window: drops D late_p99_ms L cpu_per_s C first_picture_ms F peak_mib M".
source "$(dirname "$0")/common.sh"
seconds=${1:-60}

bash "$root/scripts/deps.sh"
# The headless reference: the player alone on a 60-second recording of the same kind, as
# bench/playback.sh builds and makes it; run again below for its peak memory.
bash "$root/bench/playback.sh" >"$out/playback.out" 2>&1
input=$out/rec-1280x480-60s-adpcm.avi
build_release window_bench kxplay kxfixture
card=$(bash "$root/scripts/demo_card.sh" "$build")

export SDL_AUDIODRIVER=dummy KXPLAY_CONFIG_DIR=$out/window-config
/usr/bin/time -f "peak_kib %M" -o "$out/playback.time" "$(bench_program playback_bench)" "$input" clocked \
    >/dev/null 2>&1
head_cpu=$(sed -n 's/^playback:.*cpu_per_s \([0-9.]*\).*/\1/p' "$out/playback.out")
# The same player on SDL's dummy driver, the sound library the window plays through.
head_sdl_cpu=$(sed -n 's/^on SDL:.*cpu_per_s \([0-9.]*\).*/\1/p' "$out/playback.out")
head_kib=$(sed -n 's/^peak_kib \([0-9]*\)/\1/p' "$out/playback.time")

# Row 6 of the grid begins the 90-second group 6-8: a minute plays across two take-overs.
run=(env KXPLAY_DRIVES="E=$card" "$(bench_program window_bench)" "$seconds" 6 30)
if [ -z "${DISPLAY:-}" ]; then
    run=(xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}")
fi
"${run[@]}" >"$out/window.out" 2>"$out/window.err" || { cat "$out/window.err" >&2; exit 1; }
grep -v '^window:' "$out/window.out" || true
line=$(grep '^window:' "$out/window.out")
win_cpu=$(sed -n 's/.*cpu_per_s \([0-9.]*\).*/\1/p' <<<"$line")
win_mib=$(sed -n 's/.*peak_mib \([0-9.]*\).*/\1/p' <<<"$line")
awk -v wc="$win_cpu" -v hc="$head_cpu" -v hs="$head_sdl_cpu" -v wm="$win_mib" -v hk="$head_kib" 'BEGIN {
    hm = hk / 1024
    printf "headless playback: cpu_per_s %.3f peak_mib %.1f\n", hc, hm
    printf "window against headless: cpu %.2f x (goal <= 1.3), memory %.2f x (goal <= 1.5)\n",
        (hc > 0 ? wc / hc : 0), (hm > 0 ? wm / hm : 0)
    if (hs > 0) printf "cpu against the headless player on SDL (as the window plays): %.2f x\n", wc / hs
}'
# The same run with the map and G-sensor panels open (the map page without a configured service
# shows its text; its timers and the bridge run as always): the same figures.
"${run[@]}" 1 >"$out/window-panels.out" 2>"$out/window-panels.err" ||
    { cat "$out/window-panels.err" >&2; exit 1; }
grep -v '^window:' "$out/window-panels.out" || true
echo "with panels: $(grep '^window:' "$out/window-panels.out" | sed 's/^window: //')"
echo "$line"
