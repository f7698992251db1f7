// The frame loop of the built program, seen from outside: quit keys, the
// window manager's messages, the ping reply, the bell, and input handled
// within a long pause. Each test runs the program on a server of its own.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <string>

#include "tests/support/host_window_probe.h"
#include "tests/support/run_program.h"
#include "tests/support/xvfb.h"

namespace {

Atom atom(Display *dpy, const char *name) {
  return XInternAtom(dpy, name, False);
}

// The program in a window of its own on a fresh server.
struct OwnWindowRun {
  ScopedXvfb x;
  ScopedDisplay d;
  RunningProgram program;
  Window window = None;

  explicit OwnWindowRun(std::vector<std::string> args = {},
                        std::vector<std::string> env = {})
      : x(), d(x.ok ? x.display() : nullptr) {
    if (!d.dpy || !start_program(&program, program_on(x.display(),
                                                      std::move(args),
                                                      std::move(env))))
      return;
    auto wins = wait_for_windows_of_pid(d.dpy, program.pid, 1);
    if (!wins.empty())
      window = wins[0];
  }
  ~OwnWindowRun() {
    if (program.pid > 0)
      stop_program(&program, SIGKILL, 5);
  }
  bool ok() const { return window != None; }
  RunResult wait() { return wait_program(&program, 60); }
};

} // namespace

TEST(HostLoopProgram, QuitKeysEndWithStatusZero) {
  struct Case {
    const char *name;
    KeySym keysym;
    unsigned state;
  } cases[] = {
      {"q", XK_q, 0},
      {"Q", XK_q, ShiftMask},
      {"Escape", XK_Escape, 0},
      {"Control-C", XK_c, ControlMask},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OwnWindowRun run;
    ASSERT_TRUE(run.ok());
    send_key(run.d.dpy, run.window, c.keysym, c.state);
    RunResult r = run.wait();
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(without_mesa_noise(r.err), "") << r.err;
  }
}

// Real input through the server, as a user's keyboard would give it.
TEST(HostLoopProgram, EscapeTypedThroughXTestQuits) {
  OwnWindowRun run;
  ASSERT_TRUE(run.ok());
  Display *dpy = run.d.dpy;
  int event_base, error_base, major, minor;
  ASSERT_TRUE(XTestQueryExtension(dpy, &event_base, &error_base, &major,
                                  &minor));
  // Focus follows the pointer on a bare server.
  XWarpPointer(dpy, None, run.window, 0, 0, 0, 0, 20, 20);
  XSync(dpy, False);
  KeyCode esc = XKeysymToKeycode(dpy, XK_Escape);
  XTestFakeKeyEvent(dpy, esc, True, CurrentTime);
  XTestFakeKeyEvent(dpy, esc, False, CurrentTime);
  XSync(dpy, False);
  RunResult r = run.wait();
  EXPECT_EQ(r.status, 0) << r.err;
}

// _NET_WM_PING goes back to the root, to those who listen there for
// property changes, with the message otherwise unchanged.
TEST(HostLoopProgram, PingIsAnsweredAtTheRoot) {
  for (bool vroot : {false, true}) {
    SCOPED_TRACE(vroot ? "virtual root named in the environment" : "root");
    ScopedXvfb x;
    ASSERT_TRUE(x.ok);
    ScopedDisplay watcher(x.display());
    ScopedDisplay d(x.display());
    ASSERT_TRUE(watcher.dpy && d.dpy);
    Window answer_at = DefaultRootWindow(watcher.dpy);
    std::vector<std::string> env;
    if (vroot) {
      answer_at = XCreateSimpleWindow(watcher.dpy, answer_at, 0, 0, 1280,
                                      1024, 0, 0, 0);
      char buf[64];
      snprintf(buf, sizeof buf, "NOCTURNE_WINDOW=0x%lx", answer_at);
      env.push_back(buf);
    }
    XSelectInput(watcher.dpy, answer_at, PropertyChangeMask);
    XSync(watcher.dpy, False);

    RunningProgram program;
    ASSERT_TRUE(start_program(&program, program_on(x.display(), {}, env)));
    auto wins = wait_for_windows_of_pid(d.dpy, program.pid, 1);
    ASSERT_EQ(wins.size(), 1u);
    Atom ping = atom(d.dpy, "_NET_WM_PING");
    send_client_message(d.dpy, wins[0], NoEventMask, wins[0],
                        atom(d.dpy, "WM_PROTOCOLS"), static_cast<long>(ping),
                        4242, static_cast<long>(wins[0]));

    bool answered = poll_until(20, [&] {
      while (XPending(watcher.dpy)) {
        XEvent e;
        XNextEvent(watcher.dpy, &e);
        if (e.type == ClientMessage &&
            static_cast<Atom>(e.xclient.data.l[0]) == ping) {
          EXPECT_EQ(e.xclient.window, answer_at);
          EXPECT_TRUE(e.xclient.send_event);
          EXPECT_EQ(e.xclient.message_type, atom(watcher.dpy, "WM_PROTOCOLS"));
          EXPECT_EQ(e.xclient.data.l[1], 4242);
          EXPECT_EQ(static_cast<Window>(e.xclient.data.l[2]), wins[0]);
          return true;
        }
      }
      return false;
    });
    EXPECT_TRUE(answered);
    send_key(d.dpy, wins[0], XK_q);
    RunResult r = wait_program(&program, 20);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("WM_PONG failed"), std::string::npos) << r.err;
  }
}

// Client messages the program does not know are reported and ignored, even
// when their words name no atom at all.
TEST(HostLoopProgram, UnknownClientMessagesAreReportedAndIgnored) {
  OwnWindowRun run;
  ASSERT_TRUE(run.ok());
  Display *dpy = run.d.dpy;
  Atom protocols = atom(dpy, "WM_PROTOCOLS");
  send_client_message(dpy, run.window, NoEventMask, run.window,
                      atom(dpy, "NOCTURNE_TEST_STRANGER"), 1);
  send_client_message(dpy, run.window, NoEventMask, run.window, protocols,
                      static_cast<long>(atom(dpy, "NOCTURNE_TEST_PROTOCOL")));
  send_client_message(dpy, run.window, NoEventMask, run.window, protocols,
                      0x1ffffff0);
  send_client_message(dpy, run.window, NoEventMask, run.window, 0x1ffffff1, 0);
  send_key(dpy, run.window, XK_q);
  RunResult r = run.wait();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(without_mesa_noise(r.err),
            "engine: unknown ClientMessage NOCTURNE_TEST_STRANGER received!\n"
            "engine: unknown ClientMessage "
            "WM_PROTOCOLS[NOCTURNE_TEST_PROTOCOL] received!\n"
            "engine: unknown ClientMessage WM_PROTOCOLS[(null)] received!\n"
            "engine: unknown ClientMessage (null) received!\n");
}

// Keys and buttons nobody wants ring the bell; modifier keys alone do not.
TEST(HostLoopProgram, BellForUnwantedKeysAndButtonsNotModifiers) {
  OwnWindowRun run;
  ASSERT_TRUE(run.ok());
  ScopedDisplay listener(run.x.display());
  BellCounter bells(listener.dpy);
  ASSERT_TRUE(bells.ok());
  Display *dpy = run.d.dpy;

  // Events are handled in order: a modifier's bell would come before the
  // one that "a" rings.
  send_key(dpy, run.window, XK_Shift_L);
  send_key(dpy, run.window, XK_Control_R);
  send_key(dpy, run.window, XK_Alt_L);
  send_key(dpy, run.window, XK_a);
  EXPECT_EQ(bells.wait_for(1), 1);
  EXPECT_EQ(bells.collect(0.3), 1);

  send_button(dpy, run.window, 3);
  EXPECT_EQ(bells.wait_for(2), 2);
  EXPECT_EQ(bells.collect(0.3), 2);

  send_key(dpy, run.window, XK_q);
  RunResult r = run.wait();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(bells.collect(0.2), 2);
}

// Each mouse button as the engine mode and the host treat it: button 1 is
// taken by the mode and does nothing, the wheel (4 to 7) turns the
// trackball, and every other press rings the bell. One run per button, so
// that each bell is the button's: all of them are in by the time the
// program has quit and the listener has synced.
TEST(HostLoopProgram, MouseButtonsAndTheBell) {
  struct {
    unsigned button;
    int bells;
  } cases[] = {{1, 0}, {2, 1}, {3, 1}, {4, 0}, {5, 0},
               {6, 0}, {7, 0}, {8, 1}, {9, 1}};
  for (auto &c : cases) {
    SCOPED_TRACE("button " + std::to_string(c.button));
    OwnWindowRun run;
    ASSERT_TRUE(run.ok());
    ScopedDisplay listener(run.x.display());
    BellCounter bells(listener.dpy);
    ASSERT_TRUE(bells.ok());
    // Before its first frame the mode is not there to take button 1.
    ASSERT_TRUE(wait_for_drawing(run.d.dpy, run.window));
    send_button(run.d.dpy, run.window, c.button);
    send_key(run.d.dpy, run.window, XK_q);
    RunResult r = run.wait();
    EXPECT_EQ(r.status, 0) << r.err;
    XSync(listener.dpy, False);
    EXPECT_EQ(bells.collect(0), c.bells);
  }
}

// A pause far longer than the test's patience: input is still handled
// within it, because the pause is slept in short slices.
TEST(HostLoopProgram, InputIsHandledDuringALongPause) {
  // The longest pause there is; the test waits at most 60 s of it.
  OwnWindowRun run({"-delay", "100000000"});
  ASSERT_TRUE(run.ok());
  ScopedDisplay listener(run.x.display());
  BellCounter bells(listener.dpy);
  ASSERT_TRUE(bells.ok());
  // The first bell may come from the input phase before the first frame;
  // the second certainly comes from within the pause, which begins once
  // the first frame is on the screen.
  send_key(run.d.dpy, run.window, XK_a);
  ASSERT_EQ(bells.wait_for(1), 1);
  ASSERT_TRUE(wait_for_drawing(run.d.dpy, run.window));
  EXPECT_EQ(bells.collect(0), 1);
  send_key(run.d.dpy, run.window, XK_a);
  EXPECT_EQ(bells.wait_for(2, 60), 2) << "input waited for the end of the pause";
  send_key(run.d.dpy, run.window, XK_q);
  RunResult r = run.wait();
  EXPECT_EQ(r.status, 0) << r.err;
}

// The program stops when the window manager closes any of its windows,
// including the pair.
TEST(HostLoopProgram, DeleteWindowOnThePairQuits) {
  OwnWindowRun run({"-pair"});
  ASSERT_TRUE(run.ok());
  auto wins = wait_for_windows_of_pid(run.d.dpy, run.program.pid, 2);
  ASSERT_EQ(wins.size(), 2u);
  Display *dpy = run.d.dpy;
  // The main window is in the corner; the pair is placed away from it.
  WindowBox first = window_box(dpy, wins[0]);
  Window pair = first.x != 0 || first.y != 0 ? wins[0] : wins[1];
  send_client_message(dpy, pair, NoEventMask, pair, atom(dpy, "WM_PROTOCOLS"),
                      static_cast<long>(atom(dpy, "WM_DELETE_WINDOW")));
  RunResult r = run.wait();
  EXPECT_EQ(r.status, 0) << r.err;
}
