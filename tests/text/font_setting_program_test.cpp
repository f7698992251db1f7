// Font settings the program cannot use, on the built program: a list that
// opens nothing or a size too large for the server is reported and
// replaced by the fallback font, which then shows; with no font at all the
// program ends with status 1, never by a signal.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/host_window_probe.h"
#include "tests/support/run_program.h"
#include "tests/support/xvfb.h"

namespace {

constexpr int WIDTH = 640, HEIGHT = 480;

struct TextArea {
  int x0, y0, x1, y1;
};
// Where the title and the meter print, clear of the engine at rest.
constexpr TextArea TITLE_CORNER = {0, 0, 140, 60};
constexpr TextArea METER_CORNER = {0, 400, 200, HEIGHT};

int ignore_error(Display *, XErrorEvent *) { return 0; }

// Yellow pixels (the text's colour) in the region of the window; 0 once
// the window is gone.
int yellow_pixels(Display *dpy, Window w, TextArea r) {
  XErrorHandler previous = XSetErrorHandler(ignore_error);
  XImage *image =
      XGetImage(dpy, w, r.x0, r.y0, static_cast<unsigned>(r.x1 - r.x0),
                static_cast<unsigned>(r.y1 - r.y0), AllPlanes, ZPixmap);
  XSync(dpy, False);
  XSetErrorHandler(previous);
  if (!image)
    return 0;
  int n = 0;
  for (int y = 0; y < r.y1 - r.y0; y++)
    for (int x = 0; x < r.x1 - r.x0; x++) {
      unsigned long p = XGetPixel(image, x, y);
      n += ((p >> 16) & 0xff) > 150 && ((p >> 8) & 0xff) > 150 &&
           (p & 0xff) < 80;
    }
  XDestroyImage(image);
  return n;
}

std::vector<std::string> base_args(std::vector<std::string> more) {
  std::vector<std::string> args = {
      "-geometry", std::to_string(WIDTH) + "x" + std::to_string(HEIGHT),
      "-engine",   "BMW M3",
      "-no-move",  "-no-spin"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The child has ended (it is left for wait_program to collect).
bool ended(pid_t pid) {
  siginfo_t info = {};
  return waitid(P_PID, static_cast<id_t>(pid), &info,
                WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

std::string twice(const std::string &text) { return text + text; }

} // namespace

TEST(FontSettingProgram, UnusableFontFallsBackAndShows) {
  const std::string fps_fallback = "\", using \"monospace bold 18\"\n";
  const std::string title_fallback = "\", using \"sans-serif 18\"\n";
  struct Case {
    const char *name;
    std::vector<std::string> args;
    TextArea corner;
    std::string err; // the meter's font is opened twice: Xft and texture
  } cases[] = {
      {"meter, no size",
       {"-fps", "-xrm", "*fpsFont: sans"},
       METER_CORNER,
       twice("engine: XFT: unparsable: \"sans\"\n"
             "engine: unable to load font \"sans" + fps_fallback)},
      {"meter, size 0",
       {"-fps", "-xrm", "*fpsFont: sans 0"},
       METER_CORNER,
       twice("engine: XFT: unparsable: \"sans 0\"\n"
             "engine: unable to load font \"sans 0" + fps_fallback)},
      {"meter, core font pattern",
       {"-fps", "-xrm", "*fpsFont: ***"},
       METER_CORNER,
       twice("engine: XFT: unparsable: \"***\"\n"
             "engine: unable to load font \"***" + fps_fallback)},
      {"meter, too large",
       {"-fps", "-xrm", "*fpsFont: sans 8000"},
       METER_CORNER,
       twice("engine: XFT: too large to draw: \"sans 8000\"\n"
             "engine: unable to load font \"sans 8000" + fps_fallback)},
      {"title, too large",
       {"-titles", "-xrm", "*titleFont: sans 4000"},
       TITLE_CORNER,
       "engine: XFT: too large to draw: \"sans 4000\"\n"
       "engine: unable to load font \"sans 4000" + title_fallback},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScopedXvfb x;
    ASSERT_TRUE(x.ok);
    ScopedDisplay d(x.display());
    ASSERT_NE(d.dpy, nullptr);
    RunningProgram program;
    ASSERT_TRUE(
        start_program(&program, program_on(x.display(), base_args(c.args))));
    auto wins = wait_for_windows_of_pid(d.dpy, program.pid, 1);
    if (wins.empty()) {
      RunResult r = wait_program(&program, 30);
      ADD_FAILURE() << "no window; status " << r.status << ", signal "
                    << r.signal << ", stderr:\n" << r.err;
      continue;
    }
    poll_until(60, [&] {
      return ended(program.pid) ||
             yellow_pixels(d.dpy, wins[0], c.corner) > 30;
    });
    EXPECT_GT(yellow_pixels(d.dpy, wins[0], c.corner), 30)
        << "no text in the corner";
    XErrorHandler previous = XSetErrorHandler(ignore_error);
    send_key(d.dpy, wins[0], XK_q); // the window may be gone already
    XSetErrorHandler(previous);
    RunResult r = wait_program(&program, 30);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(without_mesa_noise(r.err), c.err);
  }
}

// Without any font the meter and the title cannot be shown: one line after
// the fallbacks, status 1.
TEST(FontSettingProgram, NoFontAtAllEndsWithStatusOne) {
  char conf[] = "/tmp/nocturne-nofonts-XXXXXX";
  int fd = mkstemp(conf);
  ASSERT_GE(fd, 0);
  const char text[] = "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
  ASSERT_EQ(write(fd, text, sizeof text - 1),
            static_cast<ssize_t>(sizeof text - 1));
  close(fd);
  struct Case {
    const char *name;
    std::vector<std::string> args;
    const char *first_list;
  } cases[] = {
      {"meter", {"-fps"}, "monospace bold 18"},
      {"title", {"-titles"}, "sans-serif 18"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScopedXvfb x;
    ASSERT_TRUE(x.ok);
    RunResult r = run_program(program_on(x.display(), base_args(c.args),
                                         {std::string("FONTCONFIG_FILE=") + conf}));
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(without_mesa_noise(r.err),
              std::string("engine: unable to load font \"") + c.first_list +
                  "\", using \"sans-serif 14\"\n"
                  "engine: unable to load font \"sans-serif 14\", using "
                  "\"monospace 12\"\n"
                  "engine: unable to load fallback font \"monospace 12\" "
                  "either!\n");
  }
  unlink(conf);
}
