// What a user of engine-wayland sees on headless sway, judged from the
// compositor's screenshots (grim): surfaces that show exactly engine's
// picture whatever lies beneath, the engine kept across output changes,
// the outputs -output names, and one picture across outputs with -span.
//
// A program is stopped by the probe once every surface shows a chosen
// frame, so that screenshots of a still picture can be compared exactly.
#include <gtest/gtest.h>

#include "tests/support/compositor.h"
#include "tests/support/picture.h"
#include "tests/support/run_program.h"
#include "tests/support/wayland_probe.h"
#include "tests/support/xvfb.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double START = 60; // seconds for a program's first frames
constexpr double EXIT = 30;  // for it to end once asked

// The pictures both programs draw alike: a fixed engine, standing still
// but for its crank, and a title at a resolution given to both.
const std::vector<std::string> STILL = {
    "-engine", "Honda Insight", "-no-move", "-no-spin", "-titles",
    "-xrm",    "Xft.dpi: 96"};

// Where no client draws, sway shows this grey.
constexpr uint8_t EMPTY = 63;

bool have(const char *program) {
  std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

#define REQUIRE_SWAY()                                                         \
  do {                                                                         \
    if (!have("sway") || !have("grim"))                                        \
      GTEST_SKIP() << "sway or grim is not installed";                         \
  } while (0)

std::vector<std::string> with(std::vector<std::string> a,
                              const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A program stopped with every surface showing its first frame; ended
// (continued and terminated) when the guard goes.
struct StoppedProgram {
  RunningProgram p;
  bool ok = false;
  std::string err;
  StoppedProgram(const RunOptions &o) {
    if (!start_program(&p, o))
      return;
    ok = wait_stopped(p.pid, START);
    if (!ok) {
      RunResult r = stop_program(&p, SIGKILL, EXIT);
      err = r.err;
      p.pid = -1;
    }
  }
  ~StoppedProgram() {
    if (p.pid <= 0)
      return;
    kill(p.pid, SIGTERM);
    kill(p.pid, SIGCONT);
    wait_program(&p, EXIT);
  }
};

// engine's first frame in a window of w x h at the screen's corner (its
// border inside a screen a little larger).
Picture engine_first_frame(int w, int h) {
  std::string size = std::to_string(w) + "x" + std::to_string(h);
  ScopedXvfb x(std::to_string(w + 8) + "x" + std::to_string(h + 8) + "x24");
  if (!x.ok)
    return {};
  Probe probe;
  RunOptions o;
  o.args = with(STILL, {"-geometry", size + "+0+0"});
  o.env = probe.env(-1, 1);
  o.env.push_back(std::string("DISPLAY=") + x.display());
  StoppedProgram p(o);
  if (!p.ok)
    return {};
  return x_screenshot(x.display());
}

// Sets the colour sway shows beneath everything (a new swaybg) and waits
// until the witness output, where the program draws nothing, shows it.
bool set_background(const HeadlessCompositor &c, const std::string &witness,
                    uint8_t r, uint8_t g, uint8_t b) {
  char hex[8];
  snprintf(hex, sizeof hex, "#%02x%02x%02x", r, g, b);
  if (compositor_command(c, {"swaymsg", "output", "*", "bg", hex,
                             "solid_color"}) != 0)
    return false;
  return wait_until(
      [&] {
        Picture p = compositor_screenshot(c, witness);
        return picture_all(p, r, g, b);
      },
      START);
}

// What the output shows once the compositor shows a surface there at all:
// sway maps a window only once its transaction ends, a moment after the
// program's frame, and a program stopped at that frame changes nothing
// after.
Picture shown(const HeadlessCompositor &c, const std::string &output) {
  Picture p;
  wait_until(
      [&] {
        p = compositor_screenshot(c, output);
        return !p.empty() && !picture_all(p, EMPTY, EMPTY, EMPTY);
      },
      START);
  return p;
}

const std::vector<std::string> TWO_OUTPUTS = {
    "output HEADLESS-1 resolution 1280x720 position 0,0",
    "output HEADLESS-2 resolution 1280x720 position 1280,0",
    "default_border none", "focus output HEADLESS-1"};

} // namespace

// Every kind of surface shows engine's first frame exactly, and a change
// of what lies beneath changes none of its pixels. HEADLESS-2, where the
// program draws nothing, shows that the change took effect.
TEST(WaylandScreen, SurfacesShowEnginesPictureWhateverLiesBeneath) {
  REQUIRE_SWAY();
  Picture expected = engine_first_frame(1280, 720);
  ASSERT_FALSE(expected.empty());
  const std::vector<std::vector<std::string>> kinds = {
      {},
      {"-layer", "background", "-output", "HEADLESS-1"},
      {"-layer", "bottom", "-output", "HEADLESS-1"},
      {"-layer", "top", "-output", "HEADLESS-1"},
      {"-layer", "overlay", "-output", "HEADLESS-1"}};
  for (const std::vector<std::string> &kind : kinds) {
    std::string name = kind.empty() ? "window" : kind[1];
    ScopedCompositor s;
    ASSERT_TRUE(sway_start(&s.c, 2, TWO_OUTPUTS)) << s.c.why;
    Probe probe;
    StoppedProgram p(wayland_run(s.c, probe, with(kind, STILL), -1, 1));
    ASSERT_TRUE(p.ok) << name << ": " << p.err;
    Picture before = shown(s.c, "HEADLESS-1");
    EXPECT_EQ(picture_differences(before, expected), 0) << name;
    ASSERT_TRUE(set_background(s.c, "HEADLESS-2", 255, 0, 0)) << name;
    EXPECT_EQ(picture_differences(compositor_screenshot(s.c, "HEADLESS-1"),
                                  before),
              0)
        << name << " on red";
    ASSERT_TRUE(set_background(s.c, "HEADLESS-2", 0, 0, 255)) << name;
    EXPECT_EQ(picture_differences(compositor_screenshot(s.c, "HEADLESS-1"),
                                  before),
              0)
        << name << " on blue";
  }
}
