// engine-wayland against real headless compositors: weston (as root,
// xdg-shell) and sway (as an unprivileged user: layer-shell, outputs,
// scale, a seat). What the program draws is seen by a probe loaded into it
// (tests/support/preload/swap_probe.cpp) that counts each surface's frames
// and keeps chosen ones, exactly as they go to the compositor.
#include <gtest/gtest.h>

#include "tests/support/compositor.h"
#include "tests/support/picture.h"
#include "tests/support/run_program.h"
#include "tests/support/wayland_probe.h"
#include "tests/support/xvfb.h"


#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr double START = 60;  // seconds for a program's first frames
constexpr double EXIT = 30;   // for it to end once asked
// Frames a witness draws while another surface must draw none: at the
// default pause that is about two seconds of the compositor's attention.
constexpr long WITNESS_FRAMES = 60;

bool have(const char *program) {
  std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

#define REQUIRE_COMPOSITOR(program)                                            \
  do {                                                                         \
    if (!have(program))                                                        \
      GTEST_SKIP() << program << " is not installed";                          \
  } while (0)

void start_weston(ScopedCompositor *w) {
  ASSERT_TRUE(weston_start(&w->c)) << w->c.why;
}

void start_sway(ScopedCompositor *s, int outputs,
                const std::vector<std::string> &lines) {
  ASSERT_TRUE(sway_start(&s->c, outputs, lines)) << s->c.why;
}

// Runs until the probe has written the dump, then ends the program.
std::string nth_frame(const RunOptions &o, const Probe &probe) {
  RunningProgram p;
  if (!start_program(&p, o))
    return "";
  bool got = wait_until([&] { return exists(probe.dump); }, START);
  RunResult r = stop_program(&p, SIGTERM, EXIT);
  EXPECT_TRUE(got) << "no frame; stderr: " << r.err;
  return read_file(probe.dump);
}

// The number of pixels two same-sized PPM pictures differ in, -1 when
// their headers differ.
long differing_pixels(const std::string &a, const std::string &b) {
  if (a.size() != b.size() || a.compare(0, 15, b, 0, 15) != 0)
    return -1;
  size_t header = a.find("255\n") + 4;
  long n = 0;
  for (size_t k = header; k + 2 < a.size(); k += 3)
    n += a.compare(k, 3, b, k, 3) != 0;
  return n;
}

const std::vector<std::string> SAME_PICTURE = {
    "-engine", "Honda Insight", "-no-move", "-no-spin", "-titles",
    // Xft takes its resolution from the X screen's size in millimetres;
    // both programs are given the same one.
    "-xrm", "Xft.dpi: 96"};

} // namespace

// The 20th frame, title included, is the same picture from both programs.
TEST(WaylandProgram, NthFrameMatchesEngineOnXvfbPixelForPixel) {
  REQUIRE_COMPOSITOR("weston");
  ScopedXvfb x;
  ASSERT_TRUE(x.ok);
  Probe xprobe;
  RunOptions xo;
  xo.args = SAME_PICTURE;
  xo.env = xprobe.env(20);
  xo.env.push_back(std::string("DISPLAY=") + x.display());
  std::string on_x = nth_frame(xo, xprobe);

  ScopedCompositor w;
  start_weston(&w);
  Probe wprobe;
  std::string on_wayland =
      nth_frame(wayland_run(w.c, wprobe, SAME_PICTURE, 20), wprobe);

  ASSERT_FALSE(on_x.empty());
  ASSERT_EQ(on_wayland.compare(0, 15, "P6\n1280 720\n255"), 0)
      << "weston's 0x0 configure gives the default size";
  EXPECT_EQ(differing_pixels(on_x, on_wayland), 0);
  // The title is there: its corner is not all black.
  size_t header = on_wayland.find("255\n") + 4;
  bool lit = false;
  for (int y = 20; y < 80 && !lit; y++)
    for (int x = 20; x < 200 && !lit; x++)
      lit = on_wayland[header + (static_cast<size_t>(y) * 1280 + x) * 3] != 0;
  EXPECT_TRUE(lit);
}

// A span over two outputs side by side shows at every frame, not only the
// first, what engine shows in one window of the union's size: each part
// is engine's frame on Xvfb, pixel for pixel. The 20th frame is drawn
// after the parts' surfaces have been current.
TEST(WaylandProgram, SpanFramesAreEnginesInOneWindowOfTheUnionsSize) {
  REQUIRE_COMPOSITOR("sway");
  // A part whose frame callback is long in coming (a slow compositor on a
  // loaded machine) counts as hidden and misses a frame the other part
  // shows, so a part's nth swap may show one of the next few frames.
  constexpr long SLACK = 3;
  for (long frame : {1L, 20L}) {
    std::map<long, Picture> references;
    // Engine's nth frame in one window of the union's size, made when
    // first asked for.
    auto reference = [&](long n) -> const Picture & {
      auto found = references.find(n);
      if (found != references.end())
        return found->second;
      ScopedXvfb x("2560x720x24");
      Probe xprobe;
      RunOptions xo;
      xo.args = SAME_PICTURE;
      xo.args.insert(xo.args.end(), {"-geometry", "2560x720+0+0"});
      xo.env = xprobe.env(n);
      xo.env.push_back(std::string("DISPLAY=") + x.display());
      Picture p = x.ok ? picture_from_ppm(nth_frame(xo, xprobe)) : Picture{};
      return references.emplace(n, p).first->second;
    };
    ASSERT_EQ(reference(frame).width, 2560) << "frame " << frame;

    ScopedCompositor s;
    start_sway(&s, 2,
               {"output HEADLESS-1 resolution 1280x720 position 0,0",
                "output HEADLESS-2 resolution 1280x720 position 1280,0"});
    Probe probe;
    std::vector<std::string> args = {"-layer", "background", "-span"};
    args.insert(args.end(), SAME_PICTURE.begin(), SAME_PICTURE.end());
    RunningProgram p;
    ASSERT_TRUE(start_program(&p, wayland_run(s.c, probe, args, frame)));
    bool got = wait_until(
        [&] { return exists(probe.dump) && exists(probe.dump + ".1"); }, START);
    RunResult r = stop_program(&p, SIGTERM, EXIT);
    ASSERT_TRUE(got) << "frame " << frame << ": " << r.err;
    Picture a = picture_from_ppm(read_file(probe.dump));
    Picture b = picture_from_ppm(read_file(probe.dump + ".1"));
    ASSERT_EQ(a.width, 1280);
    ASSERT_EQ(b.width, 1280);
    // Which of engine's frames, from this one on, the part shows exactly
    // where it stands in the union; 0 for none.
    auto shows = [&](const Picture &part, int x0) -> long {
      for (long n = frame; n <= frame + SLACK; n++)
        if (picture_differences(part, picture_crop(reference(n), x0, 0, 1280,
                                                   720)) == 0)
          return n;
      return 0;
    };
    // The surfaces are numbered in the order they first swap, which says
    // nothing of where they are.
    long left = shows(a, 0), right = left ? shows(b, 1280) : 0;
    if (!left || !right) {
      left = shows(b, 0);
      right = left ? shows(a, 1280) : 0;
    }
    EXPECT_NE(left, 0) << "frame " << frame << ": the left part is none of "
                       << "engine's frames " << frame << " to "
                       << frame + SLACK;
    EXPECT_NE(right, 0) << "frame " << frame << ": the right part is none of "
                        << "engine's frames " << frame << " to "
                        << frame + SLACK;
  }
}

// weston leaves a window's size to the client: -geometry gives it, from
// the first frame on, but no side larger than the output's.
TEST(WaylandProgram, GeometrySetsTheWindowSize) {
  REQUIRE_COMPOSITOR("weston");
  ScopedCompositor w;
  start_weston(&w);
  struct Case {
    const char *geometry;
    int width, height;
  };
  const Case cases[] = {
      {"640x400", 640, 400},
      {"16384x16384", 1280, 720},
      {"2000x500+10+10", 1280, 500},
  };
  for (const Case &c : cases) {
    Probe probe;
    RunningProgram p;
    ASSERT_TRUE(start_program(
        &p, wayland_run(w.c, probe, {"-geometry", c.geometry})));
    EXPECT_TRUE(wait_until([&] { return probe.frames(0) >= 3; }, START));
    RunResult r = stop_program(&p, SIGTERM, EXIT);
    std::vector<SwapSurface> s = probe.surfaces();
    ASSERT_EQ(s.size(), 1u) << r.err;
    EXPECT_EQ(s[0].width, c.width) << c.geometry;
    EXPECT_EQ(s[0].height, c.height) << c.geometry;
    // Never a larger first frame before the size settles.
    EXPECT_EQ(s[0].first_width, c.width) << c.geometry;
    EXPECT_EQ(s[0].first_height, c.height) << c.geometry;
  }
}

TEST(WaylandProgram, LayerWithoutLayerShellIsOneLineAndStatusOne) {
  REQUIRE_COMPOSITOR("weston");
  ScopedCompositor w;
  start_weston(&w);
  Probe probe;
  RunOptions o = wayland_run(w.c, probe, {"-layer", "background"});
  o.timeout_seconds = EXIT;
  RunResult r = run_program(o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(without_mesa_noise(r.err),
            "engine-wayland: the compositor offers no zwlr_layer_shell_v1, "
            "which -layer needs\n");
}

TEST(WaylandProgram, CompositorKilledIsOneLineAndStatusOne) {
  REQUIRE_COMPOSITOR("weston");
  ScopedCompositor w;
  start_weston(&w);
  Probe probe;
  RunningProgram p;
  ASSERT_TRUE(start_program(&p, wayland_run(w.c, probe, {})));
  ASSERT_TRUE(wait_until([&] { return probe.frames(0) >= 3; }, START));
  kill(w.c.pid, SIGKILL);
  RunResult r = wait_program(&p, EXIT);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(without_mesa_noise(r.err),
            "engine-wayland: lost the connection to the Wayland compositor\n");
}

TEST(WaylandProgram, NoCompositorAndXOnlyOptionsEndWithOneLine) {
  const std::string no_compositor =
      "engine-wayland: cannot connect to the Wayland compositor";
  struct Case {
    std::vector<std::string> args;
    std::string line_start;
    std::vector<std::string> env = {}; // in place of the defaults below
  };
  const Case cases[] = {
      {{}, no_compositor + " at /tmp/nocturne-no-such-socket: "},
      {{},
       no_compositor +
           " at /nocturne-no-such-dir/wayland-0 (WAYLAND_DISPLAY is not set): ",
       {"WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=/nocturne-no-such-dir"}},
      {{}, no_compositor + ": WAYLAND_SOCKET=x1 is not a descriptor number\n",
       {"WAYLAND_SOCKET=x1"}},
      {{}, no_compositor + ": WAYLAND_SOCKET=200 is not an open descriptor\n",
       {"WAYLAND_SOCKET=200"}},
      {{}, no_compositor + ": WAYLAND_SOCKET=0 is not a socket\n",
       {"WAYLAND_SOCKET=0"}},
      {{"-root"}, "engine-wayland: -root is an X option"},
      {{"--window-id", "0x200001"}, "engine-wayland: -window-id is an X option"},
      {{"-display", ":0"}, "engine-wayland: -display is an X option"},
      {{"-disp", ":0"}, "engine-wayland: -display is an X option"},
      {{"-layer", "sideways"}, "engine-wayland: -layer takes background"},
      // A value is never an option, and shown on the one line.
      {{"-delay", "-root"}, no_compositor},
      {{"-layer", "top\nx"},
       "engine-wayland: -layer takes background, bottom, top or overlay, "
       "not top\\nx\n"},
      {{"-layer", "\x1b[2J"},
       "engine-wayland: -layer takes background, bottom, top or overlay, "
       "not \\x1b[2J\n"},
  };
  for (const Case &c : cases) {
    RunOptions o;
    o.program = NOCTURNE_WAYLAND_PROGRAM;
    o.args = c.args;
    o.env = {"WAYLAND_DISPLAY=nocturne-no-such-socket",
             "XDG_RUNTIME_DIR=/tmp"};
    for (const std::string &e : c.env) {
      std::string name = e.substr(0, e.find('=') + 1);
      std::erase_if(o.env, [&](const std::string &d) {
        return d.rfind(name, 0) == 0;
      });
      o.env.push_back(e);
    }
    o.unset = {"DISPLAY"};
    o.timeout_seconds = EXIT;
    RunResult r = run_program(o);
    std::string err = without_mesa_noise(r.err);
    EXPECT_EQ(r.status, 1) << err;
    EXPECT_EQ(err.rfind(c.line_start, 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
  }
}

// Besides its name in the runtime directory, the compositor's socket can
// be named by its path, or handed over connected (WAYLAND_SOCKET), which
// comes before the name.
TEST(WaylandProgram, ReachesTheCompositorByPathOrInheritedSocket) {
  REQUIRE_COMPOSITOR("weston");
  ScopedCompositor w;
  start_weston(&w);
  const std::string path = w.c.runtime_dir + "/" + w.c.socket;
  for (bool inherited : {false, true}) {
    Probe probe;
    RunOptions o = wayland_run(w.c, probe, {});
    int fd = -1;
    if (inherited) {
      fd = socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_GE(fd, 3);
      sockaddr_un addr = {};
      addr.sun_family = AF_UNIX;
      ASSERT_LT(path.size(), sizeof addr.sun_path);
      memcpy(addr.sun_path, path.c_str(), path.size() + 1);
      ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr),
                0)
          << strerror(errno);
      o.keep_fd = fd;
      o.env.push_back("WAYLAND_SOCKET=" + std::to_string(fd));
      o.env.push_back("WAYLAND_DISPLAY=nocturne-no-such-socket");
    } else {
      // Were it taken as a name, the runtime directory would come before it.
      o.env.push_back("WAYLAND_DISPLAY=" + path);
    }
    RunningProgram p;
    bool started = start_program(&p, o);
    if (fd >= 0)
      close(fd);
    ASSERT_TRUE(started);
    bool drew = wait_until([&] { return probe.frames(0) >= 3; }, START);
    RunResult r = stop_program(&p, SIGTERM, EXIT);
    EXPECT_TRUE(drew) << (inherited ? "WAYLAND_SOCKET" : "a path") << ": "
                      << r.err;
  }
}

// An option's value is the value, even when it begins like an X option;
// an unknown engine named so is shown on its line escaped.
TEST(WaylandProgram, AnEngineNamedLikeAnOptionIsAnUnknownEngine) {
  REQUIRE_COMPOSITOR("weston");
  ScopedCompositor w;
  start_weston(&w);
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  const Case cases[] = {
      {{"-engine", "-root"}, "unknown engine type \" root\""},
      {{"--engine", "--mono"}, "unknown engine type \"  mono\""},
      {{"-eng", "a\nb"}, "unknown engine type \"a\\nb\""},
  };
  for (const Case &c : cases) {
    Probe probe;
    RunOptions o = wayland_run(w.c, probe, c.args);
    o.timeout_seconds = EXIT;
    RunResult r = run_program(o);
    std::string err = without_mesa_noise(r.err);
    EXPECT_EQ(r.status, 1) << err;
    EXPECT_EQ(err.rfind("engine-wayland: " + c.first_line +
                            "\nengine-wayland: available models are:\n",
                        0),
              0u)
        << err;
  }
}

TEST(WaylandProgram, HelpListsTheWaylandOptions) {
  RunOptions o;
  o.program = NOCTURNE_WAYLAND_PROGRAM;
  o.args = {"-help"};
  o.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
  o.timeout_seconds = EXIT;
  RunResult r = run_program(o);
  EXPECT_EQ(r.status, 0);
  for (const char *opt : {"--layer <arg>", "--fullscreen", "--engine <arg>",
                          "--delay <arg>", "--fps", "--xrm <arg>"})
    EXPECT_NE(r.out.find(opt), std::string::npos) << opt << "\n" << r.out;
  for (const char *opt : {"--root", "--window-id", "--pair", "--visual"})
    EXPECT_EQ(r.out.find(opt), std::string::npos) << opt;
  EXPECT_EQ(without_mesa_noise(r.err), "");

  // Anything else left over: the same text on standard error, status 1.
  o.args = {"-no-such-option"};
  RunResult bad = run_program(o);
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("Unrecognised option: -no-such-option\n"),
            std::string::npos)
      << bad.err;
  EXPECT_NE(bad.err.find("Options include: "), std::string::npos);

  // A beginning that several options share is named as ambiguous.
  o.args = {"-no"};
  RunResult ambiguous = run_program(o);
  EXPECT_EQ(ambiguous.status, 1);
  EXPECT_NE(ambiguous.err.find("Unrecognised option: -no\n"
                               "engine-wayland: -no is ambiguous: -no-fps, "
                               "-no-move, -no-span, -no-spin, -no-titles\n"),
            std::string::npos)
      << ambiguous.err;

  // The X options count among the candidates, as on X.
  o.args = {"-mo"};
  ambiguous = run_program(o);
  EXPECT_EQ(ambiguous.status, 1);
  EXPECT_NE(ambiguous.err.find("Unrecognised option: -mo\n"
                               "engine-wayland: -mo is ambiguous: -mono, "
                               "-move\n"),
            std::string::npos)
      << ambiguous.err;
}

// Once its workspace is hidden, a window gets no frame callbacks and must
// draw nothing while a visible one draws on; shown again, it goes on.
TEST(WaylandProgram, HiddenSurfaceDrawsNoFrames) {
  REQUIRE_COMPOSITOR("sway");
  ScopedCompositor s;
  start_sway(&s, 1, {"output HEADLESS-1 resolution 1280x720"});
  Probe hidden, witness;
  RunningProgram ph, pw;
  ASSERT_TRUE(start_program(&ph, wayland_run(s.c, hidden, {})));
  ASSERT_TRUE(wait_until([&] { return hidden.frames(0) >= 5; }, START));
  ASSERT_EQ(compositor_command(s.c, {"swaymsg", "workspace", "2"}), 0);
  ASSERT_TRUE(start_program(&pw, wayland_run(s.c, witness, {})));
  ASSERT_TRUE(wait_until([&] { return witness.frames(0) >= 3; }, START));
  // The frame callback that was on its way when the workspace changed may
  // still arrive; nothing after it.
  long before = hidden.frames(0);
  ASSERT_TRUE(wait_until(
      [&] { return witness.frames(0) >= WITNESS_FRAMES + 3; }, START));
  EXPECT_LE(hidden.frames(0), before + 1);

  ASSERT_EQ(compositor_command(s.c, {"swaymsg", "workspace", "1"}), 0);
  long hidden_now = hidden.frames(0);
  EXPECT_TRUE(wait_until([&] { return hidden.frames(0) >= hidden_now + 5; },
                         START));
  stop_program(&pw, SIGTERM, EXIT);
  stop_program(&ph, SIGTERM, EXIT);
}

// On an output of scale 2 the buffer has twice the output's logical size,
// on one of scale 1 the same size.
TEST(WaylandProgram, ScaleTwoGivesABufferTwiceTheSize) {
  REQUIRE_COMPOSITOR("sway");
  ScopedCompositor s;
  start_sway(&s, 2,
             {"output HEADLESS-1 resolution 1280x720 position 0,0 scale 1",
              "output HEADLESS-2 resolution 1280x720 position 1280,0 scale 2"});
  Probe probe;
  RunningProgram p;
  ASSERT_TRUE(start_program(&p, wayland_run(s.c, probe, {"-layer", "background"})));
  ASSERT_TRUE(wait_until(
      [&] {
        std::vector<SwapSurface> v = probe.surfaces();
        return v.size() == 2 && v[0].frames >= 3 && v[1].frames >= 3;
      },
      START));
  std::string outputs;
  ASSERT_EQ(compositor_command(s.c, {"swaymsg", "-t", "get_outputs"}, &outputs), 0);
  stop_program(&p, SIGTERM, EXIT);
  // Each output is 1280x720 pixels: 1280x720 units at scale 1, 640x360 at 2.
  EXPECT_NE(outputs.find("\"width\": 640"), std::string::npos) << outputs;
  for (const SwapSurface &v : probe.surfaces()) {
    EXPECT_EQ(v.width, 1280);
    EXPECT_EQ(v.height, 720);
  }
}

// -output given again adds outputs; a name no output has is reported on
// one line, escaped, and the others are drawn on meanwhile.
TEST(WaylandProgram, RepeatedOutputsAreAllChosen) {
  REQUIRE_COMPOSITOR("sway");
  ScopedCompositor s;
  start_sway(&s, 3,
             {"output HEADLESS-1 resolution 1280x720 position 0,0",
              "output HEADLESS-2 resolution 800x600 position 1280,0",
              "output HEADLESS-3 resolution 640x480 position 2080,0"});
  Probe probe;
  RunningProgram p;
  ASSERT_TRUE(start_program(
      &p, wayland_run(s.c, probe,
                      {"-layer", "background", "-output", "HEADLESS-3",
                       "-output", "NO\x1b[2J\nPE", "--output", "HEADLESS-1"})));
  bool drew = wait_until(
      [&] {
        std::vector<SwapSurface> v = probe.surfaces();
        return v.size() == 2 && v[0].frames >= 3 && v[1].frames >= 3;
      },
      START);
  RunResult r = stop_program(&p, SIGTERM, EXIT);
  ASSERT_TRUE(drew) << r.err;
  std::vector<std::pair<int, int>> sizes;
  for (const SwapSurface &v : probe.surfaces())
    sizes.emplace_back(v.width, v.height);
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{640, 480}, {1280, 720}}));
  const std::string line =
      "engine-wayland: no output is named NO\\x1b[2J\\nPE; waiting for it\n";
  EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("no output is named"), r.err.rfind("no output is named"))
      << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
}

// An output added at run time gets a surface of its own; one taken away
// loses it while the others draw on. The outputs are windows of an outer
// sway, where closing one unplugs it.
TEST(WaylandProgram, OutputAddedAndRemovedAtRunTime) {
  REQUIRE_COMPOSITOR("sway");
  ScopedCompositor outer, s;
  start_sway(&outer, 1, {"output HEADLESS-1 resolution 1920x1080"});
  ASSERT_TRUE(sway_start(&s.c, 1, {}, &outer.c)) << s.c.why;
  Probe probe;
  RunningProgram p;
  ASSERT_TRUE(start_program(&p, wayland_run(s.c, probe, {"-layer", "bottom"})));
  ASSERT_TRUE(wait_until([&] { return probe.frames(0) >= 3; }, START));
  ASSERT_EQ(probe.surfaces().size(), 1u);

  ASSERT_EQ(compositor_command(s.c, {"swaymsg", "create_output"}), 0);
  ASSERT_TRUE(wait_until([&] { return probe.frames(1) >= 3; }, START));

  ASSERT_EQ(compositor_command(
                outer.c, {"swaymsg", "[title=\"wlroots - WL-2\"]", "kill"}),
            0);
  // The surface goes with its output's global; the first output's frames
  // then show the loop going on without it.
  std::string outputs;
  ASSERT_TRUE(wait_until(
      [&] {
        compositor_command(s.c, {"swaymsg", "-t", "get_outputs"}, &outputs);
        return outputs.find("WL-2") == std::string::npos;
      },
      START));
  long first = probe.frames(0);
  ASSERT_TRUE(wait_until([&] { return probe.frames(0) >= first + 3; }, START));
  long second = probe.frames(1);
  ASSERT_TRUE(wait_until(
      [&] { return probe.frames(0) >= first + WITNESS_FRAMES; }, START));
  EXPECT_LE(probe.frames(1), second);

  // A third output afterwards gets a new surface again.
  ASSERT_EQ(compositor_command(s.c, {"swaymsg", "create_output"}), 0);
  EXPECT_TRUE(wait_until([&] { return probe.frames(2) >= 3; }, START));
  RunResult r = stop_program(&p, SIGTERM, EXIT);
  EXPECT_EQ(without_mesa_noise(r.err), "");
}

namespace {

// Presses keys on sway's virtual keyboard.
int type_keys(const HeadlessCompositor &c, std::vector<std::string> keys) {
  std::vector<std::string> argv = {"wtype", "-s", "800"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  return compositor_command(c, argv);
}

// The title's corner of a dumped frame.
std::string title_corner(const std::string &ppm) {
  size_t header = ppm.find("255\n");
  if (header == std::string::npos)
    return "";
  header += 4;
  std::string corner;
  for (int y = 0; y < 100; y++)
    corner += ppm.substr(header + static_cast<size_t>(y) * 640 * 3, 300 * 3);
  return corner;
}

} // namespace

TEST(WaylandProgram, KeysSwitchTheEngine) {
  REQUIRE_COMPOSITOR("sway");
  ScopedCompositor s;
  start_sway(&s, 1, {"output HEADLESS-1 resolution 640x480"});
  Probe probe;
  RunningProgram p;
  ASSERT_TRUE(start_program(
      &p, wayland_run(s.c, probe,
                      {"-layer", "overlay", "-engine", "Honda Insight",
                       "-titles", "-no-move", "-no-spin"},
                      0)));
  ASSERT_TRUE(wait_until([&] { return exists(probe.dump); }, START));
  std::string first = title_corner(read_file(probe.dump));
  // A switch picks an engine at random, which may be the same one again:
  // a few presses make a change all but certain.
  bool changed = false;
  for (int press = 0; press < 8 && !changed; press++) {
    ASSERT_EQ(type_keys(s.c, {" "}), 0);
    changed = wait_until(
        [&] { return title_corner(read_file(probe.dump)) != first; }, 10);
  }
  EXPECT_TRUE(changed);
  RunResult r = stop_program(&p, SIGTERM, EXIT);
  EXPECT_EQ(without_mesa_noise(r.err), "");
}

TEST(WaylandProgram, QuitKeysEndTheProgramWithStatusZero) {
  REQUIRE_COMPOSITOR("sway");
  const std::vector<std::vector<std::string>> presses = {
      {"q"}, {"Q"}, {"-k", "Escape"}, {"-M", "ctrl", "c", "-m", "ctrl"}};
  ScopedCompositor s;
  start_sway(&s, 1, {"output HEADLESS-1 resolution 640x480"});
  for (const std::vector<std::string> &keys : presses) {
    Probe probe;
    RunningProgram p;
    ASSERT_TRUE(start_program(&p, wayland_run(s.c, probe, {"-layer", "top"})));
    ASSERT_TRUE(wait_until([&] { return probe.frames(0) >= 3; }, START));
    ASSERT_EQ(type_keys(s.c, keys), 0);
    RunResult r = wait_program(&p, EXIT);
    EXPECT_FALSE(r.timed_out) << keys.back();
    EXPECT_EQ(r.status, 0) << keys.back() << ": " << r.err;
  }
}
