#!/bin/sh
# The options and resources that the program takes, that its -help lists,
# that the manual page describes and that the README's table shows are one
# set, so that neither document drifts from the program again.
#
#   documents_test.sh PROGRAM MANUAL README TRACE_LIBRARY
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
# section_tags SECTION: the tags of SECTION, "SUBSECTION<tab>tag" each
section_tags() {
  awk -v want="$1" '
    /^\.SH/ { sub(/^\.SH[ \t]*/, ""); gsub(/"/, ""); section = $0; sub_ = ""; next }
    section != want { next }
    /^\.SS/ { sub(/^\.SS[ \t]*/, ""); gsub(/"/, ""); sub_ = $0; next }
    /^\.TP/ { tag = 1; next }
    tag { tag = 0; print sub_ "\t" $0 }
  ' "$manual" | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\(em//g' \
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

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "options: $(wc -l <"$work/help-options") listed, $(wc -l <"$work/manual-toolkit") toolkit;" \
  "resources: $(wc -l <"$work/taken")"
