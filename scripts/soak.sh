#!/bin/sh
# Soak test: runs the engine under a private Xvfb for a given time while the
# soak driver (tools/soak.cpp) sends it random input at a high rate; reports
# crashes, X errors and memory growth after the warm-up.
#
#   scripts/soak.sh [SECONDS [WARMUP]] [-- engine options]
# Defaults: 1800 seconds, 60 seconds of warm-up.
set -eu
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages $BUILD_PACKAGES $TEST_PACKAGES xdotool

seconds=1800
warmup=60
if [ $# -gt 0 ] && [ "$1" != "--" ]; then seconds=$1; shift; fi
if [ $# -gt 0 ] && [ "$1" != "--" ]; then warmup=$1; shift; fi
[ "${1:-}" = "--" ] && shift

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target engine soak >build.log 2>&1 ||
  { tail -30 build.log; exit 1; }

start_xvfb 1280x1024x24
log=$(mktemp)
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
build/engine -delay 0 -fps -titles "$@" 2>"$log" &
pid=$!
trap 'kill $pid 2>/dev/null; kill $XVFB_PID 2>/dev/null; rm -f "$log"' EXIT INT TERM

window=""
for _ in $(seq 100); do
  window=$(xdotool search --pid "$pid" 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "soak: no window of the engine appeared" >&2; cat "$log" >&2; exit 1; }

status=0
build/soak "$pid" "$window" "$seconds" "$warmup" || status=1
if grep -q "X error" "$log"; then
  echo "FINDING: X error reported:"; cat "$log"; status=1
fi
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid" || echo "FINDING: the engine exited with status $?"
  status=1
fi
grep -v XDG_RUNTIME_DIR "$log" | head -20 || true
[ "$status" = 0 ] && echo "soak: no findings"
exit "$status"
