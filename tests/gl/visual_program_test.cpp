// Visual requests seen from outside the built program: a class name draws
// opaque wherever the class has an opaque visual that GL draws into,
// however deep the class's other visuals are; a visual named by id is
// taken as asked; a screen where GL draws into nothing ends with one line.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/egl_visuals.h"
#include "tests/support/host_window_probe.h"
#include "tests/support/run_program.h"
#include "tests/support/xvfb.h"

namespace {

// The program, until its window has drawn; then q. The window's visual.
struct DrawnRun {
  bool drew = false;
  XWindowAttributes xgwa = {};
  RunResult result;
};

DrawnRun run_until_drawn(const ScopedXvfb &x, Display *dpy,
                         std::vector<std::string> args) {
  DrawnRun run;
  RunningProgram program;
  if (!start_program(&program, program_on(x.display(), std::move(args))))
    return run;
  auto wins = wait_for_windows_of_pid(dpy, program.pid, 1);
  run.drew = wins.size() == 1 && wait_for_drawing(dpy, wins[0]);
  if (run.drew) {
    XGetWindowAttributes(dpy, wins[0], &run.xgwa);
    send_key(dpy, wins[0], XK_q);
  }
  run.result = run.drew ? wait_program(&program, 20)
                        : stop_program(&program, SIGKILL, 20);
  return run;
}

std::string no_config_line(VisualID id) {
  return "engine: [0-9]{2}:[0-9]{2}:[0-9]{2}: 0: no matching EGL config for "
         "X11 visual " + hex_id(id) + "\n";
}

} // namespace

// Xvfb with Composite lists depth-32 TrueColor visuals with alpha. Mesa 22
// has no configuration for them, and the class name used to pick one and
// end with "no matching EGL config"; Mesa 25 draws into them, and the
// class name used to give a translucent window. On a 16-bit screen both
// draw into it, and its 24 colour bits are more than the 16-bit visuals'.
TEST(VisualProgram, ClassNameDrawsOpaqueThoughTheClassHasDeeperVisuals) {
  struct Case {
    const char *screen;
    int depth; // of the window
  } cases[] = {{"1280x720x24", 24}, {"1280x720x16", 16}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.screen);
    ScopedXvfb x(c.screen);
    ASSERT_TRUE(x.ok);
    ScopedDisplay d(x.display());
    ASSERT_NE(d.dpy, nullptr);
    auto all = screen_visuals(d.dpy, 0);
    ASSERT_NE(find_visual(all, [](const ScreenVisual &v) {
                return v.visual_class == TrueColor && v.alpha;
              }),
              nullptr)
        << "the server has no depth-32 TrueColor visual to step round";
    // And without -visual: EGL ranks a configuration of the depth-32
    // visual first on a 16-bit screen.
    for (const char *name : {"TrueColor", "truecolor", "default", ""}) {
      SCOPED_TRACE(name);
      std::vector<std::string> args = {"-geometry", "320x200"};
      if (*name) {
        args.push_back("-visual");
        args.push_back(name);
      }
      DrawnRun run = run_until_drawn(x, d.dpy, args);
      ASSERT_TRUE(run.drew) << run.result.err;
      EXPECT_EQ(run.xgwa.visual->c_class, TrueColor);
      EXPECT_EQ(run.xgwa.depth, c.depth);
      EXPECT_EQ(run.result.status, 0) << run.result.err;
      EXPECT_EQ(without_mesa_noise(run.result.err), "");
    }
  }
}

// A visual named by id is taken as asked: one GL draws into is the
// window's, whatever a class name would choose (the ARGB one included,
// where Mesa draws into it); for one GL cannot draw into the window's
// configuration search says so, and the program ends.
TEST(VisualProgram, VisualNamedByIdStaysAsAsked) {
  struct Case {
    const char *screen;
    const char *what;
    bool (*pick)(const ScreenVisual &);
  } cases[] = {
      {"1280x720x24", "ARGB",
       [](const ScreenVisual &v) {
         return v.visual_class == TrueColor && v.alpha;
       }},
      {"1280x720x24", "DirectColor",
       [](const ScreenVisual &v) {
         return v.visual_class == DirectColor && v.drawable;
       }},
      // Mesa 22 and 25 alike draw into no 15-bit visual.
      {"1280x720x15", "without a configuration",
       [](const ScreenVisual &v) {
         return v.visual_class == TrueColor && !v.drawable;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.screen) + " " + c.what);
    ScopedXvfb x(c.screen);
    ASSERT_TRUE(x.ok);
    ScopedDisplay d(x.display());
    ASSERT_NE(d.dpy, nullptr);
    auto all = screen_visuals(d.dpy, 0);
    const ScreenVisual *v = find_visual(all, c.pick);
    ASSERT_NE(v, nullptr) << "the server has no such visual";
    if (v->drawable) {
      DrawnRun run = run_until_drawn(x, d.dpy, {"-visual", hex_id(v->id)});
      ASSERT_TRUE(run.drew) << run.result.err;
      EXPECT_EQ(XVisualIDFromVisual(run.xgwa.visual), v->id);
      EXPECT_EQ(run.result.status, 0) << run.result.err;
    } else {
      RunResult r =
          run_program(program_on(x.display(), {"-visual", hex_id(v->id)}));
      EXPECT_EQ(r.status, 1) << r.err;
      std::string err = without_mesa_noise(r.err);
      EXPECT_TRUE(std::regex_match(err, std::regex(no_config_line(v->id))))
          << err;
    }
  }
}

// An 8-bit server has no visual GL draws into, whatever is asked for.
TEST(VisualProgram, ScreenWithoutGlVisualsEndsWithOneLine) {
  ScopedXvfb x("1024x768x8");
  ASSERT_TRUE(x.ok);
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{},
                                             {"-visual", "TrueColor"},
                                             {"-visual", "PseudoColor"},
                                             {"-visual", "gl"},
                                             {"-root"},
                                             {"-pair", "-fps"}}) {
    RunResult r = run_program(program_on(x.display(), args));
    std::string what = args.empty() ? "(none)" : args.back();
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(without_mesa_noise(r.err),
              "engine: screen 0 has no visual that GL can draw into\n")
        << what;
  }
}
