#!/usr/bin/env bash
# Rendering speed: every frame of a 60-second 1280x720 recording read by our reader and shown
# through the controller's video output on the memory display (decode with one FFmpeg thread,
# conversion, on-screen label, present stretched to a 1920x1080 panel), against
# "ffmpeg -i FILE -vf scale=1920:1080 -f null -" on the same file. Prints frames per second;
# ratio above 1 = we are faster. Also the time from KX_PlayIndex to the first picture shown.
source "$(dirname "$0")/rec_common.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_BUILD_TESTS=OFF \
    -DKX_BUILD_UI=OFF -DKX_WERROR=OFF >/dev/null
cmake --build "$build" -j 6 --target kx_engine kxfixture >/dev/null
c++ -std=c++20 -O2 -DNDEBUG -I"$root/src" "$root/bench/render_bench.cpp" \
    "$build/src/engine/libkx_engine.a" "$build/src/storage/libkx_storage.a" \
    "$build/src/platform/libkx_platform.a" \
    $(pkg-config --libs libavcodec libswscale libavutil sdl2 freetype2 fontconfig libcrypto) \
    -lpthread -o "$out/render_bench"
c++ -std=c++20 -O2 -DNDEBUG -I"$root/src" "$root/bench/first_picture_bench.cpp" \
    "$build/src/engine/libkx_engine.a" "$build/src/storage/libkx_storage.a" \
    "$build/src/platform/libkx_platform.a" \
    $(pkg-config --libs libavcodec libswscale libavutil sdl2 freetype2 fontconfig libcrypto) \
    -lpthread -o "$out/first_picture_bench"
make_input
"$out/render_bench" "$input"
ours=$(best_seconds 3 "$out/render_bench" "$input")
theirs=$(best_seconds 3 ffmpeg -v error -i "$input" -vf scale=1920:1080 -f null -)
single=$(best_seconds 3 ffmpeg -v error -threads 1 -i "$input" -vf scale=1920:1080 -f null -)
echo "input: $input ($frames frames)"
echo "ours (render to the memory display): $ours s, $(fps_of "$ours") frames/s"
echo "ffmpeg -vf scale=1920:1080 -f null: $theirs s, $(fps_of "$theirs") frames/s"
echo "ffmpeg -threads 1, same (for reference): $single s, $(fps_of "$single") frames/s"
SDL_AUDIODRIVER=dummy "$out/first_picture_bench" "$input"
echo "render: ratio $(ratio_of "$ours" "$theirs")"
