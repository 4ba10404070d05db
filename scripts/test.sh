#!/usr/bin/env bash
# Installs what is needed, checks the layer rule of the includes and the sources' format, builds
# the test build (address and undefined-behaviour sanitizers, warnings as errors) and runs every
# test; then builds the threaded tests under the thread sanitizer and runs those, builds the
# fuzzers with clang and runs each for a short while, and builds the release build with the
# project's defaults (as a user or a packager would). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}

bash scripts/deps.sh

# Calls go downward only, and nothing below the windows includes Qt.
python3 scripts/check_layers.py

# Every source file as clang-format writes it in the style of .clang-format.
mapfile -t sources < <(find src tests tools bench -type f \( -name '*.h' -o -name '*.hpp' \
  -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' \) | sort)
mkdir -p build
if ! clang-format --dry-run --Werror "${sources[@]}" >build/clang-format.log 2>&1; then
  echo "clang-format: these files differ from .clang-format (clang-format -i FILE mends one):" >&2
  grep -oE '^[^:]+:[0-9]+:[0-9]+: error' build/clang-format.log | cut -d: -f1 | sort -u |
    sed 's/^/  /' >&2
  exit 1
fi
echo "clang-format: all ${#sources[@]} source files keep to .clang-format"

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_SANITIZE=address
cmake --build build/test -j "$JOBS"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd build/test && ctest --output-on-failure -j "$JOBS" --timeout 900)

# The threaded tests again under the thread sanitizer (separate build: it cannot share one with ASan).
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_SANITIZE=thread -DKX_BUILD_UI=OFF
cmake --build build/tsan -j "$JOBS"
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
(cd build/tsan && ctest --output-on-failure -j "$JOBS" --timeout 900)

# The fuzzers of the reader and of the card layers, built with clang as bench/fuzz_reader.sh and
# bench/fuzz_card.sh build them, each run for 30 s on 2 workers from kxfixture's inputs: a change
# that breaks their build, or one that crashes, leaks, hangs or runs out of memory on an input
# they find, fails here.
FUZZ_BUILD_JOBS=$JOBS bench/fuzz_check.sh 30 2

# The release build with the defaults (optimised, warnings as errors), so that a compiler's
# warnings at its optimisation level stop CI as they would stop a packager; and its tests, the
# program as users run it: without the sanitizers' quarantine the allocator hands a freed block
# straight back, and a fault that hides under ASan shows here.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$JOBS"
(cd build/release && ctest --output-on-failure -j "$JOBS" --timeout 900)
echo "all tests passed ($ROOT)"
