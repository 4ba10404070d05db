# Shared by the benchmark scripts: the release build in build/release (configured once by CMake,
# the benchmark programs its own targets), timing helpers, and the 60-second 1280x720 recording
# that the recording benchmarks read.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/release
out=$build/bench
fixture=$build/tools/kxfixture/kxfixture
mkdir -p "$out"

# build_release TARGET...: configures the release build and builds the named targets. The
# other options keep what the build already has (scripts/test.sh builds the same release build
# whole, tests and windows included).
build_release() {
    echo "building $* in the release build $build" >&2
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_BUILD_BENCH=ON \
        >/dev/null
    cmake --build "$build" -j "${JOBS:-6}" --target "$@" >/dev/null
}

# The program of a benchmark target.
bench_program() { echo "$build/bench/$1"; }

# make_input: the recording every benchmark of the recording family reads.
make_input() {
    input=$out/rec-1280x720-60s.avi
    if [ ! -s "$input" ] || [ "$fixture" -nt "$input" ]; then
        "$fixture" rec "$input" --seconds 60 --fps 30 --width 1280 --height 720 --audio pcm \
            >/dev/null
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

# timed RUNS COMMAND...: like best_seconds, but prints "WALL CPU" of the fastest run, CPU being
# user + system seconds of the command and its children.
timed() {
    local runs=$1 best="" cpu="" w u s times
    shift
    times=$(mktemp)
    for _ in $(seq "$runs"); do
        /usr/bin/time -f '%e %U %S' -o "$times" "$@" >/dev/null 2>&1
        read -r w u s <"$times"
        if [ -z "$best" ] || awk -v t="$w" -v b="$best" 'BEGIN { exit !(t < b) }'; then
            best=$w
            cpu=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')
        fi
    done
    rm -f "$times"
    echo "$best $cpu"
}

# smaller A B: the lower of two numbers.
smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b ? a : b) }'; }

fps_of() { awk -v n="$frames" -v t="$1" 'BEGIN { printf "%.1f", n / t }'; }
ratio_of() { awk -v ours="$1" -v theirs="$2" 'BEGIN { printf "%.2f", theirs / ours }'; }
