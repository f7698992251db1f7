#!/bin/bash
# Benchmark: under a private Xvfb, for each of the ten engines at each size,
#  - milliseconds per frame of the full program at -delay 0, beside the floor
#    (the mode's own frames in a tight loop, bench/floor.cpp) and the floor
#    with the frame loop's one XSync per frame;
#  - instructions per frame (callgrind) of both, and the share of the
#    program's own code in them;
#  - time from launch to the first frame swapped, heap allocations per frame
#    (all, and those called from the program's own code);
#  - resident memory over 10,000 frames with an engine switch every 100;
#  - under openbox, at the default pause, CPU seconds per minute of two
#    engines at each size while the window is visible, minimised, unmapped,
#    covered by another window, and given by id while unmapped.
# Frames are counted at eglSwapBuffers by a preloaded probe
# (bench/probe.cpp), which also counts allocations and ends the run.
#
#   scripts/bench.sh [--quick] [--reps N] [--seconds S] [--sizes "WxH ..."]
#                    [--engines "name ..."] [--no-callgrind] [--no-rss]
#                    [--jobs N] [--out FILE] [--no-hidden] [--only-hidden]
#                    [--hidden-seconds S] [--hidden-engines "name ..."]
#                    [--program PATH]
# --jobs: callgrind runs at the same time (default 4). --only-hidden runs
# the visible-and-hidden section alone, --hidden-seconds is the time each
# of its cases is measured (default 15). --program measures another build
# of the program there (an older one, to compare). The build is
# build-bench/, or NOCTURNE_BUILD_DIR (scripts/deps.sh, build_targets).
set -eu
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages $BUILD_PACKAGES $RUN_PACKAGES valgrind openbox xdotool x11-utils

reps=5
seconds=2
sizes="1280x720 3840x2160"
engines="honda-insight bmw-m3 vw-beetle audi-quattro bmw-m5 subaru-xt porsche-911 corvette-z06 dodge-viper jaguar-xke"
frames=1
callgrind=1
rss=1
hidden=1
hidden_seconds=15
hidden_engines="honda-insight jaguar-xke"
other_program=""
jobs=4
cg_warmup=10
cg_frames=10
rss_frames=10000
out=""
while [ $# -gt 0 ]; do
  case "$1" in
  --quick) reps=1; seconds=1; cg_warmup=5; cg_frames=5; rss_frames=2000 ;;
  --reps) reps=$2; shift ;;
  --seconds) seconds=$2; shift ;;
  --sizes) sizes=$2; shift ;;
  --engines) engines=$2; shift ;;
  --no-callgrind) callgrind=0 ;;
  --no-rss) rss=0 ;;
  --no-hidden) hidden=0 ;;
  --only-hidden) frames=0; callgrind=0; rss=0 ;;
  --hidden-seconds) hidden_seconds=$2; shift ;;
  --hidden-engines) hidden_engines=$2; shift ;;
  --program) other_program=$(realpath "$2"); shift ;;
  --jobs) jobs=$2; shift ;;
  --out) out=$2; shift ;;
  *) echo "bench: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

build_targets bench bench_tools
case $BUILD_DIR in
/*) build=$BUILD_DIR ;;
*) build=$PWD/$BUILD_DIR ;;
esac
program=${other_program:-$build/engine}
floor=$build/bench/bench_floor
launch=$build/bench/bench_launch
probe=$build/bench/libbench_probe.so
window_tool=$build/bench/bench_window

work=$(mktemp -d)
max_w=0 max_h=0
for s in $sizes; do
  w=${s%x*} h=${s#*x}
  [ "$w" -gt "$max_w" ] && max_w=$w
  [ "$h" -gt "$max_h" ] && max_h=$h
done
XVFB_PID="" WM_PID="" CHILD_PID="" pid="" tool_pid="" pids=""
on_exit 'progress_stop; stop_pids "$CHILD_PID" "$pid" "$tool_pid" $pids "$WM_PID" "$XVFB_PID"; rm -rf "$work"'
start_xvfb "${max_w}x${max_h}x24"
progress_start bench
export XDG_RUNTIME_DIR="$work"
[ -n "$out" ] || out=/dev/stdout
: >"$work/report"

# value KEY FILE
value() { awk -v k="$1" '$1 == k { print $2; exit }' "$2"; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "-" }'; }

# measure FILE COMMAND...: one probed run of COMMAND; the figures in FILE.
measure() {
  f=$1; shift
  rm -f "$f"
  BENCH_OUT=$f BENCH_WARMUP=${BENCH_WARMUP:-50} BENCH_SECONDS=${BENCH_SECONDS:-$seconds} \
    LD_PRELOAD=$probe "$launch" "$@" >/dev/null 2>"$f.err" || true
  [ -s "$f" ] || { echo "bench: no figures from: $*" >&2; sed -n 1,5p "$f.err" >&2; return 1; }
}

# own_sites FILE: where the program's own allocations came from, by
# function.
own_sites() {
  awk '$1 == "own_alloc_site" { print $2 }' "$1" | addr2line -f -C -e "$program" |
    paste - - | awk -f bench/alloc_sites.awk
}

# own_per_frame FILE: the program's own allocations per measured frame.
# The executable exports its copies of library templates (std::string),
# which libraries such as LLVM then call; sites in such headers are theirs.
own_per_frame() {
  total=$(value own_allocs_measured "$1")
  listed=$(awk '$1 == "own_alloc_site"' "$1" | wc -l)
  ours=$(awk '$1 == "own_alloc_site" { print $2 }' "$1" | addr2line -e "$program" |
    grep -c "^$PWD/" || true)
  # Only the first sites are listed; the rest count as the program's.
  awk -v t="$total" -v l="$listed" -v o="$ours" -v f="$(value frames "$1")" \
    'BEGIN { printf "%.3f", (o + (t - l)) / f }'
}

say() { echo "$@" >>"$work/report"; }

# The first client of a new server runs markedly slower (seen on every
# fresh Xvfb); one run is made and thrown away first.
measure "$work/run" "$program" -delay 0 -geometry "${sizes%% *}"

say "# Benchmark $(date -u +%Y-%m-%d), $(nproc) cores, $(uname -m), Mesa llvmpipe under Xvfb"
if [ "$frames" = 1 ]; then
say ""
say "## Milliseconds per frame at -delay 0 (median of $reps runs of ${seconds} s after 50 frames)"
say ""
say "| size | engine | program | floor | program/floor | floor+XSync | start-up ms | allocs/frame (all) | allocs/frame (own) |"
say "|---|---|---|---|---|---|---|---|---|"
cases=$(($(echo $sizes | wc -w) * $(echo $engines | wc -w)))
done_cases=0
for size in $sizes; do
  for e in $engines; do
    done_cases=$((done_cases + 1))
    progress "milliseconds per frame, $size $e ($done_cases of $cases)"
    : >"$work/p" ; : >"$work/f" ; : >"$work/s" ; : >"$work/u"
    for r in $(seq "$reps"); do
      measure "$work/run" "$program" -delay 0 -engine "$e" -geometry "$size"
      value ms_per_frame "$work/run" >>"$work/p"
      value startup_ms "$work/run" >>"$work/u"
      cp "$work/run" "$work/last_program"
      measure "$work/run" "$floor" -engine "$e" -geometry "$size"
      value ms_per_frame "$work/run" >>"$work/f"
      measure "$work/run" "$floor" -engine "$e" -geometry "$size" -sync
      value ms_per_frame "$work/run" >>"$work/s"
    done
    p=$(median <"$work/p") f=$(median <"$work/f") s=$(median <"$work/s") u=$(median <"$work/u")
    ratio=$(awk -v p="$p" -v f="$f" 'BEGIN { printf "%.2f", p / f }')
    all=$(value allocs_per_frame "$work/last_program")
    own=$(own_per_frame "$work/last_program")
    say "| $size | $e | $p | $f | $ratio | $s | $u | $all | $own |"
    echo "bench: $size $e program $p floor $f" >&2
  done
done

# With the overlay and the title on: text textures are remade when a text
# changes, about once a second for the meter.
say ""
say "## With -fps -titles (1280x720, bmw-m3; one run of ${seconds} s)"
say ""
progress "with -fps -titles"
measure "$work/run" "$program" -delay 0 -engine bmw-m3 -fps -titles
say "program: $(value ms_per_frame "$work/run") ms/frame, allocs/frame all $(value allocs_per_frame "$work/run"), own $(value own_allocs_per_frame "$work/run") ($(value own_allocs_measured "$work/run") in $(value frames "$work/run") frames: $(own_sites "$work/run"))"
measure "$work/run" "$floor" -engine bmw-m3 -fps
say "floor -fps: $(value ms_per_frame "$work/run") ms/frame"
fi

if [ "$callgrind" = 1 ]; then
  say ""
  say "## Instructions per frame (callgrind, $cg_frames frames after $cg_warmup)"
  say ""
  say "program: the engine binary; driver: libGL, libEGL, Mesa and its JIT code; X: libX*, libxcb, Xft, fontconfig, freetype; C: libc, libm, libstdc++, libgcc, ld.so."
  say ""
  say "Shares are of the program's instructions. The last four columns are instructions per frame of the own code and of the X libraries, in the program and in the floor: their differences are what the layers execute. Totals differ mostly with the frames drawn (the motion is random)."
  say ""
  say "| size | engine | program Ir/frame | floor Ir/frame | own code | driver | X libs | C runtime | own Ir/frame program | own Ir/frame floor | X Ir/frame program | X Ir/frame floor |"
  say "|---|---|---|---|---|---|---|---|---|---|---|---|"
  # cg_run TAG COMMAND...: a callgrind run, to be started in the
  # background; valgrind takes the subshell's place, so that the pid the
  # cleanup has is valgrind's.
  cg_run() {
    tag=$1; shift
    exec env BENCH_OUT="$work/$tag.fig" BENCH_CALLGRIND=1 BENCH_WARMUP="$cg_warmup" \
      BENCH_FRAMES="$cg_frames" BENCH_SECONDS=0 valgrind --tool=callgrind --trace-children=yes \
      --callgrind-out-file="$work/$tag.cg.%p" env LD_PRELOAD="$probe" "$@" \
      >/dev/null 2>"$work/$tag.vg"
  }
  # A plain wait would wait for the Xvfb too.
  pids=""
  done_cases=0
  for size in $sizes; do
    for e in $engines; do
      done_cases=$((done_cases + 1))
      progress "callgrind, $size $e started ($done_cases of $cases)"
      cg_run "p-$size-$e" "$program" -delay 0 -engine "$e" -geometry "$size" &
      pids="$pids $!"
      cg_run "f-$size-$e" "$floor" -engine "$e" -geometry "$size" &
      pids="$pids $!"
      if [ "$(echo $pids | wc -w)" -ge "$jobs" ]; then wait $pids || true; pids=""; fi
    done
  done
  [ -z "$pids" ] || wait $pids || true
  pids=""
  # objects TAG: per-class totals "own driver x c other" of the run's profile
  objects() {
    f=$(ls "$work/$1".cg.* 2>/dev/null | xargs -r ls -S | head -1)
    [ -n "$f" ] || { echo "- - - - -"; return; }
    awk -f bench/callgrind_objects.awk "$f" | awk -v prog="$2" '
      { n = $1; o = $2
        if (o == prog) own += n
        else if (o ~ /libbench_probe/) next
        else if (o ~ /(libGL|libEGL|libglapi|libgallium|_dri\.so|libLLVM|libdrm|libgbm|libexpat|libz|libzstd|libelf|libsensors|libwayland|^\?\?\?$)/) drv += n
        else if (o ~ /(libX|libxcb|libfontconfig|libfreetype|libXft|libXrender|libpng|libbrotli|libbz2|libICE|libSM|libuuid|libbsd|libmd)/) x += n
        else if (o ~ /(libc\.so|libm\.so|libstdc\+\+|libgcc_s|ld-linux|libpthread|libdl)/) c += n
        else other += n }
      END { printf "%.0f %.0f %.0f %.0f %.0f\n", own, drv, x, c, other }'
  }
  for size in $sizes; do
    for e in $engines; do
      read -r po pd px pc pother <<<"$(objects "p-$size-$e" "$program")"
      read -r fo fd fx fc fother <<<"$(objects "f-$size-$e" "$floor")"
      if [ "$po" = "-" ] || [ "$fo" = "-" ]; then
        say "| $size | $e | (no profile) | | | | | | | | | |"
        continue
      fi
      say "$(awk -v size="$size" -v e="$e" -v n="$cg_frames" \
        -v po="$po" -v pd="$pd" -v px="$px" -v pc="$pc" -v pr="$pother" \
        -v fo="$fo" -v fd="$fd" -v fx="$fx" -v fc="$fc" -v fr="$fother" 'BEGIN {
          pt = po + pd + px + pc + pr; ft = fo + fd + fx + fc + fr
          printf "| %s | %s | %.2fM | %.2fM | %.2f%% | %.1f%% | %.3f%% | %.2f%% | %.0f | %.0f | %.0f | %.0f |",
            size, e, pt / n / 1e6, ft / n / 1e6,
            100 * po / pt, 100 * pd / pt, 100 * px / pt, 100 * pc / pt,
            po / n, fo / n, px / n, fx / n }')"
    done
  done
fi

if [ "$rss" = 1 ]; then
  at=$(seq -s, 1000 1000 "$rss_frames")
  say ""
  say "## Resident memory over $rss_frames frames, engine switch (space key) every 100 (1280x720, -delay 0)"
  say ""
  progress "resident memory over $rss_frames frames"
  BENCH_WARMUP=1 BENCH_SECONDS=0 BENCH_FRAMES=$rss_frames BENCH_SWITCH_EVERY=100 BENCH_RSS_AT=100,$at \
    measure "$work/run" "$program" -delay 0 -fps -titles
  say "| frame | resident KiB | heap in use KiB |"
  say "|---|---|---|"
  awk '$1 ~ /^rss_kib_at_/ { sub(/rss_kib_at_/, "", $1); printf "| %s | %s | %s |\n", $1, $2, $3 }' \
    "$work/run" >>"$work/report"
fi

if [ "$hidden" = 1 ]; then
  # cpu_ticks PID: user and system time so far, in clock ticks.
  cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
  # per_minute PID: CPU seconds per minute over the next hidden_seconds,
  # in rate. Not in a command substitution, so that a signal is taken
  # during the wait.
  per_minute() {
    t0=$(cpu_ticks "$1")
    run_child sleep "$hidden_seconds"
    t1=$(cpu_ticks "$1")
    rate=$(awk -v d=$((t1 - t0)) -v hz="$(getconf CLK_TCK)" -v s="$hidden_seconds" \
      'BEGIN { printf "%.2f", d / hz * 60 / s }')
  }
  share() { awk -v h="$1" -v v="$2" 'BEGIN { if (v > 0) printf "%.2f%%", 100 * h / v; else print "-" }'; }
  # A window changes state through the window manager a moment after the
  # request; each measurement starts a second later.
  settle=1
  start_openbox "$work/openbox.log"
  say ""
  say "## CPU seconds per minute, visible and hidden (under openbox, default pause, ${hidden_seconds} s each)"
  say ""
  say "Minimised: xdotool windowminimize; unmapped: xdotool windowunmap; covered: an override-redirect window over the whole ${max_w}x${max_h} screen; window-id: -window-id naming a window that is never mapped. Percentages are of the visible case."
  say ""
  say "| size | engine | visible | minimised | unmapped | covered | window-id unmapped |"
  say "|---|---|---|---|---|---|---|"
  for size in $sizes; do
    for e in $hidden_engines; do
      progress "CPU visible and hidden, $size $e"
      "$program" -engine "$e" -geometry "$size" >/dev/null 2>"$work/hidden.err" &
      pid=$!
      w=$(timeout 60 xdotool search --sync --pid "$pid" | head -1)
      sleep 3
      per_minute "$pid"; v=$rate
      xdotool windowminimize "$w"; sleep $settle
      per_minute "$pid"; m=$rate
      xdotool windowactivate "$w"; sleep $settle
      xdotool windowunmap "$w"; sleep $settle
      per_minute "$pid"; u=$rate
      xdotool windowmap "$w"; sleep $settle
      exec 8> >("$window_tool" cover "$max_w" "$max_h" >/dev/null)
      tool_pid=$!
      sleep $settle
      per_minute "$pid"; c=$rate
      exec 8>&-
      stop_pids "$tool_pid"; tool_pid=""
      stop_pids "$pid"; pid=""
      exec 9> >("$window_tool" unmapped "${size%x*}" "${size#*x}" >"$work/window.id")
      tool_pid=$!
      for _ in $(seq 100); do [ -s "$work/window.id" ] && break; sleep 0.1; done
      "$program" -engine "$e" -window-id "$(cat "$work/window.id")" >/dev/null 2>>"$work/hidden.err" &
      pid=$!
      sleep 3
      per_minute "$pid"; i=$rate
      stop_pids "$pid"; pid=""
      exec 9>&-
      stop_pids "$tool_pid"; tool_pid=""
      rm -f "$work/window.id"
      say "| $size | $e | $v | $m ($(share "$m" "$v")) | $u ($(share "$u" "$v")) | $c ($(share "$c" "$v")) | $i ($(share "$i" "$v")) |"
      echo "bench: $size $e visible $v minimised $m unmapped $u covered $c window-id $i" >&2
    done
  done
  stop_pids "$WM_PID"
  WM_PID=""
fi

cat "$work/report" >"$out"
