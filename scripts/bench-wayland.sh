#!/bin/bash
# Wayland benchmark, on one headless sway (pixman renderer, one 1280x720
# output, XWayland on):
#  - the processor time per frame of engine-wayland, and of engine as an X
#    client of the same sway's XWayland, at -delay 0, in alternating runs;
#    medians and their ratio (wall time per frame too, though the
#    compositor's frame callbacks pace engine-wayland there);
#  - the processor seconds per minute of engine-wayland at the default
#    pause while its workspace is shown, and while it is hidden (another
#    workspace shown);
#  - opaque surfaces against translucent ones: engine-wayland in the
#    background layer of the one output, against the program before it made
#    its surfaces opaque (buffers with alpha, no opaque region: commit
#    95ce568, built from this repository's history in the build directory,
#    or the program --before names), in alternating runs;
#  - the lock against the overlay: the processor seconds per minute of
#    engine-wayland -lock at the default pause, against -layer overlay, in
#    alternating runs; each lock is unlocked with a password typed by
#    wtype, PAM answered by libpam-wrapper's pam_matrix. Needs a sway with
#    ext-session-lock (1.8 and later: Debian 13), and is left out, saying
#    so, on another;
#  - a span against one surface: the background layer spanning two
#    1280x720 outputs side by side, against the background layer of one
#    2560x720 output, in alternating runs (the two outputs are added to the
#    same sway once the other parts are done);
#  - a span over outputs of mixed scale: two 1280x720 outputs side by side,
#    the left one at scale 2, against the same two at scale 1 (the same
#    buffer pixels), in alternating runs.
# The last two run the same engine from the same seed (the benchmark's
# fixed clock and process id) with -no-move -no-spin, so that both sides
# draw the same frames; the opaque one also gives sway's processor time
# per frame, since the compositor is where an opaque surface saves work.
# Frames are counted by the benchmark's probe (bench/probe.cpp).
#
#   scripts/bench-wayland.sh [--reps N] [--seconds S] [--hidden-seconds S]
#                            [--lock-seconds S] [--engine NAME] [--only PARTS]
#                            [--before PROGRAM] [--out FILE]
# PARTS is a comma-separated list of xwayland, hidden, opaque, lock, span
# and mixed (default: all six).
# sway refuses root: as root it runs as the user nobody, and so do both
# programs (XWayland admits only clients of its own user).
set -eu
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages $BUILD_PACKAGES sway xwayland x11-utils

reps=5
seconds=3
hidden_seconds=60
lock_seconds=20
engine=honda-insight
out=""
only=xwayland,hidden,opaque,lock,span,mixed
before=""
before_commit=95ce568
while [ $# -gt 0 ]; do
  case "$1" in
  --reps) reps=$2; shift ;;
  --seconds) seconds=$2; shift ;;
  --hidden-seconds) hidden_seconds=$2; shift ;;
  --lock-seconds) lock_seconds=$2; shift ;;
  --engine) engine=$2; shift ;;
  --out) out=$2; shift ;;
  --only) only=$2; shift ;;
  --before) before=$2; shift ;;
  *) echo "bench-wayland: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

part() { case ",$only," in *",$1,"*) return 0 ;; *) return 1 ;; esac; }
if part lock; then ensure_packages wtype libpam-wrapper; fi

# The probe (and valgrind's headers it needs) only for the parts that
# count frames.
targets="engine engine-wayland"
if part xwayland || part opaque || part span; then
  targets="$targets bench_probe bench_fixed_seed"
fi
build_targets bench-wayland $targets
case $BUILD_DIR in
/*) build=$BUILD_DIR ;;
*) build=$PWD/$BUILD_DIR ;;
esac
probe=$build/bench/libbench_probe.so
fixed_seed=$build/bench/libbench_fixed_seed.so

# The program before its surfaces were opaque, built once from the history
# beside the current build and in the same configuration.
if part opaque && [ -z "$before" ]; then
  if ! git rev-parse -q --verify "$before_commit^{commit}" >/dev/null 2>&1; then
    echo "bench-wayland: no commit $before_commit here; give --before PROGRAM for the opaque part" >&2
    exit 2
  fi
  before_dir=$build/before-$before_commit
  before=$before_dir/build/engine-wayland
  if [ ! -x "$before" ]; then
    echo "bench-wayland: building $before_commit in $before_dir/"
    rm -rf "$before_dir"
    mkdir -p "$before_dir/src"
    git archive "$before_commit" | tar -x -C "$before_dir/src"
    type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
    cmake -S "$before_dir/src" -B "$before_dir/build" \
      -DCMAKE_BUILD_TYPE="${type:-RelWithDebInfo}" -DNOCTURNE_TESTS=OFF \
      >"$before_dir/build.log" 2>&1 &&
      CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)} \
        cmake --build "$before_dir/build" --target engine-wayland \
        >>"$before_dir/build.log" 2>&1 ||
      { tail -30 "$before_dir/build.log"; echo "bench-wayland: the build of $before_commit failed" >&2; exit 1; }
  fi
fi

runtime=$(mktemp -d /tmp/bench-wayland-XXXXXX)
as_user=""
if [ "$(id -u)" = 0 ]; then
  chown nobody:nogroup "$runtime"
  as_user="setpriv --reuid=nobody --regid=nogroup --clear-groups"
fi
chmod 700 "$runtime"
cat >"$runtime/config" <<EOF
output HEADLESS-1 resolution 1280x720 position 0,0
xwayland enable
default_border none
exec echo \$DISPLAY >$runtime/display
EOF
sway_pid="" pid="" CHILD_PID=""
tmp=$(mktemp -d)
chmod 777 "$tmp"
on_exit 'stop_pids "$CHILD_PID" "$pid" "$sway_pid"; rm -rf "$runtime" "$tmp"'
# sway (and its XWayland with it) gets SIGTERM should the script die
# without its cleanup.
guard=""
command -v setpriv >/dev/null && guard="setpriv --pdeathsig TERM"
[ -n "$as_user" ] && guard="$as_user --pdeathsig TERM"
$guard env -i HOME="$runtime" PATH="$PATH" XDG_RUNTIME_DIR="$runtime" \
  WLR_BACKENDS=headless WLR_HEADLESS_OUTPUTS=1 WLR_LIBINPUT_NO_DEVICES=1 \
  WLR_RENDERER=pixman sway -c "$runtime/config" >"$tmp/sway.log" 2>&1 &
sway_pid=$!
# Started once a client has been answered on its IPC socket and another
# on its XWayland display (up to a minute).
export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=wayland-1
SWAYSOCK="" x_display=""
for _ in $(seq 600); do
  kill -0 "$sway_pid" 2>/dev/null || break
  if [ -z "$SWAYSOCK" ]; then
    SWAYSOCK=$(ls "$runtime"/sway-ipc.*.sock 2>/dev/null | head -1)
    [ -z "$SWAYSOCK" ] || $as_user env SWAYSOCK="$SWAYSOCK" timeout 20 swaymsg -t get_version >/dev/null 2>&1 ||
      SWAYSOCK=""
  fi
  if [ -n "$SWAYSOCK" ] && [ -s "$runtime/display" ] &&
    $as_user timeout 20 xdpyinfo -display "$(cat "$runtime/display")" >/dev/null 2>&1; then
    x_display=$(cat "$runtime/display")
    break
  fi
  sleep 0.1
done
[ -n "$x_display" ] || { cat "$tmp/sway.log"; echo "bench-wayland: no client could connect to sway and its XWayland" >&2; exit 1; }
export SWAYSOCK

# figure FILE NAME: one figure of a probe's report.
figure() { sed -n "s/^$2 //p" "$1"; }
median() { sort -g | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

# ratio A B: A / B to three places.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }

# measure NAME SWAPS PROGRAM ARG...: one run at -delay 0 under the probe,
# a frame being SWAPS swaps; appends "cpu_ms wall_ms sway_cpu_ms" to
# $tmp/NAME. DISPLAY set picks the X program.
measure() {
  name=$1 swaps=$2
  shift 2
  report="$tmp/report"
  rm -f "$report"
  preload=$probe
  [ "$name" = wayland ] || [ "$name" = x ] || preload="$probe $fixed_seed"
  $as_user env -u DISPLAY ${DISPLAY:+DISPLAY="$DISPLAY"} LD_PRELOAD="$preload" \
    BENCH_OUT="$report" BENCH_WARMUP=30 BENCH_SECONDS="$seconds" \
    BENCH_SWAPS_PER_FRAME="$swaps" BENCH_WATCH_PID="$sway_pid" \
    timeout 120 "$@" -engine "$engine" -delay 0 >/dev/null 2>&1 || true
  [ -s "$report" ] || { echo "bench-wayland: no report from the $name run" >&2; exit 1; }
  echo "$(figure "$report" cpu_ms_per_frame) $(figure "$report" ms_per_frame)" \
    "$(figure "$report" watched_cpu_ms_per_frame)" >>"$tmp/$name"
}
# column NAME N: the median of column N of the runs of NAME.
column() { cut -d' ' -f"$2" "$tmp/$1" | median; }
# runs NAME: the runs' processor milliseconds, in order.
runs() { cut -d' ' -f1 "$tmp/$1" | tr '\n' ' ' | sed 's/ $//'; }

if part xwayland; then
  : >"$tmp/wayland"
  : >"$tmp/x"
  for rep in $(seq "$reps"); do
    DISPLAY="" measure wayland 1 "$build/engine-wayland"
    DISPLAY=$x_display measure x 1 "$build/engine"
  done
  w_cpu=$(column wayland 1)
  w_wall=$(column wayland 2)
  x_cpu=$(column x 1)
  x_wall=$(column x 2)
fi

layer="-layer background -no-move -no-spin"
if part opaque; then
  : >"$tmp/opaque"
  : >"$tmp/translucent"
  for rep in $(seq "$reps"); do
    DISPLAY="" measure opaque 1 "$build/engine-wayland" $layer
    DISPLAY="" measure translucent 1 "$before" $layer
  done
fi

# cpu_seconds PID: user + system processor seconds of a process so far.
cpu_seconds() {
  awk -v hz="$(getconf CLK_TCK)" '{print ($14 + $15) / hz}' "/proc/$1/stat"
}
if part hidden; then
  $as_user env -u DISPLAY "$build/engine-wayland" -engine "$engine" >/dev/null 2>&1 &
  pid=$!
  sleep 3
  c0=$(cpu_seconds $pid)
  run_child sleep "$hidden_seconds"
  c1=$(cpu_seconds $pid)
  swaymsg workspace 2 >/dev/null
  sleep 1
  c2=$(cpu_seconds $pid)
  run_child sleep "$hidden_seconds"
  c3=$(cpu_seconds $pid)
  stop_pids "$pid"
  pid=""
  shown=$(awk -v a="$c0" -v b="$c1" -v s="$hidden_seconds" 'BEGIN {printf "%.3f", (b - a) * 60 / s}')
  hidden=$(awk -v a="$c2" -v b="$c3" -v s="$hidden_seconds" 'BEGIN {printf "%.3f", (b - a) * 60 / s}')
  share=$(awk -v h="$hidden" -v v="$shown" 'BEGIN {printf "%.2f", (v > 0 ? 100 * h / v : 0)}')
  swaymsg workspace 1 >/dev/null
fi

# per_minute PROGRAM ARG...: the processor seconds per minute of the
# program at the default pause, over lock_seconds after 3 s of start-up;
# appended to $tmp/NAME (set by the caller). The program is left running
# as $pid.
per_minute() {
  $as_user env -u DISPLAY "$@" -engine "$engine" >/dev/null 2>&1 &
  pid=$!
  sleep 3
  kill -0 "$pid" 2>/dev/null || { pid=""; return 1; }
  c0=$(cpu_seconds $pid)
  run_child sleep "$lock_seconds"
  c1=$(cpu_seconds $pid)
  awk -v a="$c0" -v b="$c1" -v s="$lock_seconds" 'BEGIN {printf "%.3f\n", (b - a) * 60 / s}' >>"$tmp/$name"
}
if part lock; then
  lock_user=$(if [ -n "$as_user" ]; then echo nobody; else id -un; fi)
  pam_dir="$tmp/pam"
  mkdir -p "$pam_dir"
  matrix=$(ls /usr/lib/*/pam_wrapper/pam_matrix.so | head -1)
  echo "$lock_user:bench-password:engine-wayland" >"$pam_dir/passdb"
  for service in engine-wayland other; do
    printf 'auth required %s passdb=%s\naccount required %s passdb=%s\n' \
      "$matrix" "$pam_dir/passdb" "$matrix" "$pam_dir/passdb" >"$pam_dir/$service"
  done
  chmod -R a+rX "$pam_dir"
  : >"$tmp/overlay"
  : >"$tmp/lock"
  lock_skipped=""
  for rep in $(seq "$reps"); do
    name=overlay per_minute "$build/engine-wayland" -layer overlay
    stop_pids "$pid"
    pid=""
    if ! name=lock per_minute env LD_PRELOAD=libpam_wrapper.so PAM_WRAPPER=1 \
      PAM_WRAPPER_SERVICE_DIR="$pam_dir" "$build/engine-wayland" -lock; then
      lock_skipped="this sway offers no ext-session-lock"
      break
    fi
    # Unlocked, or the next runs would be drawn under a lock.
    $as_user wtype -s 500 -k Escape -s 300 bench-password -k Return
    for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
      echo "bench-wayland: the lock did not take its password" >&2
      exit 1
    fi
    wait "$pid" 2>/dev/null || true
    pid=""
  done
fi

# wait_output NAME WxH X,Y [SCALE]: until sway shows the output in that
# mode at that position (and scale) or a minute has passed.
wait_output() {
  for _ in $(seq 600); do
    swaymsg -p -t get_outputs | awk -v name="$1" -v mode="$2" -v at="$3" -v scale="${4:-}" '
      $1 == "Output" { this = $2 == name }
      this && /Current mode:/ && $3 == mode { m = 1 }
      this && /Position:/ && $2 == at { p = 1 }
      this && /Scale factor:/ && (scale == "" || $3 + 0 == scale + 0) { s = 1 }
      END { exit !(m && p && (s || scale == "")) }' && return 0
    sleep 0.1
  done
  echo "bench-wayland: sway did not show $1 at $2 at $3${4:+ at scale $4}" >&2
  exit 1
}

if part span || part mixed; then
  # HEADLESS-1 and HEADLESS-2 side by side, HEADLESS-3 below them both.
  swaymsg create_output >/dev/null
  swaymsg create_output >/dev/null
  swaymsg output HEADLESS-1 position 0 0 >/dev/null
  swaymsg output HEADLESS-2 resolution 1280x720 position 1280 0 >/dev/null
  swaymsg output HEADLESS-3 resolution 2560x720 position 0 720 >/dev/null
  wait_output HEADLESS-1 1280x720 0,0
  wait_output HEADLESS-2 1280x720 1280,0
  wait_output HEADLESS-3 2560x720 0,720
fi
if part span; then
  : >"$tmp/span"
  : >"$tmp/single"
  for rep in $(seq "$reps"); do
    DISPLAY="" measure span 2 "$build/engine-wayland" $layer -span \
      -output HEADLESS-1,HEADLESS-2
    DISPLAY="" measure single 1 "$build/engine-wayland" $layer -output HEADLESS-3
  done
fi

# lay_out_pair SCALE: HEADLESS-1 at the scale, HEADLESS-2 beside it at 1.
lay_out_pair() {
  swaymsg output HEADLESS-1 scale "$1" position 0 0 >/dev/null
  swaymsg output HEADLESS-2 position $((1280 / $1)) 0 >/dev/null
  wait_output HEADLESS-1 1280x720 0,0 "$1"
  wait_output HEADLESS-2 1280x720 $((1280 / $1)),0 1
}
if part mixed; then
  : >"$tmp/mixed"
  : >"$tmp/same"
  for rep in $(seq "$reps"); do
    lay_out_pair 2
    DISPLAY="" measure mixed 2 "$build/engine-wayland" $layer -span \
      -output HEADLESS-1,HEADLESS-2
    lay_out_pair 1
    DISPLAY="" measure same 2 "$build/engine-wayland" $layer -span \
      -output HEADLESS-1,HEADLESS-2
  done
fi

# compare A B WHAT [sway]: the lines of a comparison of A against B, with
# sway's processor time per frame when asked (where both run at the
# output's refresh, so that its frames are the program's).
compare() {
  a=$(column "$1" 1) b=$(column "$2" 1)
  echo "$3: processor ms per frame $1 $a, $2 $b, ratio $(ratio "$a" "$b")"
  echo "  wall ms per frame: $1 $(column "$1" 2), $2 $(column "$2" 2)"
  if [ "${4:-}" = sway ]; then
    echo "  sway's processor ms per frame: $1 $(column "$1" 3), $2 $(column "$2" 3), ratio $(ratio "$(column "$1" 3)" "$(column "$2" 3)")"
  fi
  echo "  runs (processor ms): $1 $(runs "$1"); $2 $(runs "$2")"
}

report() {
  echo "engine $engine, headless sway (pixman), $reps alternating runs of ${seconds} s at -delay 0"
  if part xwayland; then
    echo "1280x720 window: processor ms per frame engine-wayland $w_cpu, engine under XWayland $x_cpu, ratio $(ratio "$w_cpu" "$x_cpu")"
    echo "  wall ms per frame: engine-wayland $w_wall, engine under XWayland $x_wall"
    echo "  runs (processor ms): engine-wayland $(runs wayland); engine $(runs x)"
  fi
  if part hidden; then
    echo "processor s per minute at the default pause: shown $shown, hidden $hidden ($share % of shown)"
  fi
  if part lock; then
    if [ -n "$lock_skipped" ]; then
      echo "lock: left out, $lock_skipped"
    else
      o=$(median <"$tmp/overlay") l=$(median <"$tmp/lock")
      echo "processor s per minute at the default pause, -lock against -layer overlay: lock $l, overlay $o, ratio $(ratio "$l" "$o")"
      echo "  runs: lock $(tr '\n' ' ' <"$tmp/lock" | sed 's/ $//'); overlay $(tr '\n' ' ' <"$tmp/overlay" | sed 's/ $//')"
    fi
  fi
  if part opaque; then
    compare opaque translucent "1280x720 background layer, opaque against translucent (the program before)" sway
  fi
  if part span; then
    compare span single "background layer spanning two 1280x720 outputs against one of 2560x720"
  fi
  if part mixed; then
    compare mixed same "background layer spanning two 1280x720 outputs, the left at scale 2, against both at scale 1"
  fi
}
if [ -n "$out" ]; then
  report | tee "$out"
else
  report
fi
