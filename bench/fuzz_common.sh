# Shared by bench/fuzz_reader.sh, bench/fuzz_card.sh and bench/fuzz_check.sh (sourced from the
# project root).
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
      $launcher >"$out.configure.log" 2>&1 || { cat "$out.configure.log"; exit 1; }
  fi
  cmake --build "$out" --target "$@" kxfixture -j "${FUZZ_BUILD_JOBS:-8}" >"$out.build.log" 2>&1 ||
    { grep -E -A 3 'error|FAILED' "$out.build.log" | head -n 60; echo "fuzz: the build failed"; exit 1; }
  fixture="$out/tools/kxfixture/kxfixture"
}

# fuzz_run NAME SECONDS WORKERS CORPUS [flags...]: runs the fuzzer in fork mode with WORKERS
# processes for SECONDS, keeps going past faults (each one is saved under build/fuzz/NAME-faults/),
# then prints the totals: executions, executions per second, coverage of the corpus, faults.
# With FUZZ_STRICT=1 (scripts/test.sh) it returns 1 when any fault was found.
fuzz_run() {
  name=$1 secs=$2 workers=$3 corpus=$4
  shift 4
  faults="$out/$name-faults"
  log="$out/$name.log"
  # A check lists only what this run found.
  [ "${FUZZ_STRICT:-0}" != 1 ] || rm -rf "$faults"
  mkdir -p "$faults" "$corpus"
  # Faults are counted by the fork driver: a crash, a leak, a unit over 1 s or over 2 GB.
  fuzz_exec "$name" -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$secs" -artifact_prefix="$faults/" "$@" "$corpus" >"$log" 2>&1 || true
  last=$(grep -E '^#[0-9]+: cov:' "$log" | tail -n 1)
  [ -n "$last" ] || { tail -n 40 "$log"; echo "$name: the fuzzer did not run"; return 1; }
  runs=$(echo "$last" | sed -E 's/^#([0-9]+):.*/\1/')
  took=$(echo "$last" | sed -E 's/.* time: ([0-9]+)s.*/\1/')
  cov=$(echo "$last" | sed -E 's/.* cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+).*/\1 edges, \2 features, \3 inputs/')
  counts=$(echo "$last" | sed -E 's#.*oom/timeout/crash: ([0-9]+)/([0-9]+)/([0-9]+).*#\1 \2 \3#')
  # shellcheck disable=SC2086
  set -- $counts
  [ "$took" -gt 0 ] 2>/dev/null || took=1
  echo "$name: $workers workers, ${took} s (log: $log, faults: $faults/)"
  echo "$name: faults: $1 out of memory, $2 slow, $3 crashed or leaked"
  echo "$name: coverage: $cov"
  echo "$name: executions: $runs, executions per second: $((runs / took))"
  if [ "${FUZZ_STRICT:-0}" = 1 ] && [ $(($1 + $2 + $3)) -gt 0 ]; then
    # The fork driver keeps one line of each fault; the first kept input, run again, gives the
    # whole report.
    grep -E '^==[0-9]+== ?ERROR' "$log" | sed -E 's/^==[0-9]+== ?//' | sort | uniq -c
    first=$(find "$faults" -type f | head -n 1)
    if [ -n "$first" ]; then
      echo "$name: $first again:"
      again=$(fuzz_exec "$name" "$first" 2>&1 || true)
      echo "$again" | sed -n '/ERROR/,/^SUMMARY/p' | head -n 80
    fi
    echo "$name: FAILED, the fuzzer found faults (inputs in $faults/)"
    return 1
  fi
  return 0
}

# fuzz_exec NAME [flags...]: the fuzzer with the sanitizers and limits of every run: a crash, a
# leak, an input over 1 s or one over 2 GB is a fault.
fuzz_exec() {
  name=$1
  shift
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=tests/lsan.supp \
    "$out/bench/fuzz/$name" -timeout=1 -rss_limit_mb=2048 "$@"
}

# fuzz_seed_dir NAME CORPUS: copies the kept inputs of bench/fuzz/regress/NAME (inputs that once
# found a fault) into the corpus, so that every run starts by running them.
fuzz_seed_dir() {
  if [ -d "bench/fuzz/regress/$1" ]; then
    cp "bench/fuzz/regress/$1"/* "$2"/ 2>/dev/null || true
  fi
}

# fuzz_target NAME SEEDS KEPT MAX_LEN SECONDS WORKERS [flags...]: runs fuzzer NAME (built) over
# its corpus (build/fuzz/reader-corpus for reader_fuzz); SEEDS, a function, fills an empty corpus
# with its seeds first, and the kept inputs of bench/fuzz/regress/KEPT are added.
fuzz_target() {
  name=$1 seeds=$2 kept=$3 maxlen=$4 secs=$5 workers=$6
  shift 6
  corpus="$out/${name%_fuzz}-corpus"
  if [ -z "$(ls -A "$corpus" 2>/dev/null)" ]; then
    mkdir -p "$corpus"
    "$seeds"
  fi
  fuzz_seed_dir "$kept" "$corpus"
  fuzz_run "$name" "$secs" "$workers" "$corpus" -max_len="$maxlen" "$@"
}

# fuzz_reader SECONDS WORKERS [flags...]: the recording reader's fuzzer (reader_fuzz built). Its
# seeds are small recordings made by kxfixture.
fuzz_reader() { fuzz_target reader_fuzz reader_seeds reader 65536 "$@"; }

reader_seeds() {
  reader_seed pcm --audio pcm
  reader_seed adpcm --audio adpcm --gps
  reader_seed silent --audio none --no-gps
  reader_seed novideo --no-video
  reader_seed cipher --password secret
  reader_seed qiff --qiff
}

reader_seed() {  # name, kxfixture options
  n=$1
  shift
  ASAN_OPTIONS=detect_leaks=0 "$fixture" rec "$corpus/$n.avi" --seconds 1 --fps 5 \
    --width 32 --height 24 "$@" >/dev/null
}

# The two card fuzzers take the same inputs (bench/fuzz/CardRegions.h), seeded alike and started
# with the same kept inputs (bench/fuzz/regress/card); card_fuzz_seed must be built.
# fuzz_card SECONDS WORKERS [flags...]: the card's own structures (card_fuzz built): boot
# records, directory and lock map, card file streams and the card codec.
fuzz_card() { fuzz_target card_fuzz card_seeds card 1100000 "$@"; }
# fuzz_cardjobs SECONDS WORKERS [flags...]: the card jobs and tools (cardjobs_fuzz built).
fuzz_cardjobs() { fuzz_target cardjobs_fuzz card_seeds card 1100000 "$@"; }

# Cut from card images made by kxfixture into build/fuzz/card-seeds, once for both fuzzers (a
# caller that runs the two side by side makes them first: make_card_seeds).
card_seeds() {
  make_card_seeds
  cp "$seeds"/* "$corpus"/
}

make_card_seeds() {
  seeds="$out/card-seeds"
  [ ! -f "$seeds.made" ] || return 0
  rm -rf "$seeds"
  mkdir -p "$seeds"
  image="$out/card-seed.img"
  card_seed plain --recordings 2
  card_seed locked --recordings 3 --locked 1,2=0x08,3=0x0A
  card_seed cut --recordings 2 --damaged 1:cut --gps-log
  card_seed index --recordings 1 --damaged 1:index --channels 1
  rm -f "$image"
  touch "$seeds.made"
}

card_seed() {  # name, kxfixture options
  n=$1
  shift
  rm -f "$image"
  ASAN_OPTIONS=detect_leaks=0 "$fixture" card "$image" --size-mib 2200 --seconds 1 \
    --width 32 --height 24 "$@" >/dev/null
  ASAN_OPTIONS=detect_leaks=0 "$out/bench/fuzz/card_fuzz_seed" "$image" "$seeds/$n"
}
