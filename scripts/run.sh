#!/bin/sh
# Builds the programs, engine and engine-wayland (build-run/ in the
# checkout, without the tests, so that it needs only the build packages; or
# NOCTURNE_BUILD_DIR as it is configured; CMAKE_BUILD_PARALLEL_LEVEL
# compilers, default the number of cores: scripts/deps.sh, build_targets)
# and runs engine with the given options on $DISPLAY. With no display it
# starts a private Xvfb, lets the engine run for $SECONDS_TO_RUN seconds
# (default 4; less if it ends first), then saves a screenshot of the screen once the engine has
# drawn (waiting up to 2 minutes more) to $SNAPSHOT, default engine.png,
# relative to the directory the script was started from.
set -eu
here=$PWD
cd "$(dirname "$0")/.."
. scripts/deps.sh
# Everything this run needs, asked for at once: a user without root gets
# one apt-get line, before anything is built.
if [ -n "${DISPLAY:-}" ]; then
  ensure_packages $BUILD_PACKAGES
else
  ensure_packages $BUILD_PACKAGES $RUN_PACKAGES
fi

build_targets run engine engine-wayland >&2
build=$BUILD_DIR

if [ -n "${DISPLAY:-}" ]; then
  exec $build/engine "$@"
fi

snapshot="${SNAPSHOT:-engine.png}"
case $snapshot in /*) ;; *) snapshot="$here/$snapshot" ;; esac
seconds="${SECONDS_TO_RUN:-4}"
shot=$(mktemp)
pid=""
XVFB_PID=""
on_exit 'stop_pids "$pid" "$XVFB_PID"; rm -f "$shot"'
start_xvfb 1280x720x24
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
$build/engine "$@" &
pid=$!
# The engine runs for that long, unless it ends first.
ticks=$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 10 }')
while [ "$ticks" -gt 0 ] && kill -0 "$pid" 2>/dev/null; do
  sleep 0.1
  ticks=$((ticks - 1))
done
# A loaded machine may take longer than that to show the first frame: keep
# looking until the screen holds more than the background (black, or the
# server's two-colour weave before the window maps; at most 2 minutes),
# so that the picture is never an empty screen.
tries=0
while kill -0 "$pid" 2>/dev/null; do
  xwd -root -silent >"$shot" 2>/dev/null || true
  colours=$(convert "xwd:$shot" -format '%k' info: 2>/dev/null || true)
  case $colours in '' | *[!0-9]*) colours=0 ;; esac
  [ "$colours" -gt 2 ] && break
  tries=$((tries + 1))
  [ "$tries" -ge 240 ] && break
  sleep 0.5
done
if kill -0 "$pid" 2>/dev/null; then
  convert "xwd:$shot" "png:$snapshot"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
  if [ "$colours" -gt 2 ]; then
    echo "screenshot saved to $snapshot"
  else
    echo "screenshot saved to $snapshot, but the engine drew nothing in 2 minutes" >&2
    exit 1
  fi
else
  wait "$pid" && status=0 || status=$?
  pid=""
  [ "$status" = 0 ] || echo "engine exited with status $status" >&2
  exit "$status"
fi
