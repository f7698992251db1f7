#!/bin/sh
# Whole-program fuzzing: builds the program and the fuzzer
# (tools/progfuzz/) in a build directory of their own and runs the
# fuzzer against that program; each worker has a private Xvfb.
#
#   scripts/progfuzz.sh [--sanitize] [--build DIR] [PROGFUZZ OPTIONS]
#
# --sanitize: the program with AddressSanitizer and UndefinedBehaviorSanitizer
# (a Debug build, in build-progfuzz-asan/ unless --build names another);
# otherwise RelWithDebInfo in build-progfuzz/. The other options go to the
# fuzzer: --seed S, --cases N or --time SECONDS, -j WORKERS, --case K,
# --max-geometry PX, --max-font-size PT, --avoid fps-font, ... (see the
# head of tools/progfuzz/main.cpp); --wayland fuzzes engine-wayland on headless
# weston instead. Findings are printed with the command that
# reproduces each, and written to DIR/progfuzz-out/findings/. Fails on any.
set -eu
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages $BUILD_PACKAGES xvfb xauth
program=engine
for a in "$@"; do
  [ "$a" = --wayland ] && program=engine-wayland
done
[ "$program" = engine ] || ensure_packages weston

sanitize=0
build=""
while [ $# -gt 0 ]; do
  case $1 in
  --sanitize) sanitize=1 ;;
  --build) build=$2; shift ;;
  *) break ;;
  esac
  shift
done

if [ "$sanitize" = 1 ]; then
  build=${build:-build-progfuzz-asan}
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DNOCTURNE_SANITIZE=ON \
    -DNOCTURNE_TESTS=OFF >/dev/null
else
  build=${build:-build-progfuzz}
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNOCTURNE_TESTS=OFF >/dev/null
fi
cpus=$(nproc)
[ "$cpus" -gt 4 ] && cpus=4
cmake --build "$build" -j"$cpus" --target "$program" progfuzz \
  >"$build/progfuzz-build.log" 2>&1 ||
  { tail -30 "$build/progfuzz-build.log"; echo "progfuzz build failed" >&2; exit 1; }

export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
# The GL driver and fontconfig keep memory until exit on purpose.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
exec "$build/progfuzz" --program "$build/$program" --out "$build/progfuzz-out" "$@"
