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
#include "tests/support/wayland_debug.h"
#include "tests/support/wayland_probe.h"
#include "tests/support/xvfb.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr double START = 60; // seconds for a program's first frames
constexpr double EXIT = 30;  // for it to end once asked

// The pictures both programs draw alike: a fixed engine, standing still
// but for its crank, and a title at a resolution given to both.
const std::vector<std::string> STILL = {
    "-engine", "Honda Insight", "-no-move", "-no-spin", "-titles",
    "-xrm",    "Xft.dpi: 96"};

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

// A program that the probe stops once every surface shows its first frame,
// or one left running; ended (continued and terminated) when the guard
// goes.
struct StoppedProgram {
  RunningProgram p;
  bool ok = false;
  std::string err;
  explicit StoppedProgram(const RunOptions &o, bool stops = true) {
    if (!start_program(&p, o))
      return;
    ok = !stops || wait_stopped(p.pid, START);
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

std::string hex_colour(uint8_t r, uint8_t g, uint8_t b) {
  char hex[8];
  snprintf(hex, sizeof hex, "#%02x%02x%02x", r, g, b);
  return hex;
}

// Waits until the witness output, where the program draws nothing, shows
// the colour sway was given for beneath everything.
bool background_shown(const HeadlessCompositor &c, const std::string &witness,
                      uint8_t r, uint8_t g, uint8_t b) {
  return wait_until(
      [&] {
        Picture p = compositor_screenshot(c, witness);
        return picture_all(p, r, g, b);
      },
      START);
}

// Sets that colour at run time: a new swaybg, in the background layer.
bool set_background(const HeadlessCompositor &c, const std::string &witness,
                    uint8_t r, uint8_t g, uint8_t b) {
  if (compositor_command(c, {"swaymsg", "output", "*", "bg",
                             hex_colour(r, g, b), "solid_color"}) != 0)
    return false;
  return background_shown(c, witness, r, g, b);
}

// sway's minor version (7 for 1.7), -1 when not told.
int sway_minor(const HeadlessCompositor &c) {
  std::string version;
  compositor_command(c, {"swaymsg", "-r", "-t", "get_version"}, &version);
  int major = 0, minor = 0;
  size_t at_major = version.find("\"major\": "),
         at_minor = version.find("\"minor\": ");
  if (at_major == std::string::npos || at_minor == std::string::npos ||
      sscanf(version.c_str() + at_major + 9, "%d", &major) != 1 ||
      sscanf(version.c_str() + at_minor + 9, "%d", &minor) != 1 || major != 1)
    return -1;
  return minor;
}

// Whether sway stacks a background-layer client beneath those mapped
// before it, as 1.7 does; 1.10 stacks it above them.
bool later_background_goes_beneath(const HeadlessCompositor &c) {
  int minor = sway_minor(c);
  return minor >= 0 && minor < 9;
}

// What the output shows once the compositor shows a surface there at all
// (a picture of more than its background's one colour): sway maps a
// window only once its transaction ends, a moment after the program's
// frame, and a program stopped at that frame changes nothing after.
Picture shown(const HeadlessCompositor &c, const std::string &output) {
  Picture p;
  wait_until(
      [&] {
        p = compositor_screenshot(c, output);
        return !p.empty() && !picture_all(p, p.rgb[0], p.rgb[1], p.rgb[2]);
      },
      START);
  return p;
}

const std::vector<std::string> TWO_OUTPUTS = {
    "output HEADLESS-1 resolution 1280x720 position 0,0",
    "output HEADLESS-2 resolution 1280x720 position 1280,0",
    "default_border none", "focus output HEADLESS-1"};

} // namespace

// Every kind of surface shows engine's first frame exactly whatever colour
// lies beneath it. The colour is there before the program starts, where it
// lies beneath each kind of surface on every sway; only sway 1.7 stacks a
// later background client beneath a background surface, and there a
// background surface gets its colours after it is shown instead.
// HEADLESS-2, where the program draws nothing, shows that the colour took
// effect.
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
  struct Colour {
    uint8_t r, g, b;
  };
  constexpr Colour colours[] = {{255, 0, 0}, {0, 0, 255}};
  for (const std::vector<std::string> &kind : kinds) {
    std::string name = kind.empty() ? "window" : kind[1];
    bool background = name == "background";
    for (const Colour &colour : colours) {
      SCOPED_TRACE(name + " on " + hex_colour(colour.r, colour.g, colour.b));
      ScopedCompositor s;
      ASSERT_TRUE(sway_start(&s.c, 2, TWO_OUTPUTS)) << s.c.why;
      bool after = background && later_background_goes_beneath(s.c);
      if (!after) {
        ASSERT_TRUE(set_background(s.c, "HEADLESS-2", colour.r, colour.g,
                                   colour.b));
      }
      Probe probe;
      StoppedProgram p(wayland_run(s.c, probe, with(kind, STILL), -1, 1));
      ASSERT_TRUE(p.ok) << p.err;
      // Once the surface is shown, so that the colour's client comes later.
      if (after) {
        EXPECT_EQ(picture_differences(shown(s.c, "HEADLESS-1"), expected), 0);
        ASSERT_TRUE(set_background(s.c, "HEADLESS-2", colour.r, colour.g,
                                   colour.b));
      }
      EXPECT_EQ(picture_differences(shown(s.c, "HEADLESS-1"), expected), 0);
    }
  }
}

namespace {

// The title's corner: the engine's name and cylinders, clear of the model
// at every size these tests use.
Picture title_of(const Picture &shot) {
  return shot.width < 260 || shot.height < 100
             ? Picture{}
             : picture_crop(shot, 0, 0, 260, 100);
}

// Whether the output's picture changes, as a running engine's does.
bool moving(const HeadlessCompositor &c, const std::string &output) {
  Picture first = shown(c, output);
  return wait_until(
      [&] {
        return picture_differences(compositor_screenshot(c, output), first) >
               0;
      },
      START);
}

// Waits until the output shows a picture of the size whose title is the
// one given (to the tolerance: another engine's title differs by far more).
// Says what it saw last when it never does.
::testing::AssertionResult shows_title(const HeadlessCompositor &c,
                                       const std::string &output,
                                       const Picture &title, int width,
                                       int height, int tolerance = 0) {
  Picture p;
  long differences = -1;
  bool ok = wait_until(
      [&] {
        p = compositor_screenshot(c, output);
        differences = picture_differences(title_of(p), title, tolerance);
        return p.width == width && p.height == height && differences == 0;
      },
      START);
  if (ok)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << output << " shows " << p.width << "x" << p.height << ", its title "
         << differences << " pixels off by more than " << tolerance << " ("
         << picture_differences(title_of(p), title, 8) << " by more than 8)";
}

// What the program has written to standard error so far.
const std::string &err_so_far(RunningProgram *p) {
  char buf[4096];
  ssize_t n;
  while (p->err_fd >= 0 && (n = read(p->err_fd, buf, sizeof buf)) > 0)
    p->err.append(buf, static_cast<size_t>(n));
  return p->err;
}

const std::vector<std::string> MOVING_TITLES = {"-no-move", "-no-spin",
                                                "-titles", "-xrm",
                                                "Xft.dpi: 96"};

} // namespace

// A scale flip, a mode change and a new output keep each output's engine
// (its title) and its animation; the new output gets one of its own.
TEST(WaylandScreen, OutputChangesKeepEachEngine) {
  REQUIRE_SWAY();
  ScopedCompositor s;
  ASSERT_TRUE(sway_start(&s.c, 2, TWO_OUTPUTS)) << s.c.why;
  Probe probe;
  StoppedProgram p(
      wayland_run(s.c, probe, with({"-layer", "background"}, MOVING_TITLES)),
      false);
  ASSERT_TRUE(wait_until([&] { return probe.surfaces().size() == 2; }, START))
      << without_mesa_noise(err_so_far(&p.p));
  Picture title1 = title_of(shown(s.c, "HEADLESS-1"));
  Picture title2 = title_of(shown(s.c, "HEADLESS-2"));
  ASSERT_FALSE(title1.empty());
  ASSERT_FALSE(title2.empty());

  // A random engine is the same by chance one time in ten: three flips.
  for (int flip = 0; flip < 3; flip++) {
    ASSERT_EQ(compositor_command(s.c, {"swaymsg", "output", "HEADLESS-1",
                                       "scale", "2"}),
              0);
    EXPECT_TRUE(wait_until(
        [&] {
          Picture t = title_of(compositor_screenshot(s.c, "HEADLESS-1"));
          return !t.empty() && picture_differences(t, title1) > 0;
        },
        START))
        << "the title drawn at scale 2, flip " << flip;
    ASSERT_EQ(compositor_command(s.c, {"swaymsg", "output", "HEADLESS-1",
                                       "scale", "1"}),
              0);
    EXPECT_TRUE(shows_title(s.c, "HEADLESS-1", title1, 1280, 720))
        << "flip " << flip;
  }
  EXPECT_TRUE(moving(s.c, "HEADLESS-1"));

  ASSERT_EQ(compositor_command(s.c, {"swaymsg", "output", "HEADLESS-1",
                                     "resolution", "1024x768"}),
            0);
  // At another height some titles land a fraction of a pixel apart, a
  // level or two at their glyphs' edges.
  EXPECT_TRUE(shows_title(s.c, "HEADLESS-1", title1, 1024, 768, 2));
  EXPECT_TRUE(moving(s.c, "HEADLESS-1"));

  ASSERT_EQ(compositor_command(s.c, {"swaymsg", "create_output"}), 0);
  EXPECT_FALSE(shown(s.c, "HEADLESS-3").empty());
  EXPECT_TRUE(shows_title(s.c, "HEADLESS-1", title1, 1024, 768, 2));
  EXPECT_TRUE(shows_title(s.c, "HEADLESS-2", title2, 1280, 720));
  EXPECT_TRUE(moving(s.c, "HEADLESS-2"));
  EXPECT_TRUE(moving(s.c, "HEADLESS-3"));
  EXPECT_EQ(probe.surfaces().size(), 3u);
}

namespace {

const std::vector<std::string> THREE_OUTPUTS = {
    "output HEADLESS-1 resolution 1280x720 position 0,0",
    "output HEADLESS-2 resolution 1280x720 position 1280,0",
    "output HEADLESS-3 resolution 1280x720 position 2560,0"};

// sway stacks a layer surface below those of its layer mapped before it, so
// a swaybg started with the compositor may cover the program's background
// or lie under it: these tests leave sway's own grey beneath.
bool uniform(const Picture &p) {
  return !p.empty() && picture_all(p, p.rgb[0], p.rgb[1], p.rgb[2]);
}

} // namespace

// The layers go on the outputs named, however they are named, and nowhere
// else.
TEST(WaylandScreen, LayersGoOnTheOutputsNamed) {
  REQUIRE_SWAY();
  const std::vector<std::vector<std::string>> namings = {
      {"-output", "HEADLESS-1,HEADLESS-3"},
      {"-output", "HEADLESS-3", "-output", "HEADLESS-1"},
      {"-xrm", "*output: HEADLESS-1,HEADLESS-3"}};
  for (const std::vector<std::string> &naming : namings) {
    std::string name = naming[0] + " " + naming[1];
    ScopedCompositor s;
    ASSERT_TRUE(sway_start(&s.c, 3, THREE_OUTPUTS)) << s.c.why;
    Probe probe;
    StoppedProgram p(wayland_run(
        s.c, probe, with(with({"-layer", "background"}, naming), STILL), -1,
        1));
    ASSERT_TRUE(p.ok) << name << ": " << p.err;
    EXPECT_FALSE(uniform(shown(s.c, "HEADLESS-1"))) << name;
    EXPECT_FALSE(uniform(shown(s.c, "HEADLESS-3"))) << name;
    EXPECT_TRUE(uniform(compositor_screenshot(s.c, "HEADLESS-2"))) << name;
    EXPECT_EQ(probe.surfaces().size(), 2u) << name;
  }
}

// A name no output has is reported once, and the output of that name gets
// its layer when it comes.
TEST(WaylandScreen, AnOutputNamedIsAwaited) {
  REQUIRE_SWAY();
  ScopedCompositor s;
  ASSERT_TRUE(sway_start(&s.c, 2, TWO_OUTPUTS)) << s.c.why;
  Probe probe;
  StoppedProgram p(
      wayland_run(s.c, probe,
                  with({"-layer", "background", "-output", "HEADLESS-3"},
                       MOVING_TITLES)),
      false);
  const std::string line =
      "engine-wayland: no output is named HEADLESS-3; waiting for it\n";
  ASSERT_TRUE(wait_until(
      [&] { return err_so_far(&p.p).find(line) != std::string::npos; },
      START))
      << err_so_far(&p.p);
  EXPECT_TRUE(probe.surfaces().empty());
  ASSERT_EQ(compositor_command(s.c, {"swaymsg", "create_output"}), 0);
  EXPECT_TRUE(moving(s.c, "HEADLESS-3"));
  EXPECT_EQ(probe.surfaces().size(), 1u);
  EXPECT_EQ(without_mesa_noise(err_so_far(&p.p)), line);
}

namespace {

struct Place {
  const char *name;
  int x, y, width, height; // in the layout, as the compositor lays it out
  int scale;
};

struct SpanCase {
  const char *what;
  std::vector<Place> outputs;
  int width, height; // of the union, in its pixels
};

std::vector<std::string> span_config(const SpanCase &c) {
  std::vector<std::string> lines;
  for (const Place &o : c.outputs)
    lines.push_back(std::string("output ") + o.name + " resolution " +
                    std::to_string(o.width * o.scale) + "x" +
                    std::to_string(o.height * o.scale) + " position " +
                    std::to_string(o.x) + "," + std::to_string(o.y) +
                    " scale " + std::to_string(o.scale));
  return lines;
}

} // namespace

// With -span the outputs show one picture: each its part of what engine
// draws in one window of the union's size, gaps and offsets included.
TEST(WaylandScreen, SpanShowsOnePictureAcrossTheOutputs) {
  REQUIRE_SWAY();
  const std::vector<SpanCase> cases = {
      {"side by side",
       {{"HEADLESS-1", 0, 0, 1280, 720, 1},
        {"HEADLESS-2", 1280, 0, 1280, 720, 1}},
       2560,
       720},
      {"with gaps and an offset",
       {{"HEADLESS-1", 0, 0, 1280, 720, 1},
        {"HEADLESS-2", 1400, 100, 1280, 720, 1},
        {"HEADLESS-3", 300, 900, 1280, 720, 1}},
       2680,
       1620}};
  for (const SpanCase &c : cases) {
    Picture expected = engine_first_frame(c.width, c.height);
    ASSERT_FALSE(expected.empty()) << c.what;
    ScopedCompositor s;
    ASSERT_TRUE(sway_start(&s.c, static_cast<int>(c.outputs.size()),
                           span_config(c)))
        << s.c.why;
    Probe probe;
    StoppedProgram p(wayland_run(
        s.c, probe, with({"-layer", "background", "-span"}, STILL), -1, 1));
    ASSERT_TRUE(p.ok) << c.what << ": " << p.err;
    for (const Place &o : c.outputs)
      EXPECT_EQ(picture_differences(
                    shown(s.c, o.name),
                    picture_crop(expected, o.x, o.y, o.width, o.height)),
                0)
          << c.what << ", " << o.name;
  }
}

// The last frame the probe kept of its k-th surface.
Picture dumped(const Probe &probe, size_t k) {
  std::string path = probe.dump;
  if (k > 0)
    path += "." + std::to_string(k);
  return picture_from_ppm(read_file(path));
}

// The number of the engine's frame that each surface of a span showed
// last, from the probe's log: a frame shows its parts in the order the
// first frame did, so a surface at or before the one shown just before
// begins a new frame. A part the program took for hidden (the program
// stopped while its frame callback was on its way) misses frames, so its
// own count can fall behind.
std::vector<long> span_frames(const Probe &probe) {
  std::istringstream log(read_file(probe.log));
  std::vector<long> last;
  long frame = 0;
  long previous = -1;
  size_t surface = 0;
  long n = 0;
  int w = 0, h = 0;
  while (log >> surface >> n >> w >> h) {
    if (static_cast<long>(surface) <= previous || previous < 0)
      frame++;
    previous = static_cast<long>(surface);
    if (last.size() <= surface)
      last.resize(surface + 1, 0);
    last[surface] = frame;
  }
  return last;
}

// engine's n-th frame in a window of w x h with text at the resolution,
// as an output of scale dpi / 96 shows it.
Picture engine_frame_at(int w, int h, int dpi, long n = 1) {
  std::string size = std::to_string(w) + "x" + std::to_string(h);
  ScopedXvfb x(std::to_string(w + 8) + "x" + std::to_string(h + 8) + "x24");
  if (!x.ok)
    return {};
  Probe probe;
  RunOptions o;
  o.args = {"-engine", "Honda Insight", "-no-move",        "-no-spin",
            "-titles", "-xrm",          "Xft.dpi: " + std::to_string(dpi),
            "-geometry", size + "+0+0"};
  o.env = probe.env(-1, n);
  o.env.push_back(std::string("DISPLAY=") + x.display());
  StoppedProgram p(o);
  if (!p.ok)
    return {};
  return x_screenshot(x.display());
}

// Outputs of different scales each show their part drawn at their own
// scale, exactly: the crop of engine's frame in a window of the union's
// size at that scale, text at that scale's resolution. The model crosses
// the seam; in the second case the title does too, and each output shows
// its share of it at its own scale.
TEST(WaylandScreen, SpanDrawsEachOutputAtItsOwnScale) {
  REQUIRE_SWAY();
  const std::vector<SpanCase> cases = {
      {"scales 2 and 1",
       {{"HEADLESS-1", 0, 0, 1280, 720, 2},
        {"HEADLESS-2", 1280, 0, 1280, 720, 1}},
       2560,
       720},
      {"a title across scales 2 and 1",
       {{"HEADLESS-1", 0, 0, 100, 720, 2},
        {"HEADLESS-2", 100, 0, 1280, 720, 1}},
       1380,
       720}};
  for (const SpanCase &c : cases) {
    std::vector<Picture> expected; // at scales 1 and 2
    for (int scale : {1, 2}) {
      expected.push_back(
          engine_frame_at(c.width * scale, c.height * scale, 96 * scale));
      ASSERT_FALSE(expected.back().empty()) << c.what << " at " << scale;
    }
    ScopedCompositor s;
    ASSERT_TRUE(sway_start(&s.c, 2, span_config(c))) << s.c.why;
    Probe probe;
    StoppedProgram p(wayland_run(
        s.c, probe, with({"-layer", "background", "-span"}, STILL), -1, 1));
    ASSERT_TRUE(p.ok) << c.what << ": " << p.err;
    for (const Place &o : c.outputs) {
      const Picture &e = expected[static_cast<size_t>(o.scale - 1)];
      EXPECT_EQ(picture_differences(
                    shown(s.c, o.name),
                    picture_crop(e, o.x * o.scale, o.y * o.scale,
                                 o.width * o.scale, o.height * o.scale)),
                0)
          << c.what << ", " << o.name;
    }
  }
}

// A part whose output goes from scale 1 to 2 and back keeps the span's
// engine: the animation goes on, and each time each part is the crop of
// engine's frame of that number at its output's scale. The program stops
// before each frame; what the compositor shows is the frame it sent.
TEST(WaylandScreen, SpanFollowsAnOutputsScale) {
  REQUIRE_SWAY();
  ScopedCompositor s;
  ASSERT_TRUE(sway_start(&s.c, 2, TWO_OUTPUTS)) << s.c.why;
  Probe probe;
  RunOptions o = wayland_run(
      s.c, probe, with({"-layer", "background", "-span"}, STILL), 0, 1);
  o.env.push_back("NOCTURNE_SWAP_STEP=1");
  StoppedProgram p(o);
  ASSERT_TRUE(p.ok) << p.err;
  long last_frame = 0;
  size_t second_surface = 0; // the probe's number of HEADLESS-2's surface
  for (int scale : {1, 2, 1}) {
    SCOPED_TRACE("HEADLESS-2 at scale " + std::to_string(scale));
    std::string answer;
    ASSERT_EQ(compositor_command(
                  s.c,
                  {"swaymsg", "output", "HEADLESS-2", "resolution",
                   std::to_string(1280 * scale) + "x" +
                       std::to_string(720 * scale),
                   "scale", std::to_string(scale)},
                  &answer),
              0)
        << answer;
    // A frame at a time until the part has its new size.
    auto resized = [&] {
      std::vector<SwapSurface> v = probe.surfaces();
      return v.size() > second_surface &&
             v[second_surface].width == 1280 * scale &&
             v[second_surface].height == 720 * scale &&
             v[second_surface].frames > last_frame + 1;
    };
    for (int k = 0; k < 20 && !resized(); k++) {
      kill(p.p.pid, SIGCONT);
      ASSERT_TRUE(wait_stopped(p.p.pid, START));
    }
    ASSERT_TRUE(resized());
    std::vector<SwapSurface> swaps = probe.surfaces();
    ASSERT_EQ(swaps.size(), 2u);
    std::vector<long> frames = span_frames(probe);
    ASSERT_EQ(frames.size(), 2u);
    for (const char *output : {"HEADLESS-1", "HEADLESS-2"}) {
      bool second = std::string(output) == "HEADLESS-2";
      int at = second ? scale : 1;
      // The surface whose frame the output shows.
      size_t k = 0;
      Picture shot;
      ASSERT_TRUE(wait_until(
          [&] {
            shot = compositor_screenshot(s.c, output);
            for (k = 0; k < swaps.size(); k++)
              if (picture_differences(shot, dumped(probe, k)) == 0)
                return true;
            return false;
          },
          START))
          << output << " shows neither part's last frame";
      long frame = frames[k];
      last_frame = std::max(last_frame, swaps[k].frames);
      if (second)
        second_surface = k;
      // The log's count of frames can be a frame or two out where a part
      // was taken for hidden on a loaded machine (a frame of the other
      // part alone looks like the end of one of its own), so the frames
      // next to it are tried too; the part must be one of them exactly.
      long shown = 0;
      for (long n : {frame, frame + 1, frame - 1, frame + 2, frame - 2}) {
        if (n < 1)
          continue;
        Picture expected = engine_frame_at(2560 * at, 720 * at, 96 * at, n);
        ASSERT_FALSE(expected.empty());
        if (picture_differences(
                shot, picture_crop(expected, second ? 1280 * at : 0, 0,
                                   1280 * at, 720 * at)) == 0) {
          shown = n;
          break;
        }
      }
      EXPECT_NE(shown, 0) << output << " is none of engine's frames "
                          << frame - 2 << " to " << frame + 2
                          << " at its scale";
    }
  }
}

// Under -span a new output re-lays the one picture, and so does a move of
// it: the engine, its title at the union's corner and its animation stay.
// The title may differ by a level or two at its edges, as the union's new
// size moves its texture a fraction of a pixel.
TEST(WaylandScreen, SpanKeepsTheEngineWhenAnOutputComes) {
  REQUIRE_SWAY();
  ScopedCompositor s;
  ASSERT_TRUE(sway_start(&s.c, 2, TWO_OUTPUTS)) << s.c.why;
  Probe probe;
  StoppedProgram p(
      wayland_run(s.c, probe,
                  with({"-layer", "background", "-span"}, MOVING_TITLES)),
      false);
  ASSERT_TRUE(wait_until([&] { return probe.surfaces().size() == 2; }, START))
      << without_mesa_noise(err_so_far(&p.p));
  Picture title = title_of(shown(s.c, "HEADLESS-1"));
  ASSERT_FALSE(title.empty());
  ASSERT_EQ(compositor_command(s.c, {"swaymsg", "create_output"}), 0);
  ASSERT_TRUE(wait_until([&] { return probe.surfaces().size() == 3; }, START));
  // Below the first: the model, at the union's middle, is on all three.
  std::string answer;
  ASSERT_EQ(compositor_command(s.c,
                               {"swaymsg", "output", "HEADLESS-3", "resolution",
                                "1280x720", "position", "0", "720"},
                               &answer),
            0)
      << answer;
  EXPECT_TRUE(shows_title(s.c, "HEADLESS-1", title, 1280, 720, 2));
  for (const char *output : {"HEADLESS-1", "HEADLESS-2", "HEADLESS-3"})
    EXPECT_TRUE(moving(s.c, output)) << output;
  EXPECT_EQ(probe.surfaces().size(), 3u);
}

// A span is drawn once all its outputs want a frame, not once for each:
// with no pause, each frame asks both surfaces for a frame callback, as it
// waited for both; drawn whenever either output wanted one, a frame would
// ask only the one that had answered, and the engine would run at twice
// the outputs' pace.
TEST(WaylandScreen, SpanIsDrawnAtItsOutputsPace) {
  REQUIRE_SWAY();
  ScopedCompositor s;
  ASSERT_TRUE(sway_start(&s.c, 2, TWO_OUTPUTS)) << s.c.why;
  Probe probe;
  constexpr long FRAMES = 60;
  RunOptions o = wayland_run(
      s.c, probe, with({"-layer", "background", "-span", "-delay", "0"}, STILL),
      -1, FRAMES);
  o.env.push_back("WAYLAND_DEBUG=1");
  o.err_file = probe.dir + "/wayland.log";
  StoppedProgram p(o);
  ASSERT_TRUE(p.ok);
  WaylandLog log = parse_wayland_log(read_file(o.err_file));
  long asked = 0;
  for (const WaylandMessage &m : log.find(true, "", "frame"))
    asked += m.object.rfind("wl_surface@", 0) == 0;
  // 2 * FRAMES when each frame waits for both; FRAMES when for either.
  EXPECT_GE(asked, FRAMES * 3 / 2)
      << asked << " frame callbacks asked for in " << FRAMES << " frames";
}

// An output whose part the compositor hides (a full-screen window over the
// background) holds the span back no more: the other output's part goes on.
TEST(WaylandScreen, SpanGoesOnWhereAPartIsHidden) {
  REQUIRE_SWAY();
  ScopedCompositor s;
  ASSERT_TRUE(sway_start(&s.c, 2, TWO_OUTPUTS)) << s.c.why;
  Probe probe;
  // The model at the union's middle is on both outputs.
  StoppedProgram p(
      wayland_run(s.c, probe,
                  with({"-layer", "background", "-span"}, MOVING_TITLES)),
      false);
  ASSERT_TRUE(wait_until([&] { return probe.surfaces().size() == 2; }, START));
  Probe cover_probe;
  StoppedProgram cover(
      wayland_run(s.c, cover_probe,
                  {"-fullscreen", "-output", "HEADLESS-2", "-engine",
                   "Jaguar XKE"}),
      false);
  ASSERT_TRUE(
      wait_until([&] { return cover_probe.frames(0) >= 3; }, START));
  long before = probe.frames(0) + probe.frames(1);
  EXPECT_TRUE(wait_until(
      [&] { return probe.frames(0) + probe.frames(1) >= before + 60; },
      START));
  EXPECT_TRUE(moving(s.c, "HEADLESS-1"));
}

namespace {

// The colours the screenshot shows outside its top-left w x h: where a
// frame drawn before the surface grew to the screenshot's size cannot
// reach.
size_t colours_outside(const Picture &p, int w, int h) {
  std::vector<uint32_t> seen;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) {
      if (x < w && y < h)
        continue;
      const uint8_t *c = p.at(x, y);
      seen.push_back(static_cast<uint32_t>(c[0]) << 16 | c[1] << 8 | c[2]);
    }
  std::sort(seen.begin(), seen.end());
  return static_cast<size_t>(std::unique(seen.begin(), seen.end()) -
                             seen.begin());
}

} // namespace

// A surface the compositor gives a new size is drawn at that size at once,
// not once the pause the mode asked for (here the longest, 100 s) is over:
// the window's first frame is 1x1 before sway tiles it, and the layers and
// the span grow with their output. The engine's model, at the middle of
// the new size, shows many colours where the old frame cannot reach; the
// old frame leaves one colour there.
TEST(WaylandScreen, ANewSizeIsDrawnAtOnceWhateverThePause) {
  REQUIRE_SWAY();
  struct Case {
    const char *what;
    std::vector<std::string> args;
    const char *resized; // the output made 1280x720, none for the window
    const char *shot;    // the output judged
    int old_width, old_height; // of the frame before, on that output
  };
  const Case cases[] = {
      {"window", {"-geometry", "1x1"}, nullptr, "HEADLESS-1", 1, 1},
      {"background", {"-layer", "background", "-output", "HEADLESS-1"},
       "HEADLESS-1", "HEADLESS-1", 640, 360},
      {"overlay", {"-layer", "overlay"}, "HEADLESS-2", "HEADLESS-2", 640,
       360},
      {"span", {"-layer", "bottom", "-span"}, "HEADLESS-2", "HEADLESS-2",
       640, 360},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScopedCompositor s;
    ASSERT_TRUE(sway_start(
        &s.c, 2,
        {c.resized ? "output HEADLESS-1 resolution 640x360 position 0,0"
                   : "output HEADLESS-1 resolution 1280x720 position 0,0",
         "output HEADLESS-2 resolution 640x360 position 1280,0",
         "default_border none", "focus output HEADLESS-1"}))
        << s.c.why;
    Probe probe;
    StoppedProgram p(
        wayland_run(s.c, probe,
                    with(c.args, {"-delay", "100000000", "-engine",
                                  "Honda Insight", "-no-move", "-no-spin"})),
        false);
    ASSERT_TRUE(wait_until([&] { return probe.frames(0) >= 1; }, START))
        << without_mesa_noise(err_so_far(&p.p));
    if (c.resized) {
      std::string answer;
      ASSERT_EQ(compositor_command(s.c,
                                   {"swaymsg", "output", c.resized,
                                    "resolution", "1280x720"},
                                   &answer),
                0)
          << answer;
    }
    size_t colours = 0;
    EXPECT_TRUE(wait_until(
        [&] {
          Picture shot = compositor_screenshot(s.c, c.shot);
          colours = shot.width == 1280
                        ? colours_outside(shot, c.old_width, c.old_height)
                        : 0;
          return colours >= 100;
        },
        START))
        << colours << " colours";
  }
}

// A new scale is drawn at once too, though the buffer keeps its size: a
// 640x360 output going from scale 1 to 2 shows the program's newest frame
// pixel for pixel (its title twice the size), not the frame before
// magnified, long before the pause ends.
TEST(WaylandScreen, ANewScaleIsDrawnAtOnceWhateverThePause) {
  REQUIRE_SWAY();
  ScopedCompositor s;
  ASSERT_TRUE(sway_start(&s.c, 1,
                         {"output HEADLESS-1 resolution 640x360 position 0,0"}))
      << s.c.why;
  Probe probe;
  StoppedProgram p(wayland_run(s.c, probe,
                               with({"-layer", "overlay", "-delay",
                                     "100000000"},
                                    STILL),
                               0),
                   false);
  ASSERT_TRUE(wait_until([&] { return probe.frames(0) >= 1; }, START))
      << without_mesa_noise(err_so_far(&p.p));
  long before = probe.frames(0);
  std::string answer;
  ASSERT_EQ(compositor_command(
                s.c, {"swaymsg", "output", "HEADLESS-1", "scale", "2"},
                &answer),
            0)
      << answer;
  long differences = -1;
  EXPECT_TRUE(wait_until(
      [&] {
        if (probe.frames(0) <= before)
          return false;
        Picture frame = picture_from_ppm(read_file(probe.dump));
        Picture shot = compositor_screenshot(s.c, "HEADLESS-1");
        differences = picture_differences(shot, frame);
        return frame.width == 640 && differences == 0;
      },
      START))
      << probe.frames(0) << " frames, " << differences << " pixels differ";
}

namespace {

// The names of the outputs sway has now.
std::vector<std::string> output_names(const HeadlessCompositor &c) {
  std::string json;
  compositor_command(c, {"swaymsg", "-r", "-t", "get_outputs"}, &json);
  std::vector<std::string> names;
  const std::string key = "\"name\": \"";
  for (size_t at = json.find(key); at != std::string::npos;
       at = json.find(key, at + 1)) {
    size_t start = at + key.size(), end = json.find('"', start);
    if (end != std::string::npos)
      names.push_back(json.substr(start, end - start));
  }
  return names;
}

bool has(const std::vector<std::string> &v, const std::string &s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

struct UnplugCase {
  const char *what;
  std::vector<std::string> args;
  int outputs;
  int unplugged; // per round: the newest outputs but HEADLESS-1, or
                 // HEADLESS-1 alone when 0
  int rounds;
  size_t left, plugged; // surfaces once unplugged, once plugged again
  bool new_drawn;       // whether the new outputs show the engine
};

void unplug_and_plug(const std::vector<UnplugCase> &cases) {
  for (const UnplugCase &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> config = {"default_border none",
                                       "focus output HEADLESS-1"};
    for (int k = 1; k <= c.outputs; k++)
      config.push_back("output HEADLESS-" + std::to_string(k) +
                       " resolution 640x360 position " +
                       std::to_string((k - 1) * 640) + ",0");
    ScopedCompositor s;
    ASSERT_TRUE(sway_start(&s.c, c.outputs, config)) << s.c.why;
    int minor = sway_minor(s.c);
    if (minor >= 0 && minor < 10)
      GTEST_SKIP() << "sway 1." << minor
                   << " cannot take a headless output away (no \"output "
                      "NAME unplug\" before 1.10)";
    Probe probe;
    RunOptions o =
        wayland_run(s.c, probe, with(c.args, {"-engine", "Jaguar XKE"}));
    o.env.push_back("WAYLAND_DEBUG=1");
    o.err_file = probe.dir + "/wayland.log";
    StoppedProgram p(o, false);
    auto surfaces = [&] {
      return parse_wayland_log(read_file(o.err_file)).live("wl_surface");
    };
    // A window, or a layer on the output named; else one on each output.
    size_t first = c.args.empty() || has(c.args, "-output") ? 1 : c.outputs;
    ASSERT_TRUE(wait_until(
        [&] {
          return probe.surfaces().size() == first && probe.frames(0) >= 3;
        },
        START));
    for (int round = 0; round < c.rounds; round++) {
      SCOPED_TRACE("round " + std::to_string(round + 1));
      // sway lists its outputs in no fixed order: the newest by number.
      std::vector<std::string> names = output_names(s.c), gone;
      std::sort(names.begin(), names.end(),
                [](const std::string &a, const std::string &b) {
                  return a.size() != b.size() ? a.size() < b.size() : a < b;
                });
      if (c.unplugged == 0)
        gone = {"HEADLESS-1"};
      else
        gone.assign(names.end() - c.unplugged, names.end());
      for (const std::string &name : gone) {
        std::string answer;
        ASSERT_EQ(compositor_command(s.c, {"swaymsg", "output", name, "unplug"},
                                     &answer),
                  0)
            << answer;
      }
      ASSERT_TRUE(wait_until(
          [&] {
            std::vector<std::string> now = output_names(s.c);
            return std::none_of(
                gone.begin(), gone.end(),
                [&](const std::string &n) { return has(now, n); });
          },
          START));
      EXPECT_TRUE(
          wait_until([&] { return surfaces().size() == c.left; }, START))
          << surfaces().size() << " surfaces for " << output_names(s.c).size()
          << " outputs";
      for (const std::string &name : output_names(s.c)) {
        if (c.left > 0) {
          EXPECT_TRUE(moving(s.c, name)) << name;
        }
      }

      std::vector<std::string> before = output_names(s.c);
      for (size_t k = 0; k < gone.size(); k++)
        ASSERT_EQ(compositor_command(s.c, {"swaymsg", "create_output"}), 0);
      std::vector<std::string> added;
      ASSERT_TRUE(wait_until(
          [&] {
            added.clear();
            for (const std::string &n : output_names(s.c))
              if (!has(before, n))
                added.push_back(n);
            return added.size() == gone.size();
          },
          START));
      for (const std::string &name : added) {
        std::string answer;
        ASSERT_EQ(compositor_command(s.c, {"swaymsg", "output", name,
                                           "resolution", "640x360"},
                                     &answer),
                  0)
            << answer;
      }
      EXPECT_TRUE(
          wait_until([&] { return surfaces().size() == c.plugged; }, START))
          << surfaces().size() << " surfaces";
      for (const std::string &name : output_names(s.c)) {
        if (c.plugged > 0 && (c.new_drawn || !has(added, name))) {
          EXPECT_TRUE(moving(s.c, name)) << name;
        }
      }
    }
    RunResult r = stop_program(&p.p, SIGTERM, EXIT);
    p.p.pid = -1;
    EXPECT_EQ(r.signal, SIGTERM) << "status " << r.status;
    WaylandLog log = parse_wayland_log(read_file(o.err_file));
    for (const WaylandMessage &m : log.sent_to_gone("wl_surface"))
      ADD_FAILURE() << m.object << "." << m.name << " after it was destroyed";
  }
}

} // namespace

// Outputs taken away and plugged in again (sway 1.10's headless outputs
// can be unplugged; 1.7's cannot). Every kind of surface keeps running:
// the surfaces of an output that is gone go with it and get no request
// after, the other outputs keep their engines, and a new output that the
// program covers gets its own. A span over three outputs goes through
// rounds of two of them unplugged and two new ones plugged in.
TEST(WaylandScreen, SurfacesOutliveOutputsTakenAway) {
  REQUIRE_SWAY();
  unplug_and_plug({
      {"window", {}, 2, 0, 1, 1, 1, false},
      {"background", {"-layer", "background"}, 2, 1, 1, 1, 2, true},
      {"overlay", {"-layer", "overlay"}, 2, 1, 1, 1, 2, true},
      {"the output named stays",
       {"-layer", "bottom", "-output", "HEADLESS-1"}, 2, 1, 1, 1, 1, false},
      {"the output named goes",
       {"-layer", "bottom", "-output", "HEADLESS-2"}, 2, 1, 1, 0, 0, false},
  });
}

TEST(WaylandScreen, SpanOutlivesRoundsOfOutputsTakenAway) {
  REQUIRE_SWAY();
  unplug_and_plug(
      {{"span", {"-layer", "background", "-span"}, 3, 2, 3, 1, 3, true}});
}
