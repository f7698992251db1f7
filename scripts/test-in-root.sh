#!/bin/bash
# Runs the test command, scripts/test.sh, in a fresh minimal Debian root of
# the release named (debootstrap --variant=minbase), on a copy of the
# checkout as its working tree has it: what git tracks and what it would
# track, never a build directory. The root gets proc, dev, dev/pts and a
# dev/shm of its own and the name servers, and nothing of this session
# (no display, no runtime directory). It is taken away, its mounts undone,
# however the run ends; the status is the test command's.
#
#   scripts/test-in-root.sh RELEASE [--quick]
#
# RELEASE is bookworm or 12, trixie or 13; --quick goes to scripts/test.sh.
# Needs root and the network to the Debian archive; installs debootstrap
# if it is missing. The root is made under /var/tmp; its debootstrap log,
# build logs and ctest's output go to build-root-RELEASE/ in the checkout.
set -eu
cd "$(dirname "$0")/.."
src=$PWD
. scripts/deps.sh
. scripts/root.sh

usage() { echo "usage: $0 bookworm|12|trixie|13 [--quick]" >&2; exit 2; }
[ $# -ge 1 ] || usage
suite=$(root_suite "$1") || usage
shift
quick=""
case ${1:-} in
"") ;;
--quick) quick=--quick ;;
*) usage ;;
esac

[ "$(id -u)" = 0 ] || { echo "test-in-root.sh: needs root (debootstrap, chroot, mount)" >&2; exit 1; }
ensure_packages debootstrap
url=$(root_archive_url "$suite")
[ -n "$url" ] || { echo "test-in-root.sh: no Debian archive in the apt sources" >&2; exit 1; }

logs=$src/build-root-$suite
rm -rf "$logs"
mkdir -p "$logs"
root=$(mktemp -d "/var/tmp/nocturne-root-$suite.XXXXXX")
chmod 755 "$root"

CHILD_PID=""
cleanup() {
  stop_pids "$CHILD_PID"
  root_leave "$root"
  (cd "$root/root/p" 2>/dev/null &&
    cp -r --parents $(ls -d build*.log *.ctest build-*/ctest-output.log 2>/dev/null) \
      "$logs"/ 2>/dev/null) || true
  rm -rf --one-file-system "$root"
}
on_exit cleanup

# The files of the checkout as a tar stream.
checkout_tar() {
  if [ "$(git -C "$src" rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
    git -C "$src" ls-files -z --cached --others --exclude-standard |
      tar -C "$src" --null -T - --ignore-failed-read -c -f - 2>/dev/null
  else
    tar -C "$src" --exclude='./build*' --exclude=./.git -c -f - .
  fi
}

echo "== a fresh $suite root (debootstrap --variant=minbase $suite, $url)"
t0=$(date +%s)
run_child debootstrap --variant=minbase "$suite" "$root" "$url" >"$logs/debootstrap.log" 2>&1 ||
  { tail -20 "$logs/debootstrap.log"; echo "test-in-root.sh: debootstrap failed" >&2; exit 1; }
root_enter "$root" ||
  { echo "test-in-root.sh: could not mount proc, dev, dev/pts, dev/shm in $root" >&2; exit 1; }
mkdir -p "$root/root/p"
checkout_tar | tar -x -C "$root/root/p"
echo "Debian $(cat "$root/etc/debian_version"), made in $(($(date +%s) - t0)) s"

echo "== in the $suite root: scripts/test.sh $quick"
run_child chroot "$root" env -i \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  HOME=/root TERM=dumb \
  bash -c "cd /root/p && scripts/test.sh $quick" </dev/null
