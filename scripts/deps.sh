# Sourced by the other scripts: the Debian packages the build and the tests
# need, and installing whichever are missing.

BUILD_PACKAGES="cmake g++ make pkg-config libx11-dev libxt-dev libxft-dev
 libfontconfig-dev libegl-dev libgl-dev libglu1-mesa-dev libegl-mesa0
 libgl1-mesa-dri fonts-dejavu-core"
RUN_PACKAGES="xvfb xauth x11-apps imagemagick"
TEST_PACKAGES="libgtest-dev libgmock-dev libxtst-dev xvfb xauth x11-utils
 xdotool clang libclang-rt-14-dev"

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

# start_xvfb SCREEN: a private Xvfb on a free display; sets XVFB_PID and
# DISPLAY.
start_xvfb() {
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  read -r num <"$fifo"
  rm -f "$fifo"
  DISPLAY=":$num"
  export DISPLAY
}

# build_targets DIR LOG TARGET...: configures DIR (RelWithDebInfo) and builds
# the targets, with the compiler's output in LOG; shows its tail on failure.
build_targets() {
  dir=$1
  log=$2
  shift 2
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$dir" -j"$(nproc)" --target "$@" >"$log" 2>&1 ||
    { tail -30 "$log"; return 1; }
}
