# Shared by the recording benchmarks: a release build of the storage layer and kxfixture, a
# bench program linked against it, and a 60-second 1280x720 recording made by kxfixture.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/release
out=$build/bench
mkdir -p "$out"

build_release() {
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_BUILD_TESTS=OFF \
        -DKX_BUILD_UI=OFF >/dev/null
    cmake --build "$build" -j 6 --target kx_storage kxfixture >/dev/null
}

# build_bench NAME: bench/NAME.cpp against the release libraries.
build_bench() {
    local name=$1
    c++ -std=c++20 -O2 -DNDEBUG -I"$root/src" "$root/bench/$name.cpp" \
        "$build/src/storage/libkx_storage.a" "$build/src/platform/libkx_platform.a" \
        $(pkg-config --libs libavcodec libswscale libavutil sdl2 freetype2 libcrypto) \
        -lpthread -o "$out/$name"
}

# make_input: the recording every benchmark of this family reads.
make_input() {
    input=$out/rec-1280x720-60s.avi
    if [ ! -s "$input" ] || [ "$build/tools/kxfixture/kxfixture" -nt "$input" ]; then
        "$build/tools/kxfixture/kxfixture" rec "$input" --seconds 60 --fps 30 --width 1280 \
            --height 720 --audio pcm >/dev/null
    fi
    frames=$((60 * 30))
}

# best_seconds RUNS COMMAND...: the shortest wall-clock time of the runs, in seconds.
best_seconds() {
    local runs=$1 best="" t0 t1 t
    shift
    for _ in $(seq "$runs"); do
        t0=$(date +%s.%N)
        "$@" >/dev/null 2>&1
        t1=$(date +%s.%N)
        t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')
        if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then
            best=$t
        fi
    done
    echo "$best"
}

fps_of() { awk -v n="$frames" -v t="$1" 'BEGIN { printf "%.1f", n / t }'; }
ratio_of() { awk -v ours="$1" -v theirs="$2" 'BEGIN { printf "%.2f", theirs / ours }'; }
