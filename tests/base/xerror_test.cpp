// The X error report, from real protocol errors of a real server: every
// line of it, and the fatal exit status.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/host.h"
#include "base/xerror.h"
#include "tests/support/host_child.h"
#include "tests/support/host_window_probe.h"
#include "tests/support/run_program.h"
#include "tests/support/xvfb.h"

namespace {

// The id of a window that existed and is gone, so surely not a window now.
Window vanished_window(Display *dpy) {
  Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0,
                                 0, 0);
  XDestroyWindow(dpy, w);
  XSync(dpy, False);
  return w;
}

XErrorEvent recorded;
int record_error(Display *, XErrorEvent *e) {
  recorded = *e;
  return 0;
}

std::string read_stream(char *buf, size_t len) { return std::string(buf, len); }


TEST(XError, DescribesARealBadWindow) {
  ScopedXvfb x;
  ASSERT_TRUE(x.ok);
  ScopedDisplay d(x.display());
  ASSERT_NE(d.dpy, nullptr);
  progname = "engine";
  Window gone = vanished_window(d.dpy);

  XErrorHandler previous = XSetErrorHandler(record_error);
  recorded = {};
  unsigned long map_serial = NextRequest(d.dpy);
  XMapWindow(d.dpy, gone);
  XSync(d.dpy, False);
  XSetErrorHandler(previous);
  ASSERT_EQ(recorded.error_code, BadWindow);

  char *buf = nullptr;
  size_t len = 0;
  FILE *out = open_memstream(&buf, &len);
  ASSERT_NE(out, nullptr);
  unsigned long last = NextRequest(d.dpy) - 1;
  EXPECT_EQ(XmuPrintDefaultErrorMessage(d.dpy, &recorded, out), 1);
  fclose(out);
  std::string text = read_stream(buf, len);
  free(buf);
  EXPECT_EQ(text, "engine:   Failed request: BadWindow (invalid Window parameter)\n"
                  "engine:   Major opcode:   8 (X_MapWindow)\n"
                  "engine:   Resource id:    " + hex_id(gone) + "\n"
                  "engine:   Serial number:  " + std::to_string(map_serial) +
                      " / " + std::to_string(last) + "\n\n");
}

TEST(XError, RequestWithoutANameShowsEmptyParentheses) {
  ScopedXvfb x;
  ASSERT_TRUE(x.ok);
  ScopedDisplay d(x.display());
  ASSERT_NE(d.dpy, nullptr);
  progname = "engine";
  XErrorEvent e = {};
  e.type = 0;
  e.display = d.dpy;
  e.error_code = BadValue;
  e.request_code = 200; // an extension's number, not in the error database
  e.resourceid = 0xdeadbeef;
  e.serial = 12;
  char *buf = nullptr;
  size_t len = 0;
  FILE *out = open_memstream(&buf, &len);
  ASSERT_NE(out, nullptr);
  unsigned long last = NextRequest(d.dpy) - 1;
  XmuPrintDefaultErrorMessage(d.dpy, &e, out);
  fclose(out);
  std::string text = read_stream(buf, len);
  free(buf);
  EXPECT_EQ(text,
            "engine:   Failed request: BadValue (integer parameter out of range for operation)\n"
            "engine:   Major opcode:   200 ()\n"
            "engine:   Resource id:    0xdeadbeef\n"
            "engine:   Serial number:  12 / " + std::to_string(last) + "\n\n");
}

// The installed handler ends the process with status 255 after the whole
// report; the child tells the serial of its failing request first.
TEST(XError, HandlerReportsAndExitsWith255) {
  ScopedXvfb x;
  ASSERT_TRUE(x.ok);
  ChildResult r = run_in_child([&] {
    progname = "engine";
    Display *dpy = XOpenDisplay(x.display());
    if (!dpy)
      _exit(3);
    Window gone = vanished_window(dpy);
    XSetErrorHandler(host_x_error_handler);
    fprintf(stderr, "%lu %lu\n", static_cast<unsigned long>(gone),
            NextRequest(dpy));
    XMapWindow(dpy, gone);
    XSync(dpy, False);
    _exit(4); // not reached: the handler exits
  });
  ASSERT_EQ(r.status, 255) << r.err;
  unsigned long gone = 0, serial = 0;
  size_t eol = r.err.find('\n');
  ASSERT_NE(eol, std::string::npos);
  ASSERT_EQ(sscanf(r.err.c_str(), "%lu %lu", &gone, &serial), 2);
  // XSync's GetInputFocus follows the map: the last request sent.
  EXPECT_EQ(r.err.substr(eol + 1),
            "\nX error in engine:\n"
            "engine:   Failed request: BadWindow (invalid Window parameter)\n"
            "engine:   Major opcode:   8 (X_MapWindow)\n"
            "engine:   Resource id:    " + hex_id(gone) + "\n"
            "engine:   Serial number:  " + std::to_string(serial) + " / " +
                std::to_string(serial + 1) + "\n\n");
}

// The whole program's report: a window given by id is destroyed while the
// program draws on it, and its next request on the window fails.
TEST(XErrorProgram, VanishedWindowEndsWith255AndTheFullReport) {
  ScopedXvfb x;
  ASSERT_TRUE(x.ok);
  ScopedDisplay d(x.display());
  ASSERT_NE(d.dpy, nullptr);
  Window target = XCreateSimpleWindow(d.dpy, DefaultRootWindow(d.dpy), 0, 0,
                                      320, 200, 0, 0, 0);
  XMapWindow(d.dpy, target);
  XSync(d.dpy, False);
  RunningProgram program;
  ASSERT_TRUE(start_program(
      &program, program_on(x.display(), {"-window-id", hex_id(target)})));
  ASSERT_TRUE(wait_for_drawing(d.dpy, target));
  XDestroyWindow(d.dpy, target);
  XSync(d.dpy, False);
  RunResult r = wait_program(&program, 60);
  ASSERT_EQ(r.status, 255) << r.err;
  std::string err = without_mesa_noise(r.err);
  size_t at = err.find("\nX error in engine:\n");
  ASSERT_NE(at, std::string::npos) << err;
  std::string report = err.substr(at);
  EXPECT_NE(report.find("\nengine:   Failed request: BadWindow (invalid Window "
                        "parameter)\nengine:   Major opcode:   "),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\nengine:   Resource id:    " + hex_id(target) + "\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.substr(report.size() - 2), "\n\n");
}

} // namespace
