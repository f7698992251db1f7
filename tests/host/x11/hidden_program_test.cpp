// The built program under a real window manager (openbox) on Xvfb: while
// nobody can see its windows it puts no frames on them and takes next to
// no processor time, and it comes back when they show again. Frames are
// counted per window by the preloaded swap counter. A moment is fixed in
// the program's stream of events with a _NET_WM_PING: once its answer is
// back, the program has seen every event the server sent it before.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/host_window_probe.h"
#include "tests/support/run_program.h"
#include "tests/support/swap_count.h"
#include "tests/support/xvfb.h"

namespace {

// The time a hidden program is watched, and the processor time it may take
// meanwhile: a paused program takes about none, a drawing one most of a
// core (at least a few tenths of a second even on a loaded machine).
constexpr double HIDDEN_WATCH_SECONDS = 3;
constexpr double HIDDEN_CPU_LIMIT_SECONDS = 0.15;

Atom atom(Display *dpy, const char *name) {
  return XInternAtom(dpy, name, False);
}

// User and system time of a process, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)),
                   std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos)
    return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  // state, ppid, pgrp, session, tty, tpgid, flags, minflt, cminflt, majflt,
  // cmajflt, then utime and stime.
  for (int i = 0; i < 11; i++)
    fields >> skip;
  double utime = 0, stime = 0;
  fields >> utime >> stime;
  return (utime + stime) / sysconf(_SC_CLK_TCK);
}

// Every window anywhere in the tree whose _NET_WM_PID is pid: under a
// window manager they sit inside its frames, and hidden ones are unmapped.
void collect_windows_below(Display *dpy, Window w, pid_t pid,
                           std::vector<Window> *out) {
  auto pids = long_property(dpy, w, "_NET_WM_PID", XA_CARDINAL);
  if (!pids.empty() && pids[0] == static_cast<unsigned long>(pid))
    out->push_back(w);
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(dpy, w, &root, &parent, &children, &n))
    return;
  for (unsigned int i = 0; i < n; i++)
    collect_windows_below(dpy, children[i], pid, out);
  if (children)
    XFree(children);
}

int ignore_errors(Display *, XErrorEvent *) { return 0; }

// The program's windows under w. The window manager makes and destroys
// frames while we walk, so a window that vanishes on the way is skipped.
void collect_windows(Display *dpy, Window w, pid_t pid,
                     std::vector<Window> *out) {
  XSync(dpy, False);
  XErrorHandler old = XSetErrorHandler(ignore_errors);
  collect_windows_below(dpy, w, pid, out);
  XSync(dpy, False);
  XSetErrorHandler(old);
}

int map_state(Display *dpy, Window w) {
  XWindowAttributes xwa;
  if (!XGetWindowAttributes(dpy, w, &xwa))
    return -1;
  return xwa.map_state;
}

// A full-screen-or-smaller window that no window manager moves.
Window make_cover(Display *dpy, int x, int y, unsigned width,
                  unsigned height) {
  XSetWindowAttributes a = {};
  a.override_redirect = True;
  a.background_pixel = BlackPixel(dpy, DefaultScreen(dpy));
  Window w = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, width, height,
                           0, CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect | CWBackPixel, &a);
  XMapRaised(dpy, w);
  XSync(dpy, False);
  return w;
}

bool wm_state_is(Display *dpy, Window w, unsigned long state) {
  auto v = long_property(dpy, w, "WM_STATE", atom(dpy, "WM_STATE"));
  return !v.empty() && v[0] == state;
}

// A server, optionally with openbox and a compositor, and the program
// counting its frames.
struct HiddenRun {
  ScopedXvfb x;
  ScopedDisplay d;
  SwapCounter counter;
  RunningProgram wm, compositor, program;
  std::vector<Window> windows;
  long next_token = 1;

  explicit HiddenRun(const std::string &screen = "1280x720x24")
      : x(screen), d(x.ok ? x.display() : nullptr) {
    if (d.dpy)
      XSelectInput(d.dpy, DefaultRootWindow(d.dpy), PropertyChangeMask);
  }
  ~HiddenRun() {
    for (RunningProgram *p : {&program, &compositor, &wm})
      if (p->pid > 0)
        stop_program(p, SIGKILL, 5);
  }

  RunOptions helper(const char *path, std::vector<std::string> args) {
    RunOptions o = program_on(x.display(), std::move(args));
    o.program = path;
    return o;
  }

  // openbox, once it manages windows. It claims the screen some time
  // before its event loop runs, and a window mapped in between is never
  // managed and stays unmapped (longer on a loaded or new machine), so a
  // window of the test's own must have been mapped by it first: a new one
  // each try, since a lost one stays lost.
  bool start_wm() {
    if (!start_program(&wm, helper("/usr/bin/openbox", {})))
      return false;
    return poll_until(60, [&] {
      Window probe = XCreateSimpleWindow(d.dpy, DefaultRootWindow(d.dpy), 0,
                                         0, 64, 64, 0, 0, 0);
      XMapWindow(d.dpy, probe);
      XSync(d.dpy, False);
      bool managed = poll_until(1, [&] {
        return wm_state_is(d.dpy, probe, NormalState);
      });
      XDestroyWindow(d.dpy, probe);
      XSync(d.dpy, False);
      return managed;
    });
  }

  // xcompmgr, once it owns the screen's compositing selection.
  bool start_compositor() {
    if (!start_program(&compositor, helper("/usr/bin/xcompmgr", {})))
      return false;
    Atom cm = atom(d.dpy, "_NET_WM_CM_S0");
    return poll_until(60, [&] { return XGetSelectionOwner(d.dpy, cm) != None; });
  }

  // The program, once it has drawn on `count` windows of its own.
  bool start(std::vector<std::string> args, size_t count = 1,
             std::vector<std::string> env = {}) {
    if (!counter.ok())
      return false;
    for (auto &e : counter.env())
      env.push_back(e);
    if (!start_program(&program, program_on(x.display(), std::move(args),
                                            std::move(env))))
      return false;
    if (count == 0)
      return true;
    return poll_until(60, [&] {
      windows.clear();
      collect_windows(d.dpy, DefaultRootWindow(d.dpy), program.pid, &windows);
      if (windows.size() < count)
        return false;
      for (Window w : windows)
        if (counter.swaps(w) == 0)
          return false;
      return true;
    });
  }

  // What the test sees of the program's windows, for a failure message.
  std::string describe() {
    std::vector<Window> found;
    collect_windows(d.dpy, DefaultRootWindow(d.dpy), program.pid, &found);
    std::string text = std::to_string(found.size()) + " windows:";
    for (Window w : found) {
      WindowBox box = window_box(d.dpy, w);
      char buf[160];
      snprintf(buf, sizeof buf, " 0x%lx map %d at %d,%d %ux%u swaps %llu;", w,
               map_state(d.dpy, w), box.x, box.y, box.width, box.height,
               static_cast<unsigned long long>(counter.swaps(w)));
      text += buf;
    }
    return text + " all swaps " + std::to_string(counter.total());
  }

  bool xdotool(std::vector<std::string> args) {
    RunResult r = run_program(helper("/usr/bin/xdotool", std::move(args)));
    return r.status == 0;
  }

  // Minimised as a user does it, once the window manager has done it.
  bool minimise(Window w) {
    return xdotool({"windowminimize", std::to_string(w)}) &&
           poll_until(60, [&] { return wm_state_is(d.dpy, w, IconicState); });
  }

  // Sends a ping about `window` through `target` with the event mask given
  // (0: to the window's creator) and waits for the answer at the root.
  // Repeated, since a window not yet watched by the program drops it.
  bool round_trip(Window window, Window target, long mask = 0) {
    Display *dpy = d.dpy;
    Atom protocols = atom(dpy, "WM_PROTOCOLS");
    Atom ping = atom(dpy, "_NET_WM_PING");
    long first = next_token;
    return poll_until(60, [&] {
      send_client_message(dpy, target, mask, window, protocols,
                          static_cast<long>(ping), next_token++,
                          static_cast<long>(window));
      return poll_until(0.5, [&] {
        XEvent e;
        while (XCheckTypedEvent(dpy, ClientMessage, &e))
          if (e.xclient.message_type == protocols &&
              e.xclient.data.l[0] == static_cast<long>(ping) &&
              e.xclient.data.l[1] >= first)
            return true;
        return false;
      });
    });
  }
  bool round_trip(Window window) { return round_trip(window, window); }

  // Waits for n more frames on the window (0: on all of them).
  bool frames_flow(Window window, uint64_t n = 5) {
    uint64_t start = window ? counter.swaps(window) : counter.total();
    return poll_until(60, [&] {
      return (window ? counter.swaps(window) : counter.total()) >= start + n;
    });
  }
};

// How the program fared while hidden: the frames it put on the window and
// the processor time it took over the watch.
struct HiddenSpell {
  uint64_t frames;
  double cpu;
};

// From a moment at which the program has seen what hid the window.
HiddenSpell watch_hidden(HiddenRun &run, Window window) {
  uint64_t before = window ? run.counter.swaps(window) : run.counter.total();
  double cpu0 = cpu_seconds(run.program.pid);
  usleep(static_cast<useconds_t>(HIDDEN_WATCH_SECONDS * 1e6));
  uint64_t after = window ? run.counter.swaps(window) : run.counter.total();
  return {after - before, cpu_seconds(run.program.pid) - cpu0};
}

} // namespace

TEST(HostHiddenProgram, MinimisedUnmappedOrCoveredStopsAndComesBack) {
  struct Case {
    const char *name;
    bool (*hide)(HiddenRun &, Window, Window *cover);
    bool (*show)(HiddenRun &, Window, Window cover);
  } cases[] = {
      {"minimised",
       [](HiddenRun &r, Window w, Window *) { return r.minimise(w); },
       [](HiddenRun &r, Window w, Window) {
         return r.xdotool({"windowactivate", std::to_string(w)}) &&
                poll_until(60, [&] {
                  return map_state(r.d.dpy, w) == IsViewable;
                });
       }},
      {"unmapped",
       [](HiddenRun &r, Window w, Window *) {
         return r.xdotool({"windowunmap", std::to_string(w)}) &&
                poll_until(60, [&] {
                  return map_state(r.d.dpy, w) == IsUnmapped;
                });
       },
       [](HiddenRun &r, Window w, Window) {
         return r.xdotool({"windowmap", std::to_string(w)}) &&
                poll_until(60, [&] {
                  return map_state(r.d.dpy, w) == IsViewable;
                });
       }},
      {"covered by another window",
       [](HiddenRun &r, Window, Window *cover) {
         *cover = make_cover(r.d.dpy, 0, 0, 1280, 720);
         return true;
       },
       [](HiddenRun &r, Window, Window cover) {
         XDestroyWindow(r.d.dpy, cover);
         XSync(r.d.dpy, False);
         return true;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HiddenRun run;
    ASSERT_TRUE(run.d.dpy);
    ASSERT_TRUE(run.start_wm());
    ASSERT_TRUE(run.start({"-engine", "Jaguar XKE"}));
    Window w = run.windows[0];
    ASSERT_TRUE(run.frames_flow(w));

    // Visible, the program draws all the time.
    HiddenSpell seen = watch_hidden(run, w);
    EXPECT_GT(seen.frames, 0u);

    Window cover = None;
    ASSERT_TRUE(c.hide(run, w, &cover));
    ASSERT_TRUE(run.round_trip(w));
    HiddenSpell hidden = watch_hidden(run, w);
    EXPECT_EQ(hidden.frames, 0u);
    EXPECT_LT(hidden.cpu, HIDDEN_CPU_LIMIT_SECONDS)
        << "visible it took " << seen.cpu << " s";
    // Still handling events while paused.
    EXPECT_TRUE(run.round_trip(w));

    ASSERT_TRUE(c.show(run, w, cover));
    EXPECT_TRUE(run.frames_flow(w));
  }
}

// Paused, the program still answers the window manager and the keyboard: a
// resize is taken, an engine switch waits for the window to show, and the
// quit keys and a close end it in order.
TEST(HostHiddenProgram, InputsAreHandledWhileHidden) {
  struct Case {
    const char *name;
    bool close_by_wm; // else the q key
  } cases[] = {{"close from the window manager", true}, {"q key", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HiddenRun run;
    ASSERT_TRUE(run.d.dpy);
    ASSERT_TRUE(run.start_wm());
    ASSERT_TRUE(run.start({"-geometry", "640x480"}));
    Display *dpy = run.d.dpy;
    Window w = run.windows[0];
    ASSERT_TRUE(run.minimise(w));
    ASSERT_TRUE(run.round_trip(w));
    uint64_t frames = run.counter.swaps(w);

    XResizeWindow(dpy, w, 500, 400);
    send_key(dpy, w, XK_space);
    ASSERT_TRUE(run.round_trip(w));
    EXPECT_EQ(run.counter.swaps(w), frames);

    ASSERT_TRUE(run.xdotool({"windowactivate", std::to_string(w)}));
    ASSERT_TRUE(run.frames_flow(w));
    WindowBox box = window_box(dpy, w);
    EXPECT_EQ(box.width, 500u);
    EXPECT_EQ(box.height, 400u);

    ASSERT_TRUE(run.minimise(w));
    ASSERT_TRUE(run.round_trip(w));
    if (c.close_by_wm)
      send_client_message(dpy, w, 0, w, atom(dpy, "WM_PROTOCOLS"),
                          static_cast<long>(atom(dpy, "WM_DELETE_WINDOW")));
    else
      send_key(dpy, w, XK_q);
    RunResult r = wait_program(&run.program, 60);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(without_mesa_noise(r.err), "") << r.err;
  }
}

// Each window of a pair counts on its own: the covered one stops, the
// other goes on at the same pace.
TEST(HostHiddenProgram, PairWindowCoveredStopsAloneAndComesBack) {
  HiddenRun run("1280x1024x24");
  ASSERT_TRUE(run.d.dpy);
  ASSERT_TRUE(run.start_wm());
  ASSERT_TRUE(run.start({"-pair", "-geometry", "400x300"}, 2))
      << run.describe();
  Display *dpy = run.d.dpy;
  // The main window is drawn first, and counted first.
  Window a = run.counter.first_window();
  ASSERT_TRUE(a == run.windows[0] || a == run.windows[1]);
  Window b = a == run.windows[0] ? run.windows[1] : run.windows[0];
  WindowBox box = window_box(dpy, a);
  WindowBox other = window_box(dpy, b);
  // Covering one must leave some of the other in sight.
  ASSERT_FALSE(other.x >= box.x - 20 && other.y >= box.y - 40 &&
               other.x + int(other.width) <= box.x + int(box.width) + 20 &&
               other.y + int(other.height) <= box.y + int(box.height) + 20);
  Window cover =
      make_cover(dpy, box.x - 20, box.y - 40, box.width + 40, box.height + 60);
  ASSERT_TRUE(run.round_trip(a));
  uint64_t covered = run.counter.swaps(a);
  EXPECT_TRUE(run.frames_flow(b, 20));
  EXPECT_EQ(run.counter.swaps(a), covered);
  XDestroyWindow(dpy, cover);
  XSync(dpy, False);
  EXPECT_TRUE(run.frames_flow(a));
  EXPECT_TRUE(run.frames_flow(b));
}

// What can be seen is always drawn: a window partly covered, windows under
// a compositor (which reports them unobscured even when covered), the root,
// and a virtual root such as the blanking daemon's window.
TEST(HostHiddenProgram, WhatCanBeSeenIsNeverPaused) {
  struct Case {
    const char *name;
    bool wm, compositor;
    const char *mode; // "", "-root", or "vroot" (-root with NOCTURNE_WINDOW)
    int cover_x, cover_y, cover_w, cover_h;
  } cases[] = {
      {"partly covered", true, false, "", 0, 0, 1280, 600},
      {"covered under a compositor", true, true, "", 0, 0, 1280, 720},
      {"root covered", false, false, "-root", 0, 0, 1280, 720},
      {"virtual root covered", false, false, "vroot", 0, 0, 1280, 720},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HiddenRun run;
    ASSERT_TRUE(run.d.dpy);
    Display *dpy = run.d.dpy;
    if (c.wm) {
      ASSERT_TRUE(run.start_wm());
    }
    if (c.compositor) {
      ASSERT_TRUE(run.start_compositor());
    }
    std::vector<std::string> args, env;
    Window target = None;
    if (std::string(c.mode) == "-root") {
      args = {"-root"};
      target = DefaultRootWindow(dpy);
    } else if (std::string(c.mode) == "vroot") {
      XSetWindowAttributes a = {};
      a.override_redirect = True;
      target = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1280, 720, 0,
                             CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect, &a);
      XMapWindow(dpy, target);
      // Pings are answered at the virtual root.
      XSelectInput(dpy, target, PropertyChangeMask);
      XSync(dpy, False);
      char buf[64];
      snprintf(buf, sizeof buf, "NOCTURNE_WINDOW=0x%lx", target);
      env = {buf};
      args = {"-root"};
    }
    ASSERT_TRUE(run.start(args, target == None ? 1 : 0, env));
    if (target == None)
      target = run.windows[0];
    ASSERT_TRUE(run.frames_flow(0));
    make_cover(dpy, c.cover_x, c.cover_y, c.cover_w, c.cover_h);
    // The program's own window takes the ping as its creator; on the root
    // and a virtual root it selects structure changes, and nobody else here
    // does.
    bool own = std::string(c.mode).empty();
    ASSERT_TRUE(run.round_trip(target, target, own ? 0 : StructureNotifyMask));
    EXPECT_TRUE(run.frames_flow(0, 20));
  }
}

// A window given by id that is unmapped when the program starts is hidden
// until it is mapped: nothing is drawn until then.
TEST(HostHiddenProgram, ForeignWindowUnmappedAtStartWaitsForItsMap) {
  HiddenRun run;
  ASSERT_TRUE(run.d.dpy);
  Display *dpy = run.d.dpy;
  Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 640, 480,
                                 0, 0, 0);
  XSync(dpy, False);
  char id[32];
  snprintf(id, sizeof id, "0x%lx", w);
  ASSERT_TRUE(run.start({"-window-id", id}, 0));
  // Only the program selects structure changes on the window.
  ASSERT_TRUE(run.round_trip(w, w, StructureNotifyMask));
  HiddenSpell hidden = watch_hidden(run, 0);
  EXPECT_EQ(hidden.frames, 0u);
  EXPECT_LT(hidden.cpu, HIDDEN_CPU_LIMIT_SECONDS);
  XMapWindow(dpy, w);
  XSync(dpy, False);
  EXPECT_TRUE(run.frames_flow(0));
}
