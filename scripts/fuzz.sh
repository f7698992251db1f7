#!/bin/sh
# Builds the libFuzzer targets (fuzz/<name>_fuzz.cpp) with clang in
# build-fuzz/, the program's libraries instrumented for coverage, with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs each target
# under a private Xvfb from its seed corpus in fuzz/corpus/<name>/.
#
#   scripts/fuzz.sh [--ci] [--time SECONDS | --runs N] [--jobs J] [NAME...]
#
# --time: seconds per target (default 60); --runs: executions per target
# instead; --jobs: targets run at the same time (default 2); NAME: some of
# the targets (resources, font_list, markup, visual, window_id, ...).
# --ci: every target for 20 seconds. The script fails on any finding.
# The build is build-fuzz/, or NOCTURNE_BUILD_DIR (a new directory or a
# fuzz build). New inputs go to BUILD/corpus/<name>/ (the seeds stay as they
# are), findings to BUILD/findings/<name>/, each run's output to
# BUILD/logs/<name>.log. NOCTURNE_FUZZ_CFLAGS adds compiler flags. A line
# of progress comes at least once a minute.
set -eu
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages $BUILD_PACKAGES clang libclang-rt-dev xvfb xauth x11-utils

time_limit=60
runs=""
jobs=2
ci=0
names=""
while [ $# -gt 0 ]; do
  case $1 in
  --ci) ci=1; time_limit=20 ;;
  --time) time_limit=$2; shift ;;
  --runs) runs=$2; shift ;;
  --jobs) jobs=$2; shift ;;
  -*) echo "usage: $0 [--ci] [--time S | --runs N] [--jobs J] [NAME...]" >&2
      exit 2 ;;
  *) names="$names $1" ;;
  esac
  shift
done

# The fuzz build has flags of its own, so it is made in a directory of its
# own; a directory the user names is taken only if it is new or a fuzz
# build already, never reconfigured from something else.
build=${NOCTURNE_BUILD_DIR:-build-fuzz}
if [ -f "$build/CMakeCache.txt" ] &&
   ! grep -q "^NOCTURNE_FUZZ:BOOL=ON" "$build/CMakeCache.txt"; then
  echo "fuzz: $build/ is not a fuzz build; name a new directory" >&2
  exit 2
fi
echo "fuzz: building in $build/ (clang, RelWithDebInfo, sanitizers and coverage)"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g ${NOCTURNE_FUZZ_CFLAGS:-}"
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNOCTURNE_TESTS=OFF -DNOCTURNE_FUZZ=ON \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
# The machine may be shared: at most 8 compilers at once, unless
# CMAKE_BUILD_PARALLEL_LEVEL says otherwise.
cpus=$(nproc)
[ "$cpus" -gt 8 ] && cpus=8
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$cpus} \
  cmake --build "$build" --target fuzz >"$build/fuzz-build.log" 2>&1 ||
  { tail -40 "$build/fuzz-build.log"; echo "fuzz build failed" >&2; exit 1; }

if [ -z "$names" ]; then
  for f in fuzz/*_fuzz.cpp; do
    n=$(basename "$f" _fuzz.cpp)
    names="$names $n"
  done
fi

XVFB_PID="" pids=""
on_exit 'progress_stop; stop_pids $pids "$XVFB_PID"'
# A 24-bit and an 8-bit screen, so that every visual class is there.
start_xvfb 1280x1024x24 800x600x8

# The libraries keep what the toolkit, Xlib and fontconfig set up once; only
# leaks per input count (libFuzzer checks those itself).
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:leak_check_at_exit=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan.supp}"

mkdir -p $build/logs
if [ -n "$runs" ]; then limit="-runs=$runs"; else limit="-max_total_time=$time_limit"; fi

run_one() {
  n=$1
  mkdir -p $build/corpus/$n $build/findings/$n
  # -close_fd_mask=2: the accessors' messages about bad values are expected
  # by the thousand; libFuzzer and the targets' own reports still get out.
  # The script's cleanup ends this subshell, and the subshell its target.
  $build/fuzz/${n}_fuzz $limit -max_len=4096 -timeout=10 \
    -rss_limit_mb=2048 -close_fd_mask=2 -print_final_stats=1 \
    -artifact_prefix=$build/findings/$n/ \
    $build/corpus/$n fuzz/corpus/$n >$build/logs/$n.log 2>&1 &
  target=$!
  trap 'kill "$target" 2>/dev/null; wait "$target"; exit 143' TERM
  if wait "$target"; then
    stats=$(grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' \
      $build/logs/$n.log | sed 's/.*: *//' | tr '\n' ' ')
    cov=$(grep -E '^#[0-9]+.*cov:' $build/logs/$n.log | tail -1 |
      sed -E 's/.*(cov: [0-9]+ ft: [0-9]+).*/\1/')
    set -- $stats
    echo "$n: ok, ${1:-?} runs, ${2:-?}/s, $cov"
  else
    echo "$n: FINDING (see $build/logs/$n.log, $build/findings/$n/)"
    grep -E 'ERROR|property broken|SUMMARY|Test unit written' \
      $build/logs/$n.log | head -5
    return 1
  fi
}

status=0
pids=""
running=0
batch=""
started=0
total=$(echo $names | wc -w)
progress_start fuzz
for n in $names; do
  [ -x $build/fuzz/${n}_fuzz ] || { echo "$n: no such target" >&2; status=1; continue; }
  run_one "$n" &
  pids="$pids $!"
  batch="$batch $n"
  started=$((started + 1))
  running=$((running + 1))
  if [ $running -ge "$jobs" ]; then
    progress "running$batch ($started of $total targets started)"
    for p in $pids; do wait "$p" || status=1; done
    pids=""
    batch=""
    running=0
  fi
done
progress "running$batch ($started of $total targets started)"
for p in $pids; do wait "$p" || status=1; done
progress_stop
[ $ci = 1 ] && [ $status = 0 ] && echo "fuzz: no findings"
exit $status
