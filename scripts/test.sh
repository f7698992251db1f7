#!/bin/sh
# Builds the program and its tests and runs the whole suite under a private
# Xvfb: once as a normal build (build-test/), then once with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), then every fuzz target for a
# short bounded time (build-fuzz/). Each build's program is also run under
# a few hundred random command lines (tools/progfuzz/). --quick skips
# all but the first build.
set -eu
cd "$(dirname "$0")/.."
. scripts/deps.sh
# The suite runs scripts/run.sh too, so it needs the run packages.
ensure_packages $BUILD_PACKAGES $TEST_PACKAGES $RUN_PACKAGES

sanitize=1
[ "${1:-}" = "--quick" ] && sanitize=0
jobs=$(nproc)

XVFB_PID="" CHILD_PID=""
on_exit 'stop_pids "$CHILD_PID" "$XVFB_PID"'
start_xvfb 1280x1024x24
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"

run_suite() {
  dir=$1
  shift
  cmake -S . -B "$dir" "$@" >/dev/null
  run_child cmake --build "$dir" -j"$jobs" >"$dir.log" 2>&1 ||
    { tail -50 "$dir.log"; echo "build failed in $dir" >&2; return 1; }
  run_child ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 600 \
    >"$dir/ctest-output.log" 2>&1 || true
  tail -n 40 "$dir/ctest-output.log" >"$dir.ctest"
  sed -n '/tests passed/,$p' "$dir.ctest"
  grep -q "100% tests passed" "$dir.ctest" || { cat "$dir.ctest"; return 1; }
}

# run_progfuzz DIR CASES: the whole-program fuzzer (tools/progfuzz/)
# against DIR's programs, a fixed seed, four workers: engine on Xvfb, then
# engine-wayland on headless weston with a third as many cases.
run_progfuzz() {
  cmake --build "$1" -j"$jobs" --target progfuzz >>"$1.log" 2>&1 ||
    { tail -30 "$1.log"; echo "progfuzz build failed in $1" >&2; return 1; }
  "$1/progfuzz" --program "$1/engine" --seed 1 --cases "$2" -j 4 \
    --out "$1/progfuzz-out"
  "$1/progfuzz" --program "$1/engine-wayland" --wayland --seed 1 \
    --cases $(($2 / 3)) -j 4 --out "$1/progfuzz-wayland-out"
}

echo "== tests ($jobs jobs)"
run_suite build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOCTURNE_TESTS=ON
echo "== the whole program under random command lines"
run_progfuzz build-test 300
if [ "$sanitize" = 1 ]; then
  echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  # The GL driver and fontconfig keep memory until exit on purpose; leaks
  # are checked with valgrind and its suppressions instead.
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DNOCTURNE_SANITIZE=ON \
      -DNOCTURNE_TESTS=ON
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_progfuzz build-asan 100
  echo "== fuzz targets, 20 seconds each"
  scripts/fuzz.sh --ci --jobs 3
fi
