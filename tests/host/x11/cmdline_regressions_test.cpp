// Command lines that once ended the program badly, found by the
// whole-program fuzzer (tools/progfuzz/), each kept by name. Every case
// runs the built program on a private server until it shows itself, lets
// it draw, quits it as a user or the blanking daemon would, and asks for
// an orderly end: no signal, no X error, the status the case expects.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/host_window_probe.h"
#include "tests/support/run_program.h"
#include "tests/support/xvfb.h"

namespace {

enum Expect {
  RUNS,    // shows itself, draws, and quits with status 0
  REFUSES, // ends at once with status 1 and a message
  EITHER,  // quits with 0, or ends with status 1 and a message
};

struct Regression {
  const char *name;
  std::vector<std::string> args;
  std::vector<std::string> env; // NOCTURNE_WINDOW=... when it is set
  Expect expect;
};

const Regression REGRESSIONS[] = {
    // The toolkit read the shell's depth and visual from the database,
    // and a window at odds with its colormap is a BadMatch.
    {"toolkit depth resource", {"-xrm", "*depth: 7"}, {}, RUNS},
    {"toolkit visual resource", {"-xrm", "*visual: DirectColor"}, {}, RUNS},
    {"toolkit depth resource, pair", {"-pair", "-xrm", "*depth: 1"}, {}, RUNS},
    // A 0 in NOCTURNE_WINDOW was taken for a window: BadWindow on the
    // pair's colormap, or on the root's attributes.
    {"NOCTURNE_WINDOW 0 with a pair", {"-pair"}, {"NOCTURNE_WINDOW=0"}, RUNS},
    {"NOCTURNE_WINDOW 0x0 with -root", {"-root"}, {"NOCTURNE_WINDOW= 0x0 "},
     RUNS},
};

// Faults of fonts and window sizes, found by the fuzzer too.
const Regression FONT_AND_SIZE_REGRESSIONS[] = {
    // The meter's font list opened nothing, and the program aborted.
    {"meter font without a size", {"-fps", "-xrm", "*fpsFont: sans"}, {}, RUNS},
    {"meter font list of stars", {"-fps", "-xrm", "*fpsFont: ***"}, {}, RUNS},
    // X cannot draw glyphs that large: BadLength.
    {"title font too large for X", {"-titles", "-xrm", "*titleFont: sans 10000"},
     {}, RUNS},
    // Beyond the GL driver's limits: a crash in the driver, or a live
    // server reported as lost.
    {"window beyond the driver's viewport", {"-geometry", "32767x32767"}, {},
     EITHER},
    {"window beyond the driver's drawable", {"-geometry", "24200x24200"}, {},
     EITHER},
};

// How to tell the program to stop once it shows itself: q to a window of
// its own (or one that it reads keys on), a close request where it only
// watches structure.
struct Target {
  Window window = None;
  bool keys = false;
};

int ignore_errors(Display *, XErrorEvent *) { return 0; }

Target shown(Display *dpy, pid_t pid) {
  auto own = windows_of_pid(dpy, pid);
  if (!own.empty())
    return {own[0], true};
  Window root = DefaultRootWindow(dpy);
  long mask = all_event_masks(dpy, root);
  if (mask & KeyPressMask)
    return {root, true};
  if (mask & StructureNotifyMask)
    return {root, false};
  return {};
}

RunResult run_case(const char *display, Display *dpy, const Regression &c,
                   bool *showed) {
  RunOptions o = program_on(display, c.args, c.env);
  RunningProgram p;
  if (!start_program(&p, o))
    return {};
  Target t;
  bool exited = false;
  // Bounded generously: a loaded machine may take long to start it.
  poll_until(60, [&] {
    siginfo_t info = {};
    if (waitid(P_PID, static_cast<id_t>(p.pid), &info,
               WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == p.pid) {
      exited = true;
      return true;
    }
    t = shown(dpy, p.pid);
    return t.window != None;
  });
  *showed = t.window != None;
  if (!exited && t.window != None) {
    // A few frames first, so that drawing is part of the case.
    usleep(500000);
    // It may be gone by now; that is for the checks to judge, not an
    // error of ours.
    XSync(dpy, False);
    XErrorHandler previous = XSetErrorHandler(ignore_errors);
    if (t.keys)
      send_key(dpy, t.window, XK_q);
    else
      send_client_message(
          dpy, t.window, StructureNotifyMask, t.window,
          XInternAtom(dpy, "WM_PROTOCOLS", False),
          static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False)));
    XSync(dpy, False);
    XSetErrorHandler(previous);
  }
  return wait_program(&p, 60);
}

void expect_orderly_ends(const Regression *cases, size_t count) {
  ScopedXvfb x;
  ASSERT_TRUE(x.ok);
  ScopedDisplay d(x.display());
  ASSERT_NE(d.dpy, nullptr);
  for (size_t i = 0; i < count; i++) {
    const Regression &c = cases[i];
    SCOPED_TRACE(c.name);
    bool showed = false;
    RunResult r = run_case(x.display(), d.dpy, c, &showed);
    std::string err = without_mesa_noise(r.err);
    EXPECT_EQ(r.signal, 0) << err;
    EXPECT_FALSE(r.timed_out) << err;
    EXPECT_EQ(err.find("X error"), std::string::npos) << err;
    EXPECT_EQ(err.find("lost the connection"), std::string::npos) << err;
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    if (c.expect == RUNS) {
      EXPECT_TRUE(showed) << err;
      EXPECT_EQ(r.status, 0) << err;
    } else if (c.expect == REFUSES || r.status != 0) {
      EXPECT_EQ(r.status, 1) << err;
      EXPECT_FALSE(err.empty());
    }
  }
}

} // namespace

TEST(CmdlineRegressions, WindowsAndResourcesEndInOrder) {
  expect_orderly_ends(REGRESSIONS, std::size(REGRESSIONS));
}

TEST(CmdlineRegressions, FontsAndWindowSizesEndInOrder) {
  expect_orderly_ends(FONT_AND_SIZE_REGRESSIONS,
                      std::size(FONT_AND_SIZE_REGRESSIONS));
}
