#!/bin/bash
# A maintainer's check before a release (not part of CI): do the README's
# two commands work on a machine that has nothing installed yet, on each
# supported Debian release, in either order? For each release and order it
# makes a fresh minimal root of that release with debootstrap, copies the
# committed checkout in (git archive HEAD), and in that root:
#   - runs the first command as a user without root, which must print one
#     apt-get line and fail before building anything (the second may find
#     everything it needs installed already, and must then succeed);
#   - runs it as root with no display: the run command must leave a
#     screenshot that is not blank, the test command must pass everything;
#   - checks that dpkg left no package half-installed or unconfigured;
# and then the same for the second command. It prints what passed, with
# what each command installed and how long it took.
#
#   scripts/fresh-root.sh [--cpus N] [--parallel] [--keep] [RELEASE...] [ORDER...]
#
# RELEASE is bookworm or 12, trixie or 13 (default both); ORDER is
# run-test or test-run (default both, each in its own root).
# --cpus N: pin each root's work to N processors (disjoint sets with
# --parallel, as far as the machine has them), so that builds there use N
# jobs; --parallel: every root at once; --keep: leave the roots on disk
# (their mounts are always undone). Needs root, debootstrap and the network
# to the Debian archive. Logs, screenshots and the summary go to
# build-fresh/, named RELEASE-ORDER.
set -u
cd "$(dirname "$0")/.."
src=$PWD
. scripts/root.sh

cpus=""
parallel=0
keep=0
orders=""
releases=""
while [ $# -gt 0 ]; do
  case $1 in
  --cpus) cpus=$2; shift ;;
  --parallel) parallel=1 ;;
  --keep) keep=1 ;;
  run-test | test-run) orders="$orders $1" ;;
  bookworm | 12 | trixie | 13) releases="$releases $(root_suite "$1")" ;;
  *) echo "usage: $0 [--cpus N] [--parallel] [--keep] [bookworm|12|trixie|13]... [run-test|test-run]..." >&2
     exit 2 ;;
  esac
  shift
done
[ -n "$orders" ] || orders="run-test test-run"
[ -n "$releases" ] || releases="bookworm trixie"
releases=${releases# }

[ "$(id -u)" = 0 ] || { echo "fresh-root.sh: needs root (debootstrap, chroot, mount)" >&2; exit 1; }
command -v debootstrap >/dev/null ||
  { echo "fresh-root.sh: needs debootstrap (apt-get install debootstrap)" >&2; exit 1; }
git -C "$src" rev-parse HEAD >/dev/null 2>&1 ||
  { echo "fresh-root.sh: not a git checkout" >&2; exit 1; }
[ -z "$(git -C "$src" status --porcelain --untracked-files=no)" ] ||
  echo "fresh-root.sh: note: uncommitted changes are not copied (git archive HEAD)" >&2

for release in $releases; do
  [ -n "$(root_archive_url "$release")" ] ||
    { echo "fresh-root.sh: no Debian archive in the apt sources" >&2; exit 1; }
done

out=$src/build-fresh
mkdir -p "$out"
rm -f "$out"/*.result
echo "releases:$releases; archive: $(root_archive_url ${releases%% *}); checkout $(git -C "$src" rev-parse --short HEAD); logs in $out/"

# One order in one fresh root of one release. Writes "PASS ..."/"FAIL ..."
# lines to $out/RELEASE-ORDER.result and returns non-zero if any check
# failed.
one_root() {
  local release=$1 order=$2 cpuset=$3 url
  url=$(root_archive_url "$release")
  # Not local: the cleanup runs when the subshell exits, after the return.
  name=$1-$2
  log=$out/$name.log
  res=$out/$name.result
  : >"$log"
  : >"$res"
  root=$(mktemp -d /var/tmp/nocturne-fresh-$name.XXXXXX) ||
    { echo "FAIL $name: no directory for the root" >>"$res"; return 1; }
  chmod 755 "$root"
  local failed=0
  pass() { echo "PASS $name: $*" >>"$res"; }
  fail() { echo "FAIL $name: $*" >>"$res"; failed=1; }
  note() { echo "#### $*" >>"$log"; }

  cleanup() {
    case $root in /var/tmp/nocturne-fresh-*) ;; *) return 0 ;; esac
    root_leave "$root"
    # What the commands left to look at: build logs, ctest's output, the
    # fuzz targets' logs and findings.
    local keepsake=$out/$name.artifacts
    rm -rf "$keepsake"
    mkdir -p "$keepsake"
    (cd "$root/root/p" 2>/dev/null &&
      cp -r --parents $(ls -d build*.log *.ctest build-*/ctest-output.log build-fuzz/logs build-fuzz/findings 2>/dev/null) \
        "$keepsake"/ 2>/dev/null)
    if [ "$keep" = 1 ]; then
      echo "root kept: $root" >>"$log"
    else
      rm -rf --one-file-system "$root"
    fi
  }
  trap cleanup EXIT
  trap 'exit 130' INT TERM

  local pin=()
  [ -n "$cpuset" ] && pin=(taskset -c "$cpuset")

  note "debootstrap --variant=minbase $release $root $url"
  local t0=$SECONDS
  if ! debootstrap --variant=minbase "$release" "$root" "$url" >>"$log" 2>&1; then
    fail "debootstrap failed (see $log)"
    return 1
  fi
  pass "fresh root made by debootstrap in $((SECONDS - t0)) s: $(cat "$root/etc/debian_version" 2>/dev/null)"

  root_enter "$root" || { fail "could not mount proc, dev, dev/pts, dev/shm"; return 1; }

  mkdir -p "$root/root/p"
  git -C "$src" archive HEAD | tar -x -C "$root/root/p"
  chroot "$root" useradd -m newuser >>"$log" 2>&1
  mkdir -p "$root/home/newuser/p"
  git -C "$src" archive HEAD | tar -x -C "$root/home/newuser/p"
  chroot "$root" chown -R newuser:newuser /home/newuser/p

  local path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
  local first=${order%-*} second=${order#*-} cmd script
  for cmd in $first $second; do
    script=scripts/$cmd.sh

    # Without root: one apt-get line, a failure, and nothing built.
    note "as newuser: $script"
    local said status
    said=$(chroot --userspec=newuser:newuser "$root" env -i PATH=$path HOME=/home/newuser \
      TERM=dumb bash -c "cd ~/p && $script" 2>&1 </dev/null)
    status=$?
    echo "$said" >>"$log"
    local lines builds
    lines=$(printf '%s\n' "$said" | grep -c 'apt-get install')
    builds=$(cd "$root/home/newuser/p" && ls -d build* 2>/dev/null | tr '\n' ' ')
    if [ "$status" != 0 ] && [ "$lines" = 1 ] && [ -z "$builds" ]; then
      pass "$script without root: status $status, one apt-get line, nothing built"
    elif [ "$cmd" = "$second" ] && [ "$status" = 0 ] && [ "$lines" = 0 ]; then
      # The first command installed all this one needs (the test suite
      # runs the run command too), so a user without root can run it.
      pass "$script without root: nothing left to install, status 0"
    else
      fail "$script without root: status $status, $lines apt-get lines, built: ${builds:-nothing}"
    fi

    # As root, with no display, as the first or the second command.
    local before after added deb_before deb_after
    chroot "$root" dpkg-query -W -f='${Package}\n' | sort >"$out/$name.$cmd.before"
    deb_before=$(du -sk "$root/var/cache/apt/archives" | cut -f1)
    note "as root: $script"
    t0=$SECONDS
    local start=$(date +%s)
    "${pin[@]}" chroot "$root" env -i PATH=$path HOME=/root TERM=dumb \
      bash -c "cd /root/p && $script" >>"$log" 2>&1 </dev/null
    status=$?
    local took=$((SECONDS - t0))
    local installed_at
    installed_at=$(stat -c %Y "$root/var/lib/dpkg/status")
    local install_s=$((installed_at - start))
    [ "$install_s" -lt 0 ] && install_s=0
    chroot "$root" dpkg-query -W -f='${Package}\n' | sort >"$out/$name.$cmd.after"
    added=$(comm -13 "$out/$name.$cmd.before" "$out/$name.$cmd.after")
    local count=0 kib=0
    if [ -n "$added" ]; then
      count=$(printf '%s\n' "$added" | wc -l)
      kib=$(chroot "$root" dpkg-query -W -f='${Installed-Size}\n' $added | awk '{ s += $1 } END { print s + 0 }')
    fi
    printf '%s\n' "$added" >"$out/$name.$cmd.installed"
    deb_after=$(du -sk "$root/var/cache/apt/archives" | cut -f1)
    local what="$count packages installed ($(( (deb_after - deb_before) / 1024 )) MiB downloaded, $((kib / 1024)) MiB on disk), $took s in all, about $install_s s of it installing"
    if [ "$status" = 0 ]; then
      pass "$script as root: status 0; $what"
    else
      fail "$script as root: status $status; $what (see $log)"
    fi

    if [ "$cmd" = run ]; then
      local png=$root/root/p/engine.png
      if [ -s "$png" ]; then
        cp "$png" "$out/$name.engine.png"
        local info
        info=$(chroot "$root" convert /root/p/engine.png -format '%wx%h %k' info: 2>/dev/null)
        local colours=${info#* }
        if [ -n "$colours" ] && [ "$colours" -gt 16 ] 2>/dev/null; then
          pass "screenshot ${info% *}, $colours colours ($out/$name.engine.png)"
        else
          fail "screenshot is blank or unreadable: '${info}'"
        fi
      else
        fail "no screenshot left by $script"
      fi
    else
      # The test command prints ctest's summary of each suite and the fuzz
      # targets' results.
      local sums
      sums=$(awk -v s="#### as root: $script" '$0 == s { on = 1; next } /^#### / { on = 0 } on' "$log" |
        grep -E 'tests passed|FINDING|: ok, |fuzz: no findings')
      printf '%s\n' "$sums" | sed 's/^/    /' >>"$res"
      if [ "$status" = 0 ] && [ "$(printf '%s\n' "$sums" | grep -c '100% tests passed')" = 2 ]; then
        pass "both suites passed in full"
      else
        fail "the suites did not all pass"
      fi
    fi

    local audit
    audit=$(chroot "$root" dpkg --audit 2>&1)
    if [ -z "$audit" ]; then
      pass "dpkg --audit: every package installed and configured after $script"
    else
      echo "$audit" >>"$log"
      fail "dpkg --audit after $script: $(printf '%s\n' "$audit" | head -3 | tr '\n' ' ')"
    fi
  done
  return $failed
}

ncpu=$(nproc)
next_cpu=0
cpuset_for() {
  [ -n "$cpus" ] || { echo ""; return; }
  local a=$next_cpu b=$((next_cpu + cpus - 1))
  [ "$b" -ge "$ncpu" ] && { a=0; b=$((cpus - 1)); }
  [ "$parallel" = 1 ] && next_cpu=$((b + 1))
  echo "$a-$b"
}

pids=()
names=()
status=0
for release in $releases; do
  for order in $orders; do
    set=$(cpuset_for)
    names+=("$release-$order")
    if [ "$parallel" = 1 ]; then
      (one_root "$release" "$order" "$set") &
      pids+=($!)
    else
      (one_root "$release" "$order" "$set") || status=1
      cat "$out/$release-$order.result"
    fi
  done
done
if [ "$parallel" = 1 ]; then
  trap 'kill "${pids[@]}" 2>/dev/null' INT TERM
  for p in "${pids[@]}"; do
    wait "$p" || status=1
  done
  for name in "${names[@]}"; do
    cat "$out/$name.result"
  done
fi
cat "$out"/*.result >"$out/summary.txt"
passed=$(grep -c '^PASS' "$out/summary.txt")
failed=$(grep -c '^FAIL' "$out/summary.txt")
echo "fresh roots: $passed passed, $failed failed"
exit $status
