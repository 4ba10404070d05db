#!/usr/bin/env bash
# Rendering speed: every frame of a 60-second 1280x720 recording read by our reader and shown
# through the controller's video output on the memory display (decode with one FFmpeg thread,
# as the engine runs every codec object, conversion to the display's 32-bit RGB, the on-screen
# speed label, the present stretched into the 1920x1080 panel), against the ffmpeg tool doing
# the same work, decoding and scaling to 1920x1080 BGRA:
#  - like for like, ffmpeg at one thread everywhere (-threads 1 on input and output,
#    -filter_threads 1);
#  - wall clock, ffmpeg with its default threads (all cores), with the CPU time of each.
# Then the time from KX_PlayIndex to the first picture shown, over 20 opens.
# Ratios above 1: we are faster. Last line: the wall-clock ratio.
source "$(dirname "$0")/common.sh"
runs=${RUNS:-3}
build_release render_bench first_picture_bench kxfixture
make_input
ours_program=$(bench_program render_bench)
"$ours_program" "$input"
read -r ours ours_cpu < <(timed "$runs" "$ours_program" "$input")
read -r single single_cpu < <(timed "$runs" ffmpeg -v error -threads 1 -i "$input" \
    -filter_threads 1 -vf scale=1920:1080,format=bgra -threads 1 -f null -)
read -r many many_cpu < <(timed "$runs" ffmpeg -v error -i "$input" \
    -vf scale=1920:1080,format=bgra -f null -)
echo "input: $input ($frames frames), best of $runs runs each"
echo "ours (render to the memory display): $ours s, $(fps_of "$ours") frames/s, CPU $ours_cpu s"
echo "ffmpeg at one thread everywhere: $single s, $(fps_of "$single") frames/s, CPU $single_cpu s"
echo "ffmpeg with default threads: $many s, $(fps_of "$many") frames/s, CPU $many_cpu s"
echo "like for like (one thread each): ratio $(ratio_of "$ours" "$single")"
SDL_AUDIODRIVER=dummy "$(bench_program first_picture_bench)" "$input"
echo "render: ratio $(ratio_of "$ours" "$many")"
