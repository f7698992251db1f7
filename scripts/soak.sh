#!/bin/sh
# Soak test: runs the engine under a private Xvfb for a given time while the
# soak driver (tools/soak.cpp) sends it random input at a high rate; reports
# crashes, X errors, a program that stops answering and memory growth after
# the warm-up. Fails on any of them. Memory is judged only in a run with
# two floors of 20 checkpoints (15 s apart) after the warm-up, about 11
# minutes with the default warm-up; a shorter one says that it was not.
#
#   scripts/soak.sh [SECONDS [WARMUP]] [-- engine options]
# Defaults: 1800 seconds, 60 seconds of warm-up; the engine runs with
# "-delay 0 -fps -titles" and the given options. The build is
# build-soak/, or NOCTURNE_BUILD_DIR (scripts/deps.sh, build_targets).
set -eu
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages $BUILD_PACKAGES $TEST_PACKAGES

seconds=1800
warmup=60
if [ $# -gt 0 ] && [ "$1" != "--" ]; then seconds=$1; shift; fi
if [ $# -gt 0 ] && [ "$1" != "--" ]; then warmup=$1; shift; fi
[ "${1:-}" = "--" ] && shift
build_targets soak engine soak
build=$BUILD_DIR

log=$(mktemp)
driver_out=$(mktemp)
pid=""
driver=""
shower=""
XVFB_PID=""
on_exit 'stop_pids "$driver" "$shower" "$pid" "$XVFB_PID"; rm -f "$log" "$driver_out"'
start_xvfb 1280x1024x24
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
# The resident set is to follow what the program holds, so that a leak
# shows; glibc's defaults blur it. Every resize makes the GL driver free
# buffers of several MiB and allocate new ones, and with its moving mmap
# threshold glibc keeps such blocks in the heap (the resident set then
# drifts up by about 10 MiB in half an hour): a fixed threshold gives them
# back at once. Every engine switch makes the driver and fontconfig
# allocate and free thousands of small blocks around the few
# that live on, and chunks held in the fast bins and the per-thread cache
# keep the holes they leave from merging (with the fixed threshold alone
# the resident set still rises by 1 to 2 MiB in steps over the first
# quarter of an hour, while the live heap stays flat). Without them freed
# chunks merge at once.
GLIBC_TUNABLES=${GLIBC_TUNABLES:-glibc.malloc.mxfast=0:glibc.malloc.tcache_count=0} \
MALLOC_MMAP_THRESHOLD_=${MALLOC_MMAP_THRESHOLD_:-131072} \
  "$build/engine" -delay 0 -fps -titles "$@" 2>"$log" &
pid=$!

# A loaded machine may take a while to show the window: up to a minute,
# while the engine runs.
window=""
for _ in $(seq 600); do
  window=$(xdotool search --pid "$pid" 2>/dev/null | head -1) && [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$window" ] || { echo "soak: no window of the engine appeared" >&2; cat "$log" >&2; exit 1; }

echo "soak: $seconds s (warm-up $warmup s), engine pid $pid, window $window, display $DISPLAY"
status=0
# The driver's lines go out as they come and are kept for the verdict.
# It runs as a child the script waits for, so that a signal ends the run
# at once.
"$build/soak" "$pid" "$window" "$seconds" "$warmup" >"$driver_out" &
driver=$!
tail -n +1 -f --pid="$driver" "$driver_out" &
shower=$!
code=0
wait "$driver" || code=$?
driver=""
# tail ends once it has shown what the driver wrote last.
wait "$shower" || true
shower=""
[ "$code" = 0 ] || status=1
judged=1
grep -q "memory not judged" "$driver_out" && judged=0
if grep -q "X error" "$log"; then
  echo "FINDING: X error reported:"; cat "$log"; status=1
fi
if kill -0 "$pid" 2>/dev/null; then
  # An orderly quit must still work after all that.
  xdotool key --window "$window" q 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
fi
if kill -0 "$pid" 2>/dev/null; then
  echo "FINDING: the engine did not quit on q after the soak"; status=1
else
  code=0
  wait "$pid" || code=$?
  pid=""
  [ "$code" = 0 ] || { echo "FINDING: the engine exited with status $code"; status=1; }
fi
# What the engine said, but for the expected reports of the unknown
# messages the driver sends and Mesa's note about XDG_RUNTIME_DIR.
other=$(grep -v -e XDG_RUNTIME_DIR -e "unknown ClientMessage NOCTURNE_SOAK_UNKNOWN received" "$log" || true)
echo "soak: the engine reported $(grep -c "unknown ClientMessage" "$log" || true) unknown messages"
if [ -n "$other" ]; then
  echo "soak: other messages of the engine:"; printf '%s\n' "$other" | head -20
fi
if [ "$status" = 0 ]; then
  if [ "$judged" = 1 ]; then echo "soak: no findings"
  else echo "soak: no findings (memory not judged: the run was too short)"; fi
fi
exit "$status"
