// engine-wayland on headless KWin, the compositor here that offers
// fractional scale (wp_fractional_scale_v1, shown through viewporter) and
// layer-shell at version 3. KWin has no screencopy: what the program shows
// is judged from its own frames, kept by the swap probe as they go to the
// compositor, and from its WAYLAND_DEBUG log, which says what it asked of
// KWin and what KWin told it.
//
// KWin's virtual outputs are Virtual-0, Virtual-1, ..., each of the logical
// size asked for, side by side; at scale 1.5 a 1280x720 output has
// 1920x1080 pixels.
#include <gtest/gtest.h>

#include "tests/support/compositor.h"
#include "tests/support/picture.h"
#include "tests/support/run_program.h"
#include "tests/support/wayland_debug.h"
#include "tests/support/wayland_probe.h"
#include "tests/support/xvfb.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double START = 60; // seconds for a program's first frames
constexpr double EXIT = 30;  // for it to end once asked
// Frames the first surface draws before a surface the program should not
// have made is taken to be absent; the program makes its surfaces before
// its first frame.
constexpr long WITNESS_FRAMES = 30;
// The frame pictures are compared at. KWin tells a layer surface its
// fractional scale only once it has shown the surface's first frame, and a
// span draws as fast as its fastest output: the first frames may still be
// drawn at scale 1. The probe keeps each surface's latest frame, so every
// part shows the span's frame of this number.
constexpr long COMPARED_FRAME = 10;
constexpr int OUTPUT_WIDTH = 1280, OUTPUT_HEIGHT = 720; // logical units

// A fixed engine, standing still but for its crank, with its title.
const std::vector<std::string> STILL = {"-engine", "Honda Insight", "-no-move",
                                        "-no-spin", "-titles"};

bool have(const char *program) {
  std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

#define REQUIRE_KWIN()                                                         \
  do {                                                                         \
    if (!have("kwin_wayland"))                                                 \
      GTEST_SKIP() << "kwin_wayland is not installed";                         \
  } while (0)

std::vector<std::string> with(std::vector<std::string> a,
                              const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Text resolution: engine-wayland is given 96 dots per inch and multiplies
// them by the scale itself; engine on X is given the product.
std::vector<std::string> dpi(double value) {
  return {"-xrm", "Xft.dpi: " + std::to_string(static_cast<int>(value))};
}

int scaled(int units, double scale) {
  return static_cast<int>(std::lround(units * scale));
}

// The program on KWin with the probe, its WAYLAND_DEBUG log in a file of
// the probe's directory (the pipe would fill and stop it).
RunOptions kwin_run(const HeadlessCompositor &c, const Probe &probe,
                    const std::vector<std::string> &args, long dump_frame = -1,
                    long stop_frame = 0) {
  RunOptions o =
      wayland_run(c, probe, with(args, dpi(96)), dump_frame, stop_frame);
  o.env.push_back("WAYLAND_DEBUG=1");
  o.err_file = probe.dir + "/wayland.log";
  return o;
}

// What the program wrote to standard error besides the protocol log and
// Mesa's noise.
std::string messages(const Probe &probe) {
  std::istringstream in(read_file(probe.dir + "/wayland.log"));
  std::string line, out;
  while (std::getline(in, line))
    if (line.rfind("[", 0) != 0)
      out += line + "\n";
  return without_mesa_noise(out);
}

// A program stopped by the probe; continued and ended when the guard goes.
struct StoppedRun {
  RunningProgram p;
  bool ok = false;
  explicit StoppedRun(const RunOptions &o) {
    if (!start_program(&p, o))
      return;
    ok = wait_stopped(p.pid, START);
  }
  ~StoppedRun() {
    if (p.pid <= 0)
      return;
    kill(p.pid, SIGTERM);
    kill(p.pid, SIGCONT);
    wait_program(&p, EXIT);
  }
  StoppedRun(const StoppedRun &) = delete;
  StoppedRun &operator=(const StoppedRun &) = delete;
};

// engine's n-th frame in a window of w x h on Xvfb, its text at that
// resolution.
Picture engine_frame(int w, int h, long n, double dots_per_inch) {
  std::string size = std::to_string(w) + "x" + std::to_string(h);
  ScopedXvfb x(size + "x24");
  if (!x.ok)
    return {};
  Probe probe;
  RunOptions o;
  o.args = with(with(STILL, dpi(dots_per_inch)), {"-geometry", size + "+0+0"});
  o.env = probe.env(n);
  o.env.push_back(std::string("DISPLAY=") + x.display());
  RunningProgram p;
  if (!start_program(&p, o))
    return {};
  bool got = wait_until([&] { return exists(probe.dump); }, START);
  stop_program(&p, SIGTERM, EXIT);
  return got ? picture_from_ppm(read_file(probe.dump)) : Picture{};
}

// The probe's last dump of surface k.
Picture dumped(const Probe &probe, size_t k) {
  std::string path = probe.dump;
  if (k > 0)
    path += "." + std::to_string(k);
  return picture_from_ppm(read_file(path));
}

// The output the program put the surface on: a layer surface's, or the one
// a window asked to be full screen on; empty if neither.
std::string output_asked(const WaylandLog &log, const std::string &surface) {
  for (const WaylandMessage &m : log.find(true, "", "get_layer_surface"))
    if (m.args.size() >= 3 && m.args[1] == surface)
      return m.args[2];
  std::string xdg = log.made_for("get_xdg_surface", surface);
  std::string toplevel = log.made_for("get_toplevel", xdg);
  std::vector<WaylandMessage> f = log.find(true, toplevel, "set_fullscreen");
  return !toplevel.empty() && !f.empty() && !f.back().args.empty()
             ? f.back().args[0]
             : "";
}

// The surface's buffers are drawn at the fractional scale KWin asked for
// and shown at its logical size through its viewport, never through an
// integer buffer scale. KWin 6 tells a layer surface no scale at all where
// it is 1, the scale a surface has until told otherwise: there the buffer
// is the surface's own size, at buffer scale 1.
void expect_viewported(const WaylandLog &log, const std::string &surface,
                       int scale_120, int width, int height) {
  SCOPED_TRACE(surface);
  std::string fractional = log.made_for("get_fractional_scale", surface);
  ASSERT_FALSE(fractional.empty()) << "no fractional scale asked for";
  std::vector<WaylandMessage> told =
      log.find(false, fractional, "preferred_scale");
  for (const WaylandMessage &m : log.find(true, surface, "set_buffer_scale"))
    EXPECT_EQ(m.args, std::vector<std::string>{"1"});
  if (told.empty() && scale_120 == 120)
    return;
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back().args, std::vector<std::string>{std::to_string(scale_120)});
  std::string viewport = log.made_for("get_viewport", surface);
  ASSERT_FALSE(viewport.empty()) << "no viewport";
  std::vector<WaylandMessage> set = log.find(true, viewport, "set_destination");
  ASSERT_FALSE(set.empty());
  EXPECT_EQ(set.back().args, (std::vector<std::string>{std::to_string(width),
                                                       std::to_string(height)}));
}

} // namespace

// A window on an output of scale 1.5 draws 1920x1080 pixels for its
// 1280x720 units: the very picture engine draws in a 1920x1080 window with
// its text at 1.5 times the resolution, not a 1280x720 one magnified.
TEST(WaylandKWin, WindowAtScaleOneAndAHalfIsDrawnAtThatScale) {
  REQUIRE_KWIN();
  Picture expected = engine_frame(1920, 1080, COMPARED_FRAME, 96 * 1.5);
  ASSERT_FALSE(expected.empty());
  ScopedCompositor k;
  ASSERT_TRUE(kwin_start(&k.c, 1, "1.5")) << k.c.why;
  Probe probe;
  StoppedRun p(kwin_run(k.c, probe, STILL, 0, COMPARED_FRAME));
  ASSERT_TRUE(p.ok) << messages(probe);

  std::vector<SwapSurface> swaps = probe.surfaces();
  ASSERT_EQ(swaps.size(), 1u);
  EXPECT_EQ(swaps[0].width, 1920);
  EXPECT_EQ(swaps[0].height, 1080);
  EXPECT_EQ(picture_differences(dumped(probe, 0), expected), 0);

  WaylandLog log = parse_wayland_log(read_file(probe.dir + "/wayland.log"));
  std::vector<std::string> surfaces = log.surfaces_by_first_buffer();
  ASSERT_EQ(surfaces.size(), 1u);
  expect_viewported(log, surfaces[0], 180, OUTPUT_WIDTH, OUTPUT_HEIGHT);
  EXPECT_EQ(messages(probe), "");
}

// Of two outputs, the program covers those it is asked to, each with a
// surface of the output's size at the output's scale, and no other.
TEST(WaylandKWin, SurfacesGoOnTheChosenOutputs) {
  REQUIRE_KWIN();
  struct Case {
    const char *what;
    const char *scale;
    std::vector<std::string> args;
    std::vector<std::string> outputs; // the names covered, in order
  };
  const Case cases[] = {
      {"layers on both", "1", {"-layer", "background"},
       {"Virtual-0", "Virtual-1"}},
      {"layers on both at 1.5", "1.5", {"-layer", "top"},
       {"Virtual-0", "Virtual-1"}},
      {"the layer named", "1", {"-layer", "bottom", "-output", "Virtual-1"},
       {"Virtual-1"}},
      {"the layer named at 1.5", "1.5",
       {"-layer", "overlay", "-output", "Virtual-0"},
       {"Virtual-0"}},
      {"full screen on the one named at 1.5", "1.5",
       {"-fullscreen", "-output", "Virtual-1"},
       {"Virtual-1"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    double scale = atof(c.scale);
    ScopedCompositor k;
    ASSERT_TRUE(kwin_start(&k.c, 2, c.scale)) << k.c.why;
    Probe probe;
    RunningProgram p;
    ASSERT_TRUE(start_program(&p, kwin_run(k.c, probe, c.args)));
    bool drawn = wait_until(
        [&] {
          std::vector<SwapSurface> s = probe.surfaces();
          if (s.size() < c.outputs.size() || s[0].frames < WITNESS_FRAMES)
            return false;
          return std::all_of(s.begin(), s.end(),
                             [](const SwapSurface &v) { return v.frames >= 3; });
        },
        START);
    stop_program(&p, SIGTERM, EXIT);
    ASSERT_TRUE(drawn) << messages(probe);

    std::vector<SwapSurface> swaps = probe.surfaces();
    ASSERT_EQ(swaps.size(), c.outputs.size());
    for (const SwapSurface &v : swaps) {
      EXPECT_EQ(v.width, scaled(OUTPUT_WIDTH, scale));
      EXPECT_EQ(v.height, scaled(OUTPUT_HEIGHT, scale));
    }
    WaylandLog log = parse_wayland_log(read_file(probe.dir + "/wayland.log"));
    std::vector<std::string> surfaces = log.surfaces_by_first_buffer();
    ASSERT_EQ(surfaces.size(), c.outputs.size());
    std::vector<std::string> asked, shown;
    for (const std::string &s : surfaces) {
      std::string output = output_asked(log, s);
      asked.push_back(log.output_name(output));
      // KWin agrees: the surface is on that output alone.
      EXPECT_EQ(log.entered(s), std::vector<std::string>{output}) << s;
      expect_viewported(log, s, scaled(120, scale), OUTPUT_WIDTH,
                        OUTPUT_HEIGHT);
    }
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, c.outputs);
    if (c.args[0] == "-layer") {
      EXPECT_EQ(log.find(true, "", "get_layer_surface").size(),
                c.outputs.size());
    }
    EXPECT_EQ(messages(probe), "");
  }
}

// With -span the surfaces placed as KWin lays out their outputs make the
// picture engine draws in one window of the union's size, pixel for pixel,
// title included; at scale 1.5 each part is drawn at that scale.
TEST(WaylandKWin, SpanMakesOneWindowsPicture) {
  REQUIRE_KWIN();
  struct Case {
    const char *what;
    const char *scale;
    std::vector<std::string> args;
    size_t parts;
  };
  const Case cases[] = {
      {"two outputs", "1", {"-layer", "background", "-span"}, 2},
      {"two outputs at 1.5", "1.5", {"-layer", "bottom", "-span"}, 2},
      {"the one named", "1",
       {"-layer", "top", "-span", "-output", "Virtual-1"}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    double scale = atof(c.scale);
    int width = scaled(static_cast<int>(c.parts) * OUTPUT_WIDTH, scale);
    int height = scaled(OUTPUT_HEIGHT, scale);
    Picture expected = engine_frame(width, height, COMPARED_FRAME, 96 * scale);
    ASSERT_FALSE(expected.empty());

    ScopedCompositor k;
    ASSERT_TRUE(kwin_start(&k.c, 2, c.scale)) << k.c.why;
    Probe probe;
    StoppedRun p(
        kwin_run(k.c, probe, with(c.args, STILL), 0, COMPARED_FRAME));
    ASSERT_TRUE(p.ok) << messages(probe);
    WaylandLog log = parse_wayland_log(read_file(probe.dir + "/wayland.log"));
    std::vector<std::string> surfaces = log.surfaces_by_first_buffer();
    ASSERT_EQ(surfaces.size(), c.parts);
    ASSERT_EQ(probe.surfaces().size(), c.parts);

    // Each part where its output lies, from the union's top left.
    std::vector<int> xs, ys;
    for (const std::string &s : surfaces) {
      int x = 0, y = 0;
      ASSERT_TRUE(log.output_position(output_asked(log, s), &x, &y)) << s;
      xs.push_back(x);
      ys.push_back(y);
    }
    int x0 = *std::min_element(xs.begin(), xs.end());
    int y0 = *std::min_element(ys.begin(), ys.end());
    Picture joined = picture_filled(width, height, 255, 0, 255);
    for (size_t i = 0; i < surfaces.size(); i++) {
      Picture part = dumped(probe, i);
      EXPECT_EQ(part.width, scaled(OUTPUT_WIDTH, scale)) << i;
      EXPECT_EQ(part.height, scaled(OUTPUT_HEIGHT, scale)) << i;
      EXPECT_TRUE(picture_paste(&joined, part, scaled(xs[i] - x0, scale),
                                scaled(ys[i] - y0, scale)))
          << "part " << i << " lies outside the union";
    }
    EXPECT_EQ(picture_differences(joined, expected), 0);
  }
}

// A span over an output at scale 1.5 and one at scale 1 draws each part at
// its own output's scale: each is, pixel for pixel, the crop of engine's
// frame in one window of the union's size at that scale, its text at that
// resolution, and KWin shows it through the surface's viewport.
TEST(WaylandKWin, SpanDrawsEachOutputAtItsOwnScale) {
  REQUIRE_KWIN();
  std::string missing = kwin_mixed_scales_missing();
  if (!missing.empty())
    GTEST_SKIP() << missing;
  const std::vector<std::string> scales = {"1.5", "1"};
  // Both outputs have 1920x1080 pixels: Virtual-0 is 1280x720 units,
  // Virtual-1 beside it 1920x1080, the union 3200x1080.
  int mode_width = kwin_pixels(OUTPUT_WIDTH, scales[0]);
  int mode_height = kwin_pixels(OUTPUT_HEIGHT, scales[0]);
  int union_width = kwin_output_x(scales, OUTPUT_WIDTH, 1) + mode_width;
  int union_height = mode_height;
  ASSERT_EQ(union_width, 3200);
  std::vector<Picture> expected; // at each output's scale
  for (const std::string &s : scales) {
    double scale = atof(s.c_str());
    expected.push_back(engine_frame(scaled(union_width, scale),
                                    scaled(union_height, scale),
                                    COMPARED_FRAME, 96 * scale));
    ASSERT_FALSE(expected.back().empty()) << "at " << s;
  }

  ScopedCompositor k;
  ASSERT_TRUE(kwin_start(&k.c, scales)) << k.c.why;
  Probe probe;
  StoppedRun p(kwin_run(k.c, probe,
                        with({"-layer", "background", "-span"}, STILL), 0,
                        COMPARED_FRAME));
  ASSERT_TRUE(p.ok) << messages(probe);
  WaylandLog log = parse_wayland_log(read_file(probe.dir + "/wayland.log"));
  std::vector<std::string> surfaces = log.surfaces_by_first_buffer();
  ASSERT_EQ(surfaces.size(), 2u);
  ASSERT_EQ(probe.surfaces().size(), 2u);
  std::vector<std::string> seen;
  for (size_t i = 0; i < surfaces.size(); i++) {
    std::string output = output_asked(log, surfaces[i]);
    std::string name = log.output_name(output);
    SCOPED_TRACE(name);
    size_t o = name == "Virtual-1" ? 1 : 0;
    seen.push_back(name);
    double scale = atof(scales[o].c_str());
    int x = 0, y = 0;
    ASSERT_TRUE(log.output_position(output, &x, &y));
    EXPECT_EQ(x, kwin_output_x(scales, OUTPUT_WIDTH, o));
    EXPECT_EQ(y, 0);
    expect_viewported(log, surfaces[i], scaled(120, scale),
                      static_cast<int>(std::lround(mode_width / scale)),
                      static_cast<int>(std::lround(mode_height / scale)));
    Picture part = dumped(probe, i);
    ASSERT_EQ(part.width, mode_width);
    ASSERT_EQ(part.height, mode_height);
    EXPECT_EQ(picture_differences(
                  part, picture_crop(expected[o], scaled(x, scale), 0,
                                     part.width, part.height)),
              0);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"Virtual-0", "Virtual-1"}));
  EXPECT_EQ(messages(probe), "");
}
