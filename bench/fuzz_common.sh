# Shared by bench/fuzz_reader.sh and bench/fuzz_card.sh (sourced from the project root).
# The fuzzers are built by CMake into build/fuzz with clang, ASan+UBSan and libFuzzer's coverage
# instrumentation over the whole storage layer; the test build (gcc) is not touched.

# fuzz_args NAME "$@": sets secs and workers from the first two arguments, and nargs to how many
# of them were given (the caller shifts them off; the rest go to libFuzzer).
fuzz_args() {
  name=$1
  shift
  case "${1:-}" in
    -h|--help)
      echo "usage: bench/$name.sh [seconds, default 60] [workers, default 1] [libFuzzer flags...]"
      exit 0 ;;
  esac
  secs=${1:-60}
  workers=${2:-1}
  nargs=$(( $# < 2 ? $# : 2 ))
}

# fuzz_build TARGET...: configures build/fuzz once and builds the targets (and kxfixture).
fuzz_build() {
  command -v clang++ >/dev/null || { echo "fuzz: clang++ is not installed"; exit 1; }
  out=build/fuzz
  mkdir -p build
  if [ ! -f "$out/build.ninja" ]; then
    launcher=""
    command -v ccache >/dev/null &&
      launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
    # shellcheck disable=SC2086
    CC=clang CXX=clang++ cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKX_BUILD_UI=OFF -DKX_BUILD_TESTS=OFF -DKX_BUILD_BENCH=OFF -DKX_FUZZ=ON \
      -DKX_SANITIZE=address \
      -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
      $launcher >"$out.configure.log" 2>&1 || { cat "$out.configure.log"; exit 1; }
  fi
  cmake --build "$out" --target "$@" kxfixture -j "${FUZZ_BUILD_JOBS:-8}" >"$out.build.log" 2>&1 ||
    { tail -n 60 "$out.build.log"; exit 1; }
  fixture="$out/tools/kxfixture/kxfixture"
}

# fuzz_run NAME SECONDS WORKERS CORPUS [flags...]: runs the fuzzer in fork mode with WORKERS
# processes for SECONDS, keeps going past faults (each one is saved under build/fuzz/NAME-faults/),
# then prints the totals: executions, executions per second, coverage of the corpus, faults.
fuzz_run() {
  name=$1 secs=$2 workers=$3 corpus=$4
  shift 4
  faults="$out/$name-faults"
  log="$out/$name.log"
  mkdir -p "$faults" "$corpus"
  # Faults are counted by the fork driver: a crash, a leak, a unit over 1 s or over 2 GB.
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=tests/lsan.supp \
    "$out/bench/fuzz/$name" -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
      -timeout=1 -rss_limit_mb=2048 -max_total_time="$secs" -artifact_prefix="$faults/" \
      "$@" "$corpus" >"$log" 2>&1 || true
  last=$(grep -E '^#[0-9]+: cov:' "$log" | tail -n 1)
  [ -n "$last" ] || { tail -n 40 "$log"; echo "$name: the fuzzer did not run"; exit 1; }
  runs=$(echo "$last" | sed -E 's/^#([0-9]+):.*/\1/')
  took=$(echo "$last" | sed -E 's/.* time: ([0-9]+)s.*/\1/')
  cov=$(echo "$last" | sed -E 's/.* cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+).*/\1 edges, \2 features, \3 inputs/')
  bad=$(echo "$last" | sed -E 's#.*oom/timeout/crash: ([0-9]+)/([0-9]+)/([0-9]+).*#\1 out of memory, \2 slow, \3 crashed or leaked#')
  [ "$took" -gt 0 ] 2>/dev/null || took=1
  echo "$name: $workers workers, ${took} s (log: $log, faults: $faults/)"
  echo "$name: faults: $bad"
  echo "$name: coverage: $cov"
  echo "$name: executions: $runs, executions per second: $((runs / took))"
}
