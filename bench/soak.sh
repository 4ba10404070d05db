#!/usr/bin/env bash
# soak [MINUTES]: a long run (30 minutes unless given) of the real main window under a virtual X
# display (Xvfb), playing the demo card's groups in turn, over and over, with the panels as
# start-up shows them, its sound on the clocked device (whose cursor runs at exactly the nominal
# rate, as a sound card's crystal does). Every minute it prints resident memory, the position
# reports and drops so far and the pictures' drift from the sound over the recording playing.
# Goals, printed: after the read-ahead store has filled (the first sample after the first group
# has played on to the end of the list, every recording read once), memory grows by less than
# 5 MiB over the run, counted from the lowest sample since; 0 drops; drift within a frame at the
# end. The minutes' lines are kept in build/release/bench/soak.txt.
# Last line: "soak: minutes N rss_growth_mib G drops D drift_ms T".
source "$(dirname "$0")/common.sh"
minutes=${1:-30}

bash "$root/scripts/deps.sh"
build_release window_bench kxplay kxfixture
card=$(bash "$root/scripts/demo_card.sh" "$build")
cfg=$out/soak-config
# A first start: no settings file.
rm -rf "$cfg"
mkdir -p "$cfg"
echo "soak: $minutes minutes on $card, load: $(uptime | sed 's/.*load/load/')"
SDL_AUDIODRIVER=dummy KXPLAY_CONFIG_DIR=$cfg KXPLAY_DRIVES="E=$card" \
    xvfb-run -a -s "-screen 0 1280x1024x24" "$(bench_program window_bench)" soak "$minutes" \
    clocked 2>"$out/soak.err" | tee "$out/soak.txt"
echo "load at the end: $(uptime | sed 's/.*load/load/')"
tail -n 1 "$out/soak.txt"
