# Sourced by the other scripts: the Debian packages the build and the tests
# need, and installing whichever are missing.

BUILD_PACKAGES="cmake g++ make pkg-config libx11-dev libxt-dev libxft-dev
 libfontconfig-dev libfreetype-dev libegl-dev libgl-dev libglu1-mesa-dev
 libegl-mesa0 libgl1-mesa-dri fonts-dejavu-core libwayland-dev
 wayland-protocols libxkbcommon-dev x11-common libpam0g-dev"
RUN_PACKAGES="xvfb xauth x11-apps x11-utils imagemagick"
TEST_PACKAGES="libgtest-dev libgmock-dev libxtst-dev xvfb xauth x11-utils
 xdotool clang libclang-rt-14-dev mandoc groff-base weston sway wtype
 kwin-wayland openbox xcompmgr grim libpam-wrapper"

# ensure_packages PKG...: installs the missing ones when run as root,
# otherwise prints the apt-get line to run and fails.
ensure_packages() {
  missing=""
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
      missing="$missing $p"
    fi
  done
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "installing:$missing" >&2
    export DEBIAN_FRONTEND=noninteractive
    # A fresh machine has no package lists yet, and an install that was
    # cut short leaves packages unconfigured: both are mended before the
    # second try.
    apt-get install -y -q $missing >/dev/null 2>&1 ||
      { dpkg --configure -a >/dev/null 2>&1 || true
        apt-get update -q >/dev/null 2>&1 && apt-get install -y -q $missing >/dev/null; } ||
      { echo "apt-get could not install:$missing" >&2; return 1; }
  else
    echo "missing packages; run as root:" >&2
    echo "  apt-get install -y$missing" >&2
    return 1
  fi
}

# start_xvfb SCREEN...: a private Xvfb on a free display, a screen for
# each WxHxD given; sets XVFB_PID and DISPLAY. Back only once a client
# (xdpyinfo, from x11-utils) has connected to it while it runs: a server
# that had named its display has been seen to refuse its first client on a
# loaded machine. A server that no client reaches within XVFB_WAIT seconds
# (default 60), or that ends first, is ended and another started, once;
# when that one fails too, one line says so and the status is 1. The
# server gets SIGTERM when the script's shell dies, even by SIGKILL;
# stop_pids ends it on the other ways out.
start_xvfb() {
  xvfb_try "$@" || xvfb_try "$@" || {
    echo "${0##*/}: no client could connect to a private Xvfb (two servers tried, ${XVFB_WAIT:-60} s each)" >&2
    return 1
  }
}

# xvfb_try SCREEN...: one server for start_xvfb.
xvfb_try() {
  xvfb_screens=""
  xvfb_n=0
  for xvfb_s in "$@"; do
    xvfb_screens="$xvfb_screens -screen $xvfb_n $xvfb_s"
    xvfb_n=$((xvfb_n + 1))
  done
  xvfb_file=$(mktemp)
  xvfb_guard=""
  command -v setpriv >/dev/null && xvfb_guard="setpriv --pdeathsig TERM"
  # The server writes its display number and a newline to the file once
  # it listens.
  $xvfb_guard Xvfb -displayfd 3 $xvfb_screens -nolisten tcp -noreset \
    3>"$xvfb_file" >/dev/null 2>&1 &
  XVFB_PID=$!
  xvfb_end=$(($(date +%s) + ${XVFB_WAIT:-60}))
  xvfb_num=""
  while :; do
    if [ -z "$xvfb_num" ] && [ "$(wc -l <"$xvfb_file")" -ge 1 ]; then
      xvfb_num=$(head -n 1 "$xvfb_file")
    fi
    # Still running after the client is gone: it was this server that
    # answered, not one that took the number after it ended.
    if [ -n "$xvfb_num" ] &&
      timeout 20 xdpyinfo -display ":$xvfb_num" >/dev/null 2>&1 &&
      kill -0 "$XVFB_PID" 2>/dev/null; then
      rm -f "$xvfb_file"
      DISPLAY=":$xvfb_num"
      export DISPLAY
      return 0
    fi
    if ! kill -0 "$XVFB_PID" 2>/dev/null || [ "$(date +%s)" -ge "$xvfb_end" ]; then
      stop_pids "$XVFB_PID"
      XVFB_PID=""
      rm -f "$xvfb_file"
      return 1
    fi
    sleep 0.1
  done
}

# stop_pids PID...: ends each of the script's children named (SIGTERM, then
# SIGKILL after about 10 s) and reaps it; empty names are skipped. Never
# fails, so that a cleanup under set -e goes on to the next one.
stop_pids() {
  for stop_p in "$@"; do
    [ -z "$stop_p" ] || kill "$stop_p" 2>/dev/null || true
  done
  for stop_p in "$@"; do
    [ -n "$stop_p" ] || continue
    stop_n=0
    while kill -0 "$stop_p" 2>/dev/null && [ "$stop_n" -lt 100 ]; do
      sleep 0.1
      stop_n=$((stop_n + 1))
    done
    if kill -0 "$stop_p" 2>/dev/null; then kill -9 "$stop_p" 2>/dev/null || true; fi
    wait "$stop_p" 2>/dev/null || true
  done
}

# on_exit COMMAND: runs COMMAND once as the script ends, however it ends:
# at its end, at an exit or a failure under set -e, and at SIGHUP, SIGINT
# or SIGTERM (the status is then 129, 130 or 143). COMMAND runs with those
# signals ignored, so that a second one cannot cut it short.
on_exit() {
  trap "trap '' HUP INT TERM; $1" EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

# run_child PROGRAM ARG...: runs PROGRAM as a child and waits for it, with
# its status; CHILD_PID names it meanwhile, for the cleanup. A signal to
# the script is then taken at once, not only once a long PROGRAM has
# ended. A child in the background would ignore SIGINT, so a Ctrl-C
# reaches it as it reaches a command in the foreground; and it gets
# SIGTERM should the script die without its cleanup.
run_child() {
  child_guard=""
  command -v setpriv >/dev/null && child_guard="setpriv --pdeathsig TERM"
  $child_guard env --default-signal=INT "$@" &
  CHILD_PID=$!
  child_status=0
  wait "$CHILD_PID" || child_status=$?
  CHILD_PID=""
  return "$child_status"
}

# start_openbox LOG: openbox on $DISPLAY, back once it manages windows (or
# after about a minute); sets WM_PID. openbox claims the screen before its
# event loop runs, and a window mapped in between is never managed, so it
# counts as started once it has managed a probe window (xlogo, from
# x11-apps; xprop, from x11-utils), a new one each try.
start_openbox() {
  openbox >"$1" 2>&1 &
  WM_PID=$!
  for _ in $(seq 60); do
    xlogo -geometry 16x16 -name nocturne-wm-probe >/dev/null 2>&1 &
    probe=$!
    managed=0
    for _ in $(seq 10); do
      if xprop -name nocturne-wm-probe WM_STATE 2>/dev/null | grep -q Normal; then
        managed=1
        break
      fi
      sleep 0.1
    done
    kill "$probe" 2>/dev/null || true
    wait "$probe" 2>/dev/null || true
    [ "$managed" = 1 ] && break
  done
}

# build_targets TOOL TARGET...: builds the targets for a tool script in a
# build directory of its own, so that a build the user set up (build/ as
# the README's "Installing" says, or any other) is never reconfigured or
# rebuilt behind the user's back. The directory is NOCTURNE_BUILD_DIR when
# set, otherwise build-TOOL/. A directory that already holds a CMake cache
# and is not the tool's own is built as it is configured; any other is
# configured as RelWithDebInfo (optimised, with symbols for the tools'
# reports). Sets BUILD_DIR; the compiler's output goes to
# BUILD_DIR/TOOL-build.log, and its tail is shown on failure.
# CMAKE_BUILD_PARALLEL_LEVEL sets the number of compilers (default: the
# number of cores).
build_targets() {
  tool=$1
  shift
  BUILD_DIR=${NOCTURNE_BUILD_DIR:-build-$tool}
  if [ "$BUILD_DIR" != "build-$tool" ] && [ -f "$BUILD_DIR/CMakeCache.txt" ]; then
    type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")
    echo "$tool: building in $BUILD_DIR/ as it is configured (${type:-no build type})"
  else
    echo "$tool: building in $BUILD_DIR/ (RelWithDebInfo)"
    cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DNOCTURNE_TESTS=OFF >/dev/null
  fi
  CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)} \
    cmake --build "$BUILD_DIR" --target "$@" >"$BUILD_DIR/$tool-build.log" 2>&1 ||
    { tail -30 "$BUILD_DIR/$tool-build.log"; echo "$tool: build failed in $BUILD_DIR/" >&2; return 1; }
}

# progress_start TOOL: until the calling script ends (or progress_stop),
# prints on stderr once a minute how long it has run and its current step,
# set with progress STEP (an empty step prints nothing: the step reports
# for itself). Long runs print at least once a minute, so that they are not
# taken for hung.
progress_start() {
  PROGRESS_FILE=$(mktemp)
  : >"$PROGRESS_FILE"
  (
    parent=$$ start=$(date +%s) next=60
    while kill -0 "$parent" 2>/dev/null && [ -f "$PROGRESS_FILE" ]; do
      sleep 5
      elapsed=$(($(date +%s) - start))
      [ "$elapsed" -ge "$next" ] || continue
      next=$((next + 60))
      step=$(cat "$PROGRESS_FILE" 2>/dev/null) || exit 0
      [ -z "$step" ] || echo "$1: $((elapsed / 60)) min: $step" >&2
    done
  ) &
  PROGRESS_PID=$!
}
progress() { [ -z "${PROGRESS_FILE:-}" ] || echo "$*" >"$PROGRESS_FILE"; }
progress_stop() {
  [ -z "${PROGRESS_FILE:-}" ] || rm -f "$PROGRESS_FILE"
  [ -z "${PROGRESS_PID:-}" ] || kill "$PROGRESS_PID" 2>/dev/null || true
  PROGRESS_FILE="" PROGRESS_PID=""
}
