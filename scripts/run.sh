#!/bin/sh
# Builds the program if needed and runs it with the given options on
# $DISPLAY. With no display it starts a private Xvfb, runs the engine for a
# few seconds and saves a screenshot (engine.png, or $SNAPSHOT).
set -eu
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages $BUILD_PACKAGES
if [ ! -x build/engine ] || [ -n "$(find . -newer build/engine \( -name '*.cpp' -o -name '*.h' -o -name CMakeLists.txt \) -not -path './build*' | head -1)" ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$(nproc)" >build.log 2>&1 || { tail -30 build.log; exit 1; }
fi

if [ -n "${DISPLAY:-}" ]; then
  exec build/engine "$@"
fi

ensure_packages $RUN_PACKAGES
snapshot="${SNAPSHOT:-$PWD/engine.png}"
seconds="${SECONDS_TO_RUN:-4}"
start_xvfb 1280x720x24
trap 'kill $XVFB_PID 2>/dev/null || true' EXIT INT TERM
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
build/engine "$@" &
pid=$!
sleep "$seconds"
if kill -0 "$pid" 2>/dev/null; then
  xwd -root -silent | convert xwd:- "png:$snapshot"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "screenshot saved to $snapshot"
else
  wait "$pid" && status=0 || status=$?
  [ "$status" = 0 ] || echo "engine exited with status $status" >&2
  exit "$status"
fi
