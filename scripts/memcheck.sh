#!/bin/sh
# valgrind memcheck over a counted run of the engine under a private Xvfb:
# FRAMES frames drawn at "-delay 0" with "-fps -titles", a space key (a new
# engine) every EVERY frames, then q for the orderly quit and the leak
# check. The soak driver (tools/soak.cpp --frames) counts the frames and
# sends the keys. Fails on any invalid read or write, use of uninitialised
# memory, or block definitely lost, unless tools/valgrind.supp explains it
# (the GL driver, fontconfig, the X libraries and the dynamic loader).
#
#   scripts/memcheck.sh [FRAMES [EVERY]] [-- engine options]
# Defaults: 1000 frames, a switch every 100. The build is build-memcheck/,
# or NOCTURNE_BUILD_DIR (scripts/deps.sh, build_targets); the full log is
# left in that directory's memcheck.log.
set -eu
cd "$(dirname "$0")/.."
usage() {
  echo "usage: scripts/memcheck.sh [FRAMES [EVERY]] [-- engine options]" >&2
  exit 2
}
number() { case $1 in '' | *[!0-9]*) usage ;; esac; }
frames=1000
every=100
if [ $# -gt 0 ] && [ "$1" != "--" ]; then number "$1"; frames=$1; shift; fi
if [ $# -gt 0 ] && [ "$1" != "--" ]; then number "$1"; every=$1; shift; fi
if [ $# -gt 0 ]; then [ "$1" = "--" ] || usage; shift; fi
. scripts/deps.sh
ensure_packages $BUILD_PACKAGES $TEST_PACKAGES valgrind

build_targets memcheck engine soak
build=$BUILD_DIR

log="$build/memcheck.log"
err=$(mktemp)
pid=""
XVFB_PID=""
CHILD_PID=""
on_exit 'progress_stop; stop_pids "$CHILD_PID" "$pid" "$XVFB_PID"; rm -f "$err"'
start_xvfb 1280x1024x24
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"

# A small window keeps the software rasteriser's share of the run, under
# valgrind's emulation, bearable; the program's own work is the same.
valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite \
  --errors-for-leak-kinds=definite --num-callers=40 \
  --suppressions=tools/valgrind.supp --error-exitcode=99 --log-file="$log" \
  "$build/engine" -delay 0 -fps -titles -geometry 320x240 "$@" 2>"$err" &
pid=$!

progress_start memcheck
progress "waiting for the engine's window under valgrind"
echo "memcheck: $frames frames, a switch every $every; log in $log"
window=""
for _ in $(seq 600); do
  window=$(xdotool search --pid "$pid" 2>/dev/null | head -1) && [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
[ -n "$window" ] || { echo "memcheck: no window of the engine appeared" >&2; cat "$err" "$log" >&2; exit 1; }

# The driver reports its frames once a minute.
progress ""
status=0
run_child "$build/soak" --frames "$frames" "$every" "$pid" "$window" || status=1
code=0
progress "valgrind's leak check at the exit"
wait "$pid" || code=$?
pid=""
progress_stop

grep -v XDG_RUNTIME_DIR "$err" || true
grep -E "ERROR SUMMARY|definitely lost:|indirectly lost:|possibly lost:" "$log" |
  sed 's/^==[0-9]*== */memcheck: /'
case $code in
0) ;;
99) echo "FINDING: memcheck reported errors; see $log"
    # Each finding with its first frames, for the record.
    awk '/^==[0-9]+== [A-Z].*(Invalid|uninitialised|Mismatched|definitely lost in)/{n=12} n>0{print; n--}' "$log" | head -120
    status=1 ;;
*) echo "FINDING: the engine exited with status $code under valgrind"; status=1 ;;
esac
[ "$status" = 0 ] && echo "memcheck: no findings"
exit "$status"
