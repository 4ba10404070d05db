#!/usr/bin/env bash
# window: what playing a recording costs in our window against the players a user would pick
# instead. The demo card's two-channel group 6-8 (1280x480 side by side, ADPCM sound) plays for
# SECONDS (60 unless given) through the real main window, the engine and the Qt display backend,
# and the same recordings (the same bytes, copied out of the card image with mcopy) play in
# ffplay and, where mpv is installed or can be installed (a dependency of this benchmark alone),
# in mpv with its plain X11 output, each in a window of the size of our video panel's picture,
# all on one virtual X display (Xvfb) and all with their sound on SDL's dummy driver. Our window
# plays twice a round so: with the side panels closed, and with the panels as start-up shows them
# (the map panel open, and the G-sensor panel as its setting says); and once more with the side
# panels closed on the clocked sound device, whose cursor runs at exactly the nominal rate as a
# sound card's does, for its drops and lateness (SDL's dummy driver moves its cursor in steps of
# its sleep, which the pictures then follow). The runs take turns, ROUNDS times (3 unless set);
# medians are compared.
#
# CPU is the player's own process, user and system, per second of playback: ours from the Space
# that starts it, the others' from two seconds after their start, for as long. What the X server
# spends drawing for each is printed beside it. Goals, printed and not enforced: the cheaper
# player's CPU at least 2.0 x ours with the side panels closed and 1.5 x with the map panel
# open; 0 drops, p99 lateness within one frame, the first picture after a grid click within
# 100 ms.
# The line above the last (our run on the clocked device of median CPU, side panels closed):
#   "drops D late_p99_ms L first_picture_ms F peak_mib M ffplay_peak_mib P mpv_peak_mib Q"
# Above those, the floor: what FFmpeg's decode and area scale of the same bytes cost alone, as
# fast as they go and at the recordings' own pace (a picture every 33 ms, as players decode them,
# which costs more a picture), and the CPU per second of the recordings played (the players'
# rates, each following its own sound on SDL's dummy driver, differ by a few per cent).
# Last line: "window: ratio R", R = the cheaper player's CPU per second over ours, side panels
# closed (above 1: we are cheaper).
source "$(dirname "$0")/common.sh"
seconds=${1:-60}
rounds=${ROUNDS:-3}

bash "$root/scripts/deps.sh"
build_release window_bench kxplay kxfixture
card=$(bash "$root/scripts/demo_card.sh" "$build")
export SDL_AUDIODRIVER=dummy

if ! command -v mpv >/dev/null; then
    echo "mpv is not installed: installing it for this benchmark" >&2
    apt-get install -y mpv >/dev/null 2>&1 ||
        { apt-get update >/dev/null 2>&1 && apt-get install -y mpv >/dev/null 2>&1; } || true
fi
have_mpv=$(command -v mpv >/dev/null && echo 1 || echo 0)
[ "$have_mpv" = 1 ] || echo "mpv could not be installed: compared with ffplay alone"

# The same bytes: the group's recordings copied out of the card's volume.
recs=$out/window-recs
mkdir -p "$recs"
names=(PICT0006.AVI PICT0007.AVI PICT0008.AVI)
if [ ! -s "$recs/${names[2]}" ] || [ "$card" -nt "$recs/${names[2]}" ]; then
    for n in "${names[@]}"; do mcopy -n -o -i "$card@@128M" "::$n" "$recs/$n"; done
fi
printf "file '%s'\n" "${names[@]/#/$recs/}" >"$recs/list.txt"

# One virtual display for every run.
dfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dfile" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -f "$dfile"' EXIT
for _ in $(seq 100); do [ -s "$dfile" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n 1 "$dfile")

ticks=$(getconf CLK_TCK)
# cpu_ticks PID: user + system clock ticks of the process, all its threads.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
field() { sed -n "s/.*\\<$1 \\([0-9.]*\\).*/\\1/p"; }
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# ours PANELS [clocked]: one run of our window; prints its last line with the X server's CPU
# added.
ours() {
    local cfg=$out/window-config x0 line
    # Every run starts as a first start does, from no settings file.
    rm -rf "$cfg"
    mkdir -p "$cfg"
    x0=$(cpu_ticks "$xvfb")
    KXPLAY_CONFIG_DIR=$cfg KXPLAY_DRIVES="E=$card" "$(bench_program window_bench)" "$seconds" 6 30 \
        "$@" >"$out/window.out" 2>"$out/window.err" || {
        cat "$out/window.err" >&2
        return 1
    }
    line=$(grep '^window:' "$out/window.out")
    # The X server's share over the whole run, start-up included, per second of playback: an
    # upper bound of what it spends for the playback itself.
    echo "$line xserver_cpu_per_s $(awk -v a="$x0" -v b="$(cpu_ticks "$xvfb")" -v t="$ticks" \
        -v s="$seconds" 'BEGIN {printf "%.3f", (b - a) / t / s}')"
}

# other NAME COMMAND...: plays in another player; prints "cpu_per_s C peak_mib M
# xserver_cpu_per_s X" over SECONDS of playback begun two seconds after its start.
other() {
    local name=$1 pid c0 x0 c1 x1 t0 t1 peak
    shift
    "$@" >"$out/window-$name.log" 2>&1 &
    pid=$!
    sleep 2
    local m0=0 m1=0
    c0=$(cpu_ticks "$pid") x0=$(cpu_ticks "$xvfb") t0=$(date +%s.%N)
    [ "$name" = mpv ] && m0=$(mpv_played 2>/dev/null || echo 0)
    sleep "$seconds"
    c1=$(cpu_ticks "$pid") x1=$(cpu_ticks "$xvfb") t1=$(date +%s.%N)
    [ "$name" = mpv ] && m1=$(mpv_played 2>/dev/null || echo 0)
    peak=$(awk '/^VmHWM/ {printf "%.1f", $2 / 1024}' "/proc/$pid/status")
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null || true
    awk -v a="$c0" -v b="$c1" -v xa="$x0" -v xb="$x1" -v t="$ticks" -v s0="$t0" -v s1="$t1" \
        -v m="$peak" -v p0="$m0" -v p1="$m1" 'BEGIN {
        w = s1 - s0
        printf "cpu_per_s %.3f peak_mib %s xserver_cpu_per_s %.3f media_per_s %.3f\n", (b - a) / t / w, m, (xb - xa) / t / w, (p1 - p0) / w
    }'
}
ffplay_run() {
    local w=${picture%x*} h=${picture#*x}
    other ffplay ffplay -hide_banner -loglevel error -nostats -x "$w" -y "$h" -f concat -safe 0 \
        -i "$recs/list.txt"
}
# The floor at the pace of playback: FFmpeg's decode and area scale of the same recordings, as
# the tight floor below, but read at their own rate (-re), a picture every 33 ms, as every player
# decodes them; and, once, FFmpeg's pacing alone (the pictures copied, nothing decoded), which
# the first includes.
# decode_scale_args: the arguments of that work, for ffmpeg after its own options (set once the
# picture's size is known): the decode at half size where the picture is shown at half its size
# or less, the area scale in YUV to the shown size, then into BGRA, as our window does.
decode_scale_args() {
    local half=()
    [ $((2 * ${picture%x*})) -le "$rec_w" ] && [ $((2 * ${picture#*x})) -le "$rec_h" ] &&
        half=(-lowres 1)
    ds_args=(-threads 1 -idct xvid "${half[@]}" -f concat -safe 0 -i "$recs/list.txt" -an
        -vf "scale=${picture%x*}:${picture#*x}:flags=area,format=yuvj420p,scale=flags=area,format=bgra"
        -threads 1 -f null -)
}
paced_run() {
    decode_scale_args
    other paced ffmpeg -v error -re "${ds_args[@]}"
}
pacing_run() {
    other pacing ffmpeg -v error -re -f concat -safe 0 -i "$recs/list.txt" -an -c:v copy -f null -
}
mpv_run() {
    other mpv mpv --no-config --really-quiet --no-osc --vo=x11 --ao=sdl --geometry="$picture" \
        --input-ipc-server="$out/window-mpv.sock" "${names[@]/#/$recs/}"
}
# The recordings' picture size.
rec_size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 \
    "$recs/${names[0]}")
rec_w=${rec_size%,*} rec_h=${rec_size#*,}
# The seconds of the recordings' list mpv has played, asked on its control socket.
durations=()
for n in "${names[@]}"; do
    durations+=("$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$recs/$n")")
done
mpv_played() {
    python3 - "$out/window-mpv.sock" "${durations[@]}" <<'PY'
import json, socket, sys
def ask(prop):
    s = socket.socket(socket.AF_UNIX)
    s.connect(sys.argv[1])
    s.sendall(json.dumps({"command": ["get_property", prop]}).encode() + b"\n")
    buf = b""
    while b"\n" not in buf:
        buf += s.recv(4096)
    return json.loads(buf.split(b"\n")[0]).get("data")
pos, t = ask("playlist-pos"), ask("time-pos")
print(sum(float(d) for d in sys.argv[2:2 + int(pos)]) + float(t))
PY
}

: >"$out/window-rounds.txt"
for r in $(seq "$rounds"); do
    closed=$(ours closed)
    picture=$(awk '$1 == "picture" {print $2}' "$out/window.out")
    start=$(ours start)
    start_picture=$(awk '$1 == "picture" {print $2}' "$out/window.out")
    clocked=$(ours closed clocked)
    ff=$(ffplay_run)
    mp="cpu_per_s 0 peak_mib 0 xserver_cpu_per_s 0"
    [ "$have_mpv" = 1 ] && mp=$(mpv_run)
    pf=$(paced_run)
    echo "round $r, picture $picture ($start_picture with the panels as at start): side panels closed: ${closed#window: } | panels as at start: ${start#window: } | side panels closed, clocked device: ${clocked#window: } | ffplay: $ff | mpv x11: $mp | decode and scale at the pace: $pf"
    printf '%s|%s|%s|%s|%s|%s\n' "$closed" "$start" "$ff" "$mp" "$clocked" "$pf" >>"$out/window-rounds.txt"
done

# col N NAME: the named figure of column N (1 closed, 2 start, 3 ffplay, 4 mpv, 5 closed on the
# clocked device, 6 the paced floor) of every round.
col() { cut -d'|' -f"$1" "$out/window-rounds.txt" | field "$2"; }
c_cpu=$(col 1 cpu_per_s | median)
s_cpu=$(col 2 cpu_per_s | median)
f_cpu=$(col 3 cpu_per_s | median)
m_cpu=$(col 4 cpu_per_s | median)
f_mib=$(col 3 peak_mib | median)
m_mib=$(col 4 peak_mib | median)
cheaper=$f_cpu
cheaper_name=ffplay
if [ "$have_mpv" = 1 ] && awk -v m="$m_cpu" -v f="$f_cpu" 'BEGIN {exit !(m < f)}'; then
    cheaper=$m_cpu
    cheaper_name="mpv x11"
fi
# Our run of median CPU, side panels closed, and the same with the panels as at start.
run_of() { cut -d'|' -f"$1" "$out/window-rounds.txt" | awk -v c="$2" '$0 ~ "cpu_per_s " c " " {print; exit}'; }
k_cpu=$(col 5 cpu_per_s | median)
c_line=$(run_of 5 "$k_cpu")
s_line=$(run_of 2 "$s_cpu")
awk -v c="$c_cpu" -v s="$s_cpu" -v f="$f_cpu" -v m="$m_cpu" -v n="$rounds" -v hm="$have_mpv" \
    -v cx="$(col 1 xserver_cpu_per_s | median)" -v sx="$(col 2 xserver_cpu_per_s | median)" \
    -v fx="$(col 3 xserver_cpu_per_s | median)" -v mx="$(col 4 xserver_cpu_per_s | median)" 'BEGIN {
    printf "medians of %d rounds, cpu_per_s (the X server beside it): ours, side panels closed %.3f (%.3f); ours, panels as at start %.3f (%.3f); ffplay %.3f (%.3f)",
        n, c, cx, s, sx, f, fx
    if (hm) printf "; mpv x11 %.3f (%.3f)", m, mx
    printf "\n"
}'
ratio() { awk -v o="$1" -v t="$2" 'BEGIN {printf "%.2f", (o > 0 ? t / o : 0)}'; }
# The floor under every player: FFmpeg's decode (XviD IDCT, or at half size, as ours decodes)
# and area scale to the picture's size in 32-bit BGRA of the same recordings, alone, on one
# thread, as fast as it goes, per second of the recordings. No sound, no display, no reading as
# playback reads.
media=$(printf '%s\n' "${durations[@]}" | awk '{s += $1} END {print s}')
floor_times=$(mktemp)
decode_scale_args
/usr/bin/time -f '%U %S' -o "$floor_times" ffmpeg -v error "${ds_args[@]}" >/dev/null 2>&1
floor=$(awk -v m="$media" '{printf "%.4f", ($1 + $2) / m}' "$floor_times")
rm -f "$floor_times"
echo "floor: FFmpeg's decode and area scale alone $floor cpu_per_s; the cheaper player over it" \
    "$(ratio "$floor" "$cheaper"), ours over it $(ratio "$floor" "$c_cpu") (1 would be nothing but the floor)"
p_cpu=$(col 6 cpu_per_s | median)
pacing=$(pacing_run | field cpu_per_s)
p_work=$(awk -v p="$p_cpu" -v q="$pacing" 'BEGIN {printf "%.4f", (p > q ? p - q : 0)}')
echo "paced floor: the same at the recordings' pace $p_cpu cpu_per_s, FFmpeg's pacing alone" \
    "$pacing, so the work $p_work; the cheaper player over it $(ratio "$p_work" "$cheaper")" \
    "(the ratio a player that did only this work would reach), ours over it $(ratio "$p_work" "$c_cpu")"
echo "side panels closed, on SDL: $(run_of 1 "$c_cpu" | sed 's/^window: //')"
echo "panels as at start, on SDL: ${s_line#window: }"
echo "side panels closed, on the clocked device: ${c_line#window: }"
echo "against $cheaper_name, the cheaper: side panels closed $(ratio "$c_cpu" "$cheaper") (goal >= 2.0), panels as at start $(ratio "$s_cpu" "$cheaper") (goal >= 1.5)"
# The players need not play at one rate: each follows its own sound, and SDL's dummy driver
# sleeps whole milliseconds per buffer, which runs a short buffer fast. Per second of the
# recordings played, side panels closed, on SDL, against mpv:
if [ "$have_mpv" = 1 ]; then
    o_rate=$(col 1 media_per_s | median) m_rate=$(col 4 media_per_s | median)
    echo "recording seconds played a second: ours $o_rate, mpv $m_rate; per second of the recordings," \
        "against mpv: $(awk -v oc="$c_cpu" -v orate="$o_rate" -v mc="$m_cpu" -v mr="$m_rate" \
            'BEGIN {printf "%.2f", (oc > 0 && orate > 0 && mr > 0) ? (mc / mr) / (oc / orate) : 0}')"
fi
echo "drops $(field drops <<<"$c_line") late_p99_ms $(field late_p99_ms <<<"$c_line")" \
    "first_picture_ms $(field first_picture_ms <<<"$c_line") peak_mib $(field peak_mib <<<"$c_line")" \
    "ffplay_peak_mib $f_mib mpv_peak_mib $([ "$have_mpv" = 1 ] && echo "$m_mib" || echo none)"
echo "window: ratio $(ratio "$c_cpu" "$cheaper")"
