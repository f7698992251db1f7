#!/bin/sh
# The options and resources that the program takes, that its -help lists,
# that the manual page describes and that the README's table shows are one
# set, so that neither document drifts from the program again.
#
#   documents_test.sh PROGRAM MANUAL README TRACE_LIBRARY
#                     [WAYLAND_PROGRAM WAYLAND_MANUAL]
#
# Every option that a manual's OPTIONS or the README names is in the
# manual's SYNOPSIS too. The lines the manual quotes for a -visual that a
# foreign window's own visual overrides are the program's, and come when it
# says. With the Wayland program and its manual, their -help, OPTIONS and
# SYNOPSIS are one set too, and the X-only options that the manual and the
# README say it refuses are the same.
#
# What the program takes is measured on the program itself, under a
# private Xvfb:
#  - an option is taken when the toolkit consumes it: "PROGRAM OPT -zzone
#    -zztwo" then reports -zzone (OPT takes no argument) or -zztwo (it took
#    -zzone as its argument) as the unrecognised option, never OPT;
#  - a resource is taken when the program looks it up: TRACE_LIBRARY,
#    preloaded, records every name passed to XrmGetResource over a few
#    frames of runs that reach every lookup (a window of its own with the
#    meter, the titles and a pair; the root window).
set -u
program=$1
manual=$2
readme=$3
trace_library=$4
wayland_program=${5:-}
wayland_manual=${6:-}

# Resources the adapter reads for every mode, which this mode leaves
# unused, and the border of a window on a visual other than the default
# (window managers draw their own): read, with no effect worth a user's
# reading.
UNUSED_RESOURCES="borderColor both3d count cycles delta3d left3d ncolors
 none3d right3d size use3d wireframe"
# Read by the toolkit's shell widget, not through the program's lookups.
TOOLKIT_RESOURCES="geometry"

# The scripts' own server start: back once a client has connected.
. "$(dirname "$0")/../../scripts/deps.sh"
work=$(mktemp -d)
XVFB_PID=""
on_exit 'stop_pids "$XVFB_PID"; rm -rf "$work"'
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

start_xvfb 1280x1024x24 || exit 1
export XDG_RUNTIME_DIR="$work"
# The sanitized build's runtime must come first among the libraries; the
# trace library in front of it is harmless.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0:detect_leaks=0"

# sorted, one a line
words() { tr ' \t' '\n\n' | sed '/^$/d' | sort -u; }

# compare NAME_A FILE_A NAME_B FILE_B WHAT: each word of one file missing
# from the other is a failure.
compare() {
  for w in $(comm -23 "$2" "$4"); do fail "$5 $w is in $1 but not in $3"; done
  for w in $(comm -13 "$2" "$4"); do fail "$5 $w is in $3 but not in $1"; done
}

# --- what -help lists: "--name" and "--name <arg>" after "Options include:"
"$program" -help >"$work/help" 2>&1
status=$?
[ "$status" = 0 ] || fail "-help exited with status $status"
sed -n '/^Options include:/,$p' "$work/help" | sed 's/^Options include://' | tr ',.' '\n\n' |
  sed -n 's/^[[:space:]]*--*\([A-Za-z][A-Za-z0-9-]*\)\( <arg>\)\{0,1\}[[:space:]]*$/-\1\2/p' \
  >"$work/help-entries"
sed 's/ <arg>$//' "$work/help-entries" | sort -u >"$work/help-options"
sed -n 's/ <arg>$//p' "$work/help-entries" | sort -u >"$work/help-with-arg"
[ -s "$work/help-options" ] || { cat "$work/help"; fail "no options in -help"; }

# --- the manual page: the tag line after each .TP of a section, as text
# section_tags SECTION [PAGE]: the tags of SECTION of PAGE (default the
# manual), "SUBSECTION<tab>tag" each
section_tags() {
  awk -v want="$1" '
    /^\.SH/ { sub(/^\.SH[ \t]*/, ""); gsub(/"/, ""); section = $0; sub_ = ""; next }
    section != want { next }
    /^\.SS/ { sub(/^\.SS[ \t]*/, ""); gsub(/"/, ""); sub_ = $0; next }
    /^\.TP/ { tag = 1; next }
    tag { tag = 0; print sub_ "\t" $0 }
  ' "${2:-$manual}" | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\(em//g' \
    -e 's/^\.[BIR]*[ \t]*//' -e 's/\t\.[BIR]* */\t/' -e 's/"//g'
}
section_tags OPTIONS >"$work/manual-option-tags"
[ -s "$work/manual-option-tags" ] || fail "no options in the manual's OPTIONS"
# option names: "-" and a letter, after a blank or the start of the tag
option_names() {
  cut -f2 | tr ' |,[]' '\n\n\n\n\n' | sed -n 's/^\(-[a-z][a-z-]*\)$/\1/p' | sort -u
}
grep -v '^Toolkit' "$work/manual-option-tags" | option_names >"$work/manual-options"
grep '^Toolkit' "$work/manual-option-tags" | option_names >"$work/manual-toolkit"
[ -s "$work/manual-toolkit" ] ||
  fail "no \"Toolkit options\" subsection in the manual's OPTIONS"
grep -vx -- -help "$work/manual-options" >"$work/manual-program-options"
grep -qx -- -help "$work/manual-options" || fail "the manual does not list -help"
compare "-help's listing" "$work/help-options" "the manual's OPTIONS" \
  "$work/manual-program-options" "option"

# --- the README's option table: the first column's options
awk '/^## /{ on = ($0 ~ /^## Options/) } on && /^\|/' "$readme" |
  cut -d'|' -f2 | tr ' ,`' '\n\n\n' | sed -n 's/^\(-[a-z][a-z-]*\)$/\1/p' |
  grep -vx -- -help | sort -u >"$work/readme-options"
compare "-help's listing" "$work/help-options" "the README's Options table" \
  "$work/readme-options" "option"

# --- SYNOPSIS: every option OPTIONS describes, the toolkit's included
# synopsis_options PAGE: the options SYNOPSIS names, one a line
synopsis_options() {
  awk '/^\.SH/ { on = ($0 ~ /^\.SH[ \t]+"?SYNOPSIS/); next } on' "$1" |
    sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/^\.[BIR]*[ \t]*//' |
    tr ' \t"[]|' '\n\n\n\n\n\n' | sed -n 's/^\(-[a-z][a-z-]*\)$/\1/p' | sort -u
}
synopsis_options "$manual" >"$work/synopsis"
[ -s "$work/synopsis" ] || fail "no options in the manual's SYNOPSIS"
sort -u "$work/manual-options" "$work/manual-toolkit" >"$work/manual-all"
compare "the manual's SYNOPSIS" "$work/synopsis" "the manual's OPTIONS" \
  "$work/manual-all" "option"

# --- the README's list of the toolkit's options, in the paragraph after
# the table, against the manual's "Toolkit options"
awk '/^## /{ on = ($0 ~ /^## Options/) } on' "$readme" |
  awk '/X Toolkit.s options/ { p = 1 } p && /^$/ { exit } p' |
  grep -o '`-[a-z][a-z-]*' | tr -d '`' | sort -u >"$work/readme-toolkit"
[ -s "$work/readme-toolkit" ] ||
  fail "no paragraph on the X Toolkit's options in the README's Options"
compare "the README's toolkit options" "$work/readme-toolkit" \
  "the manual's Toolkit options" "$work/manual-toolkit" "option"

# --- a window the program did not create keeps its own visual. The two
# lines for a -visual that would have chosen another are quoted in the
# manual as the program prints them, ids and the name given aside; a
# -visual naming the window's own visual brings none.
# as_lines: the lines a message comes in, with the variable parts named
as_lines() {
  sed -e "s/\`-visual [^']*'/\`-visual NAME'/" -e 's/0x[0-9a-f][0-9a-f]*/0xID/g'
}
sed -e 's/\\(ga/`/g' -e "s/\\\\(aq/'/g" -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' \
  "$manual" | as_lines >"$work/manual-text"
root_visual=$(xwininfo -root | sed -n 's/^ *Visual: *\(0x[0-9a-f]*\)$/\1/p')
other_visual=$(xdpyinfo | sed -n 's/^ *visual id: *\(0x[0-9a-f]*\)$/\1/p' |
  grep -vx "$root_visual" | head -1)
if [ -z "$root_visual" ] || [ -z "$other_visual" ]; then
  fail "no two visuals on the test's screen (xwininfo, xdpyinfo: x11-utils)"
else
  # visual_lines VISUAL: what -root -visual VISUAL prints about the visual
  visual_lines() {
    RESOURCE_TRACE_FRAMES=2 LD_PRELOAD="$trace_library" timeout 120 \
      "$program" -root -visual "$1" >"$work/run" 2>&1
    status=$?
    [ "$status" = 0 ] ||
      fail "-root -visual $1 ended with status $status: $(head -3 "$work/run")"
    grep -e "ignoring .-visual" -e "using root window's visual" "$work/run"
  }
  visual_lines "$other_visual" >"$work/visual-other"
  [ "$(wc -l <"$work/visual-other")" = 2 ] ||
    fail "-root -visual $other_visual: not two lines on the root's visual: $(cat "$work/run")"
  as_lines <"$work/visual-other" | while IFS= read -r line; do
    grep -qF -- "$line" "$work/manual-text" || echo "$line"
  done >"$work/unquoted"
  [ -s "$work/unquoted" ] &&
    fail "the manual does not quote the line $(head -1 "$work/unquoted")"
  visual_lines "$root_visual" >"$work/visual-own"
  [ -s "$work/visual-own" ] &&
    fail "-root -visual $root_visual (the root's own) printed $(cat "$work/visual-own")"
fi

# --- every option the manual names is one the program takes
for opt in $(cat "$work/manual-program-options" "$work/manual-toolkit"); do
  "$program" "$opt" -zzone -zztwo >"$work/probe" 2>&1
  if grep -q -- "-zztwo" "$work/probe"; then
    took=arg
  elif grep -q -- "-zzone" "$work/probe"; then
    # -display takes its argument too, and then cannot open it
    if grep -q "display.*-zzone" "$work/probe"; then took=arg; else took=none; fi
  else
    fail "the program does not take $opt: $(grep -v -e XDG_RUNTIME -e '^$' \
      -e '^[[:space:]]*http' -e 'from the Nocturne' "$work/probe" | head -2 | tr '\n' ' ')"
    continue
  fi
  if grep -qx -- "$opt" "$work/help-options"; then
    listed=none
    grep -qx -- "$opt" "$work/help-with-arg" && listed=arg
    [ "$took" = "$listed" ] ||
      fail "$opt takes $took argument(s) but -help lists it with $listed"
  fi
done

# --- resources
section_tags RESOURCES | cut -f2 | tr ' ,' '\n\n' |
  sed -n 's/^\([a-zA-Z][a-zA-Z0-9]*\)$/\1/p' | sort -u >"$work/manual-resources"
[ -s "$work/manual-resources" ] || fail "no resources in the manual's RESOURCES"
: >"$work/trace"
trace_run() {
  RESOURCE_TRACE="$work/trace" RESOURCE_TRACE_FRAMES=6 \
    LD_PRELOAD="$trace_library" timeout 120 "$program" "$@" \
    >"$work/run" 2>&1
  status=$?
  [ "$status" = 0 ] ||
    fail "$program $* ended with status $status: $(head -3 "$work/run")"
}
trace_run -fps -titles -pair -geometry 320x200
trace_run -root -fps
# The lookups under the program's name, "engine.NAME": the last component.
name=$(basename "$program")
sed -n "s/^$name\.\([A-Za-z0-9]*\)$/\1/p" "$work/trace" | sort -u >"$work/read"
[ -s "$work/read" ] || fail "the trace recorded no lookups"
echo $UNUSED_RESOURCES | words >"$work/unused"
for r in $(comm -12 "$work/unused" "$work/manual-resources"); do
  fail "resource $r is described in the manual but counted as unused here"
done
{ comm -23 "$work/read" "$work/unused"; echo $TOOLKIT_RESOURCES | words; } |
  sort -u >"$work/taken"
compare "what the program reads" "$work/taken" "the manual's RESOURCES" \
  "$work/manual-resources" "resource"

# --- the Wayland program: -help, OPTIONS and SYNOPSIS one set; the X-only
# options it refuses, in its manual and the README
if [ -n "$wayland_program" ]; then
  "$wayland_program" -help >"$work/wl-help" 2>&1 ||
    fail "$wayland_program -help exited with status $?"
  sed -n '/^Options include:/,$p' "$work/wl-help" | sed 's/^Options include://' |
    tr ',.' '\n\n' |
    sed -n 's/^[[:space:]]*--*\([A-Za-z][A-Za-z0-9-]*\)\( <arg>\)\{0,1\}[[:space:]]*$/-\1/p' |
    sort -u >"$work/wl-help-options"
  [ -s "$work/wl-help-options" ] || fail "no options in $wayland_program -help"
  section_tags OPTIONS "$wayland_manual" | option_names >"$work/wl-manual-all"
  grep -vx -- -help "$work/wl-manual-all" >"$work/wl-manual-options"
  compare "$(basename "$wayland_program") -help's listing" "$work/wl-help-options" \
    "its manual's OPTIONS" "$work/wl-manual-options" "option"
  synopsis_options "$wayland_manual" >"$work/wl-synopsis"
  compare "$(basename "$wayland_program")'s SYNOPSIS" "$work/wl-synopsis" \
    "its OPTIONS" "$work/wl-manual-all" "option"
  # the manual's paragraph after the tags of OPTIONS, the README's
  # sentence on options that only mean something to an X server
  awk '/^\.SH/ { on = ($0 ~ /^\.SH[ \t]+OPTIONS/); next }
       on && /^\.TP/ { p = 0 } on && /^\.PP/ { p = 1 } on && p' "$wayland_manual" |
    sed 's/\\-/-/g' | tr ' ,' '\n\n' | sed -n 's/^\(-[a-z][a-z-]*\)$/\1/p' |
    sort -u >"$work/wl-manual-x-only"
  awk '/only mean something to an X server/ { p = 1 } p && /^$/ { exit } p' "$readme" |
    grep -o '`-[a-z][a-z-]*' | tr -d '`' | sort -u >"$work/wl-readme-x-only"
  [ -s "$work/wl-readme-x-only" ] ||
    fail "no sentence in the README on the X-only options of $(basename "$wayland_program")"
  compare "$(basename "$wayland_program")'s manual" "$work/wl-manual-x-only" \
    "the README" "$work/wl-readme-x-only" "X-only option"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "options: $(wc -l <"$work/help-options") listed, $(wc -l <"$work/manual-toolkit") toolkit;" \
  "resources: $(wc -l <"$work/taken")"
