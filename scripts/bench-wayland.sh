#!/bin/bash
# Wayland benchmark, on one headless sway (pixman renderer, one 1280x720
# output, XWayland on):
#  - the processor time per frame of engine-wayland, and of engine as an X
#    client of the same sway's XWayland, at -delay 0, in alternating runs;
#    medians and their ratio (wall time per frame too, though the
#    compositor's frame callbacks pace engine-wayland there);
#  - the processor seconds per minute of engine-wayland at the default
#    pause while its workspace is shown, and while it is hidden (another
#    workspace shown).
# Frames are counted by the benchmark's probe (bench/probe.cpp).
#
#   scripts/bench-wayland.sh [--reps N] [--seconds S] [--hidden-seconds S]
#                            [--engine NAME] [--out FILE]
# sway refuses root: as root it runs as the user nobody, and so do both
# programs (XWayland admits only clients of its own user).
set -eu
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages $BUILD_PACKAGES sway xwayland x11-utils

reps=5
seconds=3
hidden_seconds=60
engine=honda-insight
out=""
while [ $# -gt 0 ]; do
  case "$1" in
  --reps) reps=$2; shift ;;
  --seconds) seconds=$2; shift ;;
  --hidden-seconds) hidden_seconds=$2; shift ;;
  --engine) engine=$2; shift ;;
  --out) out=$2; shift ;;
  *) echo "bench-wayland: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

build_targets bench-wayland engine engine-wayland bench_probe
case $BUILD_DIR in
/*) build=$BUILD_DIR ;;
*) build=$PWD/$BUILD_DIR ;;
esac
probe=$build/bench/libbench_probe.so

runtime=$(mktemp -d /tmp/bench-wayland-XXXXXX)
as_user=""
if [ "$(id -u)" = 0 ]; then
  chown nobody:nogroup "$runtime"
  as_user="setpriv --reuid=nobody --regid=nogroup --clear-groups"
fi
chmod 700 "$runtime"
cat >"$runtime/config" <<EOF
output HEADLESS-1 resolution 1280x720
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

# measure KIND: one run at -delay 0; prints "cpu_ms wall_ms".
measure() {
  report="$tmp/report"
  rm -f "$report"
  if [ "$1" = wayland ]; then
    $as_user env -u DISPLAY LD_PRELOAD="$probe" BENCH_OUT="$report" BENCH_WARMUP=30 \
      BENCH_SECONDS="$seconds" timeout 120 "$build/engine-wayland" \
      -engine "$engine" -delay 0 >/dev/null 2>&1 || true
  else
    $as_user env DISPLAY="$x_display" LD_PRELOAD="$probe" BENCH_OUT="$report" \
      BENCH_WARMUP=30 BENCH_SECONDS="$seconds" timeout 120 "$build/engine" \
      -engine "$engine" -delay 0 >/dev/null 2>&1 || true
  fi
  [ -s "$report" ] || { echo "bench-wayland: no report from the $1 run" >&2; exit 1; }
  echo "$(figure "$report" cpu_ms_per_frame) $(figure "$report" ms_per_frame)"
}

: >"$tmp/wayland"
: >"$tmp/x"
for rep in $(seq "$reps"); do
  measure wayland >>"$tmp/wayland"
  measure x >>"$tmp/x"
done
w_cpu=$(cut -d' ' -f1 "$tmp/wayland" | median)
w_wall=$(cut -d' ' -f2 "$tmp/wayland" | median)
x_cpu=$(cut -d' ' -f1 "$tmp/x" | median)
x_wall=$(cut -d' ' -f2 "$tmp/x" | median)
ratio=$(awk -v a="$w_cpu" -v b="$x_cpu" 'BEGIN {printf "%.3f", a / b}')

# cpu_seconds PID: user + system processor seconds of a process so far.
cpu_seconds() {
  awk -v hz="$(getconf CLK_TCK)" '{print ($14 + $15) / hz}' "/proc/$1/stat"
}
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

report() {
  echo "engine $engine, 1280x720, headless sway (pixman), $reps alternating runs of ${seconds} s at -delay 0"
  echo "processor ms per frame: engine-wayland $w_cpu, engine under XWayland $x_cpu, ratio $ratio"
  echo "wall ms per frame:      engine-wayland $w_wall, engine under XWayland $x_wall"
  echo "runs (cpu ms, wall ms): engine-wayland $(tr '\n' ';' <"$tmp/wayland") engine $(tr '\n' ';' <"$tmp/x")"
  echo "processor s per minute at the default pause: shown $shown, hidden $hidden ($share % of shown)"
}
if [ -n "$out" ]; then
  report | tee "$out"
else
  report
fi
