# Sourced by scripts/fresh-root.sh and scripts/test-in-root.sh: what a
# fresh minimal Debian root (debootstrap --variant=minbase) needs to be
# made, entered with chroot and taken down again.

# root_suite RELEASE: prints the suite for a release named by its code
# name or number (bookworm or 12, trixie or 13); fails on anything else.
root_suite() {
  case $1 in
  bookworm | 12) echo bookworm ;;
  trixie | 13) echo trixie ;;
  *) return 1 ;;
  esac
}

# root_archive_url SUITE [APT_DIR [OWN]]: the Debian archive (not
# security) that this machine's apt uses: the URI of the source that names
# SUITE, else of the one that names this machine's own release (OWN,
# default VERSION_CODENAME in /etc/os-release), since one archive serves
# every suite and a Debian 12 machine names only bookworm. APT_DIR is
# /etc/apt by default. Prints nothing if neither is named.
root_archive_url() {
  local own=${3-} suite url=""
  [ -n "$own" ] || own=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
  for suite in "$1" $own; do
    url=$(root_source_uri "$suite" "${2:-/etc/apt}")
    [ -n "$url" ] && break
  done
  echo "$url"
}

# root_source_uri SUITE [APT_DIR]: the first URI of the first enabled
# binary source with SUITE itself among its suites (bookworm, not
# bookworm-security): the deb822 files first, then the one-line ones.
root_source_uri() {
  local dir=${2:-/etc/apt} f
  for f in "$dir"/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # A stanza's fields come in any order and end at an empty line.
    awk -v s="$1" '
      function flush() {
        if (hit && deb && on && uri != "") { print uri; done = 1; exit }
        hit = 0; deb = 0; on = 1; uri = ""
      }
      BEGIN { on = 1 }
      /^[ \t]*$/ { flush(); next }
      /^#/ { next }
      { key = tolower($1) }
      key == "uris:" { uri = $2 }
      key == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
      key == "suites:" { for (i = 2; i <= NF; i++) if ($i == s) hit = 1 }
      key == "enabled:" { on = (tolower($2) != "no") }
      END { if (!done) flush() }' "$f"
  done | head -1 | grep . && return
  for f in "$dir"/sources.list "$dir"/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    # deb [OPTIONS] URI SUITE COMPONENT...
    awk -v s="$1" '$1 == "deb" { u = ""; for (i = 2; i <= NF; i++) {
        if ($i ~ /^[a-z+]+:\/\//) u = $i; else if (u != "") { if ($i == s) { print u; exit } break } } }' "$f"
  done | head -1
}

# root_enter ROOT: mounts proc, dev, dev/pts and a dev/shm of its own,
# gives it the name servers, and keeps services from starting in it.
root_enter() {
  mount -t proc proc "$1/proc" &&
    mount --bind /dev "$1/dev" && mount --make-private "$1/dev" &&
    mount --bind /dev/pts "$1/dev/pts" && mount --make-private "$1/dev/pts" &&
    mount -t tmpfs -o mode=1777 tmpfs "$1/dev/shm" || return 1
  cp /etc/resolv.conf "$1/etc/resolv.conf"
  printf '#!/bin/sh\nexit 101\n' >"$1/usr/sbin/policy-rc.d"
  chmod 755 "$1/usr/sbin/policy-rc.d"
}

# root_leave ROOT: ends every process still running inside ROOT (an Xvfb,
# a compositor, a daemon an install started: they would keep its mounts
# busy), by pid, and unmounts what root_enter mounted. Never fails.
root_leave() {
  local p link m
  for p in /proc/[0-9]*; do
    link=$(readlink "$p/root" 2>/dev/null) || continue
    case $link in "$1" | "$1"/*) kill -9 "${p#/proc/}" 2>/dev/null ;; esac
  done
  for m in dev/shm dev/pts dev proc; do
    if mountpoint -q "$1/$m" 2>/dev/null; then
      umount "$1/$m" 2>/dev/null || { sleep 1; umount -l "$1/$m"; }
    fi
  done
  return 0
}
