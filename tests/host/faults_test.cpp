// Faults from outside, with the built program running on a private server:
// the server going away, and the window it draws in destroyed by another
// client. Either must end the program at once with its message and status;
// a hang or a loop drawing into nothing shows as a run past the bound.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/host_window_probe.h"
#include "tests/support/run_program.h"
#include "tests/support/xvfb.h"

namespace {

// Far more than the program needs to notice either fault: it looks at its
// connection at least every 33 ms, even in the longest pause.
constexpr double END_BOUND_SECONDS = 10;

// Ends the server with the signal and reaps it, as the guard would.
void end_server(XvfbServer *server, int sig) {
  kill(server->pid, sig);
  int status;
  waitpid(server->pid, &status, 0);
  server->pid = -1;
}


} // namespace

TEST(HostFaults, ServerGoingAwayEndsWithMessageAndStatusOne) {
  struct Case {
    const char *what;
    std::vector<std::string> args;
    int signal;
  };
  const Case cases[] = {
      {"default pace, server terminated", {}, SIGTERM},
      {"drawing flat out with text, server killed",
       {"-delay", "0", "-fps", "-titles"}, SIGKILL},
      {"inside a ten-second pause", {"-delay", "10000000"}, SIGKILL},
      {"on the root window", {"-root", "-delay", "0"}, SIGTERM},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A black root, so that the first frame drawn on it shows.
    ScopedXvfb x("", "-br");
    ASSERT_TRUE(x.ok);
    RunningProgram program;
    {
      ScopedDisplay d(x.display());
      ASSERT_NE(d.dpy, nullptr);
      ASSERT_TRUE(start_program(&program, program_on(x.display(), c.args)));
      bool on_root = !c.args.empty() && c.args[0] == "-root";
      Window drawn_on = DefaultRootWindow(d.dpy);
      if (on_root) {
        ASSERT_TRUE(wait_for_event_mask(d.dpy, drawn_on, StructureNotifyMask));
      } else {
        auto wins = wait_for_windows_of_pid(d.dpy, program.pid, 1);
        ASSERT_EQ(wins.size(), 1u);
        drawn_on = wins[0];
      }
      // A frame on the screen: the program is inside its frame loop.
      ASSERT_TRUE(wait_for_drawing(d.dpy, drawn_on));
      // Our own connection goes before the server does.
    }
    end_server(&x.server, c.signal);

    RunResult r = wait_program(&program, END_BOUND_SECONDS);
    EXPECT_FALSE(r.timed_out) << "still running after the server went";
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(without_mesa_noise(r.err),
              "engine: lost the connection to the X server\n");
  }
}

TEST(HostFaults, OutputWindowDestroyedEndsThroughTheErrorReport) {
  struct Case {
    const char *what;
    std::vector<std::string> args;
    bool by_env;          // named in NOCTURNE_WINDOW with -root
    bool destroy_parent;  // the window goes with its parent
  };
  const Case cases[] = {
      {"-window-id, default pace", {}, false, false},
      {"-window-id, drawing flat out", {"-delay", "0"}, false, false},
      {"-window-id, inside a ten-second pause", {"-delay", "10000000"}, false,
       false},
      {"-window-id, its parent destroyed", {"-delay", "0"}, false, true},
      {"NOCTURNE_WINDOW with -root", {"-root"}, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScopedXvfb x;
    ASSERT_TRUE(x.ok);
    ScopedDisplay d(x.display());
    ASSERT_NE(d.dpy, nullptr);
    Window root = DefaultRootWindow(d.dpy);
    Window parent =
        c.destroy_parent
            ? XCreateSimpleWindow(d.dpy, root, 0, 0, 700, 500, 0, 0, 0)
            : root;
    Window target = XCreateSimpleWindow(d.dpy, parent, 10, 10, 640, 480, 0,
                                        0, 0);
    XMapWindow(d.dpy, target);
    if (parent != root)
      XMapWindow(d.dpy, parent);
    XSync(d.dpy, False);

    RunOptions o = program_on(x.display(), c.args);
    if (c.by_env)
      o.env.push_back("NOCTURNE_WINDOW=" + hex_id(target));
    else
      o.args.insert(o.args.begin(), {"-window-id", hex_id(target)});
    RunningProgram program;
    ASSERT_TRUE(start_program(&program, o));
    // The program selects keys too on a window given by id, not on a root.
    long mask = c.by_env ? StructureNotifyMask
                         : KeyPressMask | StructureNotifyMask;
    ASSERT_TRUE(wait_for_event_mask(d.dpy, target, mask));
    ASSERT_TRUE(wait_for_drawing(d.dpy, target));
    XDestroyWindow(d.dpy, c.destroy_parent ? parent : target);
    XSync(d.dpy, False);

    RunResult r = wait_program(&program, END_BOUND_SECONDS);
    EXPECT_FALSE(r.timed_out) << "still running without its window";
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 255);
    std::string err = without_mesa_noise(r.err);
    EXPECT_EQ(err.rfind("\nX error in engine:\n", 0), 0u) << err;
    EXPECT_NE(err.find("engine:   Failed request: BadWindow"),
              std::string::npos) << err;
    EXPECT_NE(err.find("engine:   Resource id:    " + hex_id(target) + "\n"),
              std::string::npos) << err;
  }
}
