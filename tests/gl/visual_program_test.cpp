// Visual requests seen from outside the built program: a class name draws
// wherever the class has a visual that GL draws into, however deep the
// class's other visuals are; a visual named by id is taken as asked; a
// screen where GL draws into nothing ends with one line.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/host_window_probe.h"
#include "tests/support/run_program.h"
#include "tests/support/xvfb.h"

namespace {

// The deepest visual of the class on the display's first screen.
XVisualInfo deepest_of_class(Display *dpy, int visual_class) {
  XVisualInfo tmpl = {};
  tmpl.c_class = visual_class;
  tmpl.screen = 0;
  int n = 0;
  XVisualInfo *list =
      XGetVisualInfo(dpy, VisualClassMask | VisualScreenMask, &tmpl, &n);
  XVisualInfo best = {};
  for (int i = 0; i < n; i++)
    if (list[i].depth > best.depth)
      best = list[i];
  if (list)
    XFree(list);
  return best;
}


} // namespace

// Xvfb with Composite has depth-32 TrueColor visuals, which no EGL
// configuration has; the class name used to pick one and end with "no
// matching EGL config".
TEST(VisualProgram, ClassNameDrawsThoughTheClassHasDeeperVisuals) {
  ScopedXvfb x("1280x720x24");
  ASSERT_TRUE(x.ok);
  ScopedDisplay d(x.display());
  ASSERT_NE(d.dpy, nullptr);
  ASSERT_EQ(deepest_of_class(d.dpy, TrueColor).depth, 32)
      << "the server has no depth-32 TrueColor visual to step round";
  for (const char *name : {"TrueColor", "truecolor"}) {
    SCOPED_TRACE(name);
    RunningProgram program;
    ASSERT_TRUE(start_program(
        &program,
        program_on(x.display(), {"-visual", name, "-geometry", "320x200"})));
    auto wins = wait_for_windows_of_pid(d.dpy, program.pid, 1);
    bool drew = wins.size() == 1 && wait_for_drawing(d.dpy, wins[0]);
    XWindowAttributes xgwa = {};
    if (drew) {
      XGetWindowAttributes(d.dpy, wins[0], &xgwa);
      send_key(d.dpy, wins[0], XK_q);
    }
    RunResult r = drew ? wait_program(&program, 20)
                       : stop_program(&program, SIGKILL, 20);
    ASSERT_TRUE(drew) << r.err;
    EXPECT_EQ(xgwa.visual->c_class, TrueColor);
    EXPECT_EQ(xgwa.depth, 24);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(without_mesa_noise(r.err), "");
  }
}

// A visual named by id is taken as asked, even one GL cannot draw into: the
// window's configuration search says so, and the program ends.
TEST(VisualProgram, VisualNamedByIdStaysAsAsked) {
  ScopedXvfb x("1280x720x24");
  ASSERT_TRUE(x.ok);
  ScopedDisplay d(x.display());
  ASSERT_NE(d.dpy, nullptr);
  XVisualInfo deep = deepest_of_class(d.dpy, TrueColor);
  ASSERT_EQ(deep.depth, 32);
  RunResult r =
      run_program(program_on(x.display(), {"-visual", hex_id(deep.visualid)}));
  EXPECT_EQ(r.status, 1);
  std::string err = without_mesa_noise(r.err);
  EXPECT_TRUE(std::regex_match(
      err, std::regex("engine: [0-9]{2}:[0-9]{2}:[0-9]{2}: 0: no matching "
                      "EGL config for X11 visual " +
                      hex_id(deep.visualid) + "\n")))
      << err;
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
