#!/bin/bash
# Compares the GL calls of two builds of the program in runs where nothing
# is hidden: each program runs under apitrace with a fixed random seed
# (bench/fixed_seed.cpp), on a private Xvfb, alone and under openbox, in
# its own window, with -pair, with -fps -titles, on a window given by id
# and on the root. The dumps are normalised (addresses, call numbers, the
# process name) and compared over the frames both runs drew, and, for runs
# ended by the q key, to the end.
#
#   scripts/glstream.sh OLD_PROGRAM NEW_PROGRAM [--seconds S]
# Exit status 0 when every case matches.
set -eu
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages $BUILD_PACKAGES $RUN_PACKAGES apitrace openbox xdotool x11-utils

[ $# -ge 2 ] || { echo "usage: scripts/glstream.sh OLD_PROGRAM NEW_PROGRAM [--seconds S]" >&2; exit 2; }
old=$(realpath "$1") new=$(realpath "$2")
shift 2
seconds=6
while [ $# -gt 0 ]; do
  case "$1" in
  --seconds) seconds=$2; shift ;;
  *) echo "glstream: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

build_targets glstream bench_fixed_seed bench_window
case $BUILD_DIR in
/*) build=$BUILD_DIR ;;
*) build=$PWD/$BUILD_DIR ;;
esac
seed=$build/bench/libbench_fixed_seed.so
window_tool=$build/bench/bench_window

work=$(mktemp -d)
XVFB_PID="" WM_PID="" CHILD_PID="" tracer="" tool_pid=""
on_exit 'stop_pids "$CHILD_PID" "$tracer" "$tool_pid" "$WM_PID" "$XVFB_PID"; rm -rf "$work"'
start_xvfb 1280x720x24
export XDG_RUNTIME_DIR="$work"
unset NOCTURNE_WINDOW

# trace PROGRAM OUT ARGS...: a traced run of `seconds`, ended by q on its
# windows, or by SIGTERM when it has none to take keys (-root).
trace() {
  prog=$1 out=$2; shift 2
  LD_PRELOAD=$seed apitrace trace --api egl -o "$out.trace" "$prog" "$@" \
    >/dev/null 2>"$out.err" &
  tracer=$!
  run_child sleep "$seconds"
  sent=0
  for w in $(xdotool search --class Engine 2>/dev/null); do
    xdotool key --window "$w" q 2>/dev/null && sent=1
  done
  case " $* " in *" -window-id "*) xdotool key --window "$target" q 2>/dev/null; sent=1 ;; esac
  if [ "$sent" = 0 ]; then
    # The traced program is apitrace's child.
    for child in $(ps -o pid= --ppid "$tracer"); do kill "$child"; done
  fi
  wait "$tracer" 2>/dev/null || true
  tracer=""
  echo "$sent" >"$out.quit"
  apitrace dump --color=never "$out.trace" 2>/dev/null |
    sed -E '/^\/\/ process\.name/d; s/0x[0-9a-f]+/0xADDR/g; s/^[0-9]+ //' >"$out.dump"
  rm -f "$out.trace"
}

# frames FILE: eglSwapBuffers calls in a dump.
frames() { grep -c 'eglSwapBuffers' "$1" || true; }
# first N FILE: the dump up to its Nth frame.
first() { awk -v n="$1" '{ print } /eglSwapBuffers/ { if (++c >= n) exit }' "$2"; }
# after_last FILE: what follows the last frame (the release at quit).
after_last() { awk '/eglSwapBuffers/ { buf = ""; next } { buf = buf $0 "\n" } END { printf "%s", buf }' "$1"; }

failed=0
compare() {
  name=$1; shift
  trace "$old" "$work/old" "$@"
  trace "$new" "$work/new" "$@"
  a=$(frames "$work/old.dump") b=$(frames "$work/new.dump")
  n=$((a < b ? a : b))
  verdict=same
  if [ "$n" -lt 10 ]; then
    verdict="too few frames ($a, $b)"
  elif ! cmp -s <(first "$n" "$work/old.dump") <(first "$n" "$work/new.dump"); then
    verdict="differ within the first $n frames"
    diff <(first "$n" "$work/old.dump") <(first "$n" "$work/new.dump") | head -5 >&2 || true
  elif [ "$(cat "$work/old.quit")" = 1 ] &&
       ! cmp -s <(after_last "$work/old.dump") <(after_last "$work/new.dump"); then
    verdict="differ after the last frame"
  fi
  calls=$(first "$n" "$work/new.dump" | wc -l)
  echo "$name: $verdict ($n frames, $calls calls compared)"
  [ "$verdict" = same ] || failed=1
}

target=""
compare "own window" -geometry 640x480
compare "-pair" -pair -geometry 400x300
compare "-fps -titles" -fps -titles -geometry 640x480
exec 9> >("$window_tool" cover 640 480 >"$work/window.id")
tool_pid=$!
for _ in $(seq 100); do [ -s "$work/window.id" ] && break; sleep 0.1; done
target=$(cat "$work/window.id")
compare "-window-id" -window-id "$target"
exec 9>&-
stop_pids "$tool_pid"
tool_pid=""
target=""
compare "-root" -root

start_openbox "$work/openbox.log"
compare "own window under openbox" -geometry 640x480
compare "-pair under openbox" -pair -geometry 400x300
exit $failed
