#!/bin/sh
# scripts/run.sh without a display, started from a directory of its own:
# the screenshot lands there (under its default name, or SNAPSHOT relative
# to it), never in the checkout, and the build takes as many compilers as
# CMAKE_BUILD_PARALLEL_LEVEL says. The program is the suite's own build.
#   run_script_test.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A cmake in front of the real one notes the parallel level it is given.
mkdir "$work/bin" "$work/here"
real=$(command -v cmake)
cat >"$work/bin/cmake" <<STUB
#!/bin/sh
case "\$*" in *--build*) echo "level=\${CMAKE_BUILD_PARALLEL_LEVEL:-unset} args=\$*" >>"$work/cmake.log" ;; esac
exec "$real" "\$@"
STUB
chmod +x "$work/bin/cmake"

before=$(ls -l "$src/engine.png" 2>/dev/null || echo none)
cd "$work/here"
env -u DISPLAY PATH="$work/bin:$PATH" NOCTURNE_BUILD_DIR="$build" \
  CMAKE_BUILD_PARALLEL_LEVEL=3 SECONDS_TO_RUN=0 \
  sh "$src/scripts/run.sh" -geometry 320x200 >"$work/out" 2>&1 ||
  { cat "$work/out"; fail "run.sh failed"; }
[ -s "$work/here/engine.png" ] || { cat "$work/out"; fail "no engine.png in the current directory"; }
grep -q "saved to $work/here/engine.png" "$work/out" || fail "not reported: $(cat "$work/out")"
[ "$(ls -l "$src/engine.png" 2>/dev/null || echo none)" = "$before" ] ||
  fail "the checkout's engine.png was written"
grep -q "level=3" "$work/cmake.log" || fail "parallel level not passed: $(cat "$work/cmake.log")"
if grep -q -- " -j" "$work/cmake.log"; then fail "-j overrides the level: $(cat "$work/cmake.log")"; fi

mkdir "$work/here/shots"
env -u DISPLAY NOCTURNE_BUILD_DIR="$build" SECONDS_TO_RUN=0 SNAPSHOT=shots/a.png \
  sh "$src/scripts/run.sh" -geometry 320x200 >"$work/out" 2>&1 ||
  { cat "$work/out"; fail "run.sh with SNAPSHOT failed"; }
[ -s "$work/here/shots/a.png" ] || { cat "$work/out"; fail "SNAPSHOT not relative to the current directory"; }
echo "run.sh: ok"
