// The three ways to an output window, seen from outside: the built program
// runs on a private server of its own per test, and a second client looks
// at the windows it draws on.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/host_window_probe.h"
#include "tests/support/run_program.h"
#include "tests/support/xvfb.h"

namespace {

constexpr long PROGRAM_MASK = KeyPressMask | StructureNotifyMask;


Atom atom(Display *dpy, const char *name) {
  return XInternAtom(dpy, name, False);
}

// A plain window of the test client: another program's window, or a
// virtual root when marked.
Window make_window(Display *dpy, int x, int y, unsigned w, unsigned h) {
  Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), x, y, w, h, 0,
                                   0, 0);
  XMapWindow(dpy, win);
  XSync(dpy, False);
  return win;
}

void mark_vroot(Display *dpy, Window child, Window target, Atom type) {
  unsigned long value = target;
  XChangeProperty(dpy, child, atom(dpy, "__SWM_VROOT"), type, 32,
                  PropModeReplace, reinterpret_cast<unsigned char *>(&value),
                  1);
  XSync(dpy, False);
}

// Ends a program drawing on the root or on a window we name: a close
// request sent where it listens for structure events.
void close_by_message(Display *dpy, Window w) {
  send_client_message(dpy, w, StructureNotifyMask, w,
                      atom(dpy, "WM_PROTOCOLS"),
                      static_cast<long>(atom(dpy, "WM_DELETE_WINDOW")));
}

struct Running {
  RunningProgram program;
  ~Running() {
    if (program.pid > 0)
      stop_program(&program, SIGKILL, 5);
  }
};

} // namespace

TEST(HostWindowProgram, OwnWindowCarriesTitleProtocolsPidAndDefaultSize) {
  ScopedXvfb x;
  ASSERT_TRUE(x.ok);
  ScopedDisplay d(x.display());
  ASSERT_NE(d.dpy, nullptr);
  std::string title = program_title_line(x.display());
  ASSERT_NE(title.find("from the Nocturne"), std::string::npos) << title;

  Running run;
  ASSERT_TRUE(start_program(&run.program, program_on(x.display(), {})));
  auto wins = wait_for_windows_of_pid(d.dpy, run.program.pid, 1);
  ASSERT_EQ(wins.size(), 1u);
  Window w = wins[0];

  EXPECT_EQ(window_name(d.dpy, w), title);
  auto protocols = long_property(d.dpy, w, "WM_PROTOCOLS", XA_ATOM);
  ASSERT_EQ(protocols.size(), 1u);
  EXPECT_EQ(protocols[0], atom(d.dpy, "WM_DELETE_WINDOW"));
  auto pid = long_property(d.dpy, w, "_NET_WM_PID", XA_CARDINAL);
  ASSERT_EQ(pid.size(), 1u);
  EXPECT_EQ(pid[0], static_cast<unsigned long>(run.program.pid));
  WindowBox box = window_box(d.dpy, w);
  EXPECT_EQ(box.width, 1280u);
  EXPECT_EQ(box.height, 720u);
  EXPECT_TRUE(wait_for_event_mask(d.dpy, w,
                                  KeyPressMask | KeyReleaseMask |
                                      ButtonPressMask | ButtonReleaseMask |
                                      StructureNotifyMask));

  // The window manager's close button.
  send_client_message(d.dpy, w, NoEventMask, w, atom(d.dpy, "WM_PROTOCOLS"),
                      static_cast<long>(atom(d.dpy, "WM_DELETE_WINDOW")),
                      CurrentTime);
  RunResult r = wait_program(&run.program, 20);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("X error"), std::string::npos) << r.err;
}

TEST(HostWindowProgram, GeometryResourceSizesTheWindow) {
  ScopedXvfb x;
  ASSERT_TRUE(x.ok);
  ScopedDisplay d(x.display());
  Running run;
  ASSERT_TRUE(start_program(&run.program,
                            program_on(x.display(), {"-geometry", "320x200"})));
  auto wins = wait_for_windows_of_pid(d.dpy, run.program.pid, 1);
  ASSERT_EQ(wins.size(), 1u);
  WindowBox box = window_box(d.dpy, wins[0]);
  EXPECT_EQ(box.width, 320u);
  EXPECT_EQ(box.height, 200u);
  send_key(d.dpy, wins[0], XK_q);
  EXPECT_EQ(wait_program(&run.program, 20).status, 0);
}

bool boxes_overlap(const WindowBox &a, const WindowBox &b) {
  long aw = a.width + 2 * a.border, ah = a.height + 2 * a.border;
  long bw = b.width + 2 * b.border, bh = b.height + 2 * b.border;
  return a.x < b.x + bw && b.x < a.x + aw && a.y < b.y + bh && b.y < a.y + ah;
}

// "-pair" puts a second window of the main window's size beside it, not
// on top of it: at the default size on a wide screen, and at a place the
// geometry gives (which the toolkit would give the pair too), a corner
// among them.
TEST(HostWindowProgram, PairAddsASecondLikeWindowBesideTheFirst) {
  struct {
    const char *screen;
    std::vector<std::string> args;
    unsigned width, height;
    int main_x, main_y, pair_x, pair_y;
  } cases[] = {
      {"2600x1024x24", {"-pair"}, 1280, 720, 0, 0, 1282, 0},
      {"1280x1024x24", {"-pair", "-geometry", "400x300+50+60"}, 400, 300, 50,
       60, 452, 60},
      {"1280x1024x24", {"-geometry", "400x300+50+560", "-pair"}, 400, 300, 50,
       560, 452, 560},
      {"640x1024x24", {"-pair", "-geometry", "400x300+50+60"}, 400, 300, 50,
       60, 50, 362},
      // In the bottom right corner: neither right nor below is on the
      // screen, so left, or above when left is not either.
      {"1280x1024x24", {"-pair", "-geometry", "400x300-0-0"}, 400, 300, 878,
       722, 476, 722},
      {"1000x1024x24", {"-pair", "-geometry", "600x300-0-0"}, 600, 300, 398,
       722, 398, 420},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(std::string(c.screen) + " " + c.args.back());
    ScopedXvfb x(c.screen);
    ASSERT_TRUE(x.ok);
    ScopedDisplay d(x.display());
    std::string title = program_title_line(x.display());
    Running run;
    ASSERT_TRUE(start_program(&run.program, program_on(x.display(), c.args)));
    auto wins = wait_for_windows_of_pid(d.dpy, run.program.pid, 2);
    ASSERT_EQ(wins.size(), 2u);
    WindowBox a = window_box(d.dpy, wins[0]), b = window_box(d.dpy, wins[1]);
    bool a_is_main = a.x == c.main_x && a.y == c.main_y;
    const WindowBox &main = a_is_main ? a : b;
    const WindowBox &pair = a_is_main ? b : a;
    EXPECT_EQ(main.x, c.main_x);
    EXPECT_EQ(main.y, c.main_y);
    EXPECT_EQ(pair.x, c.pair_x);
    EXPECT_EQ(pair.y, c.pair_y);
    EXPECT_EQ(main.width, c.width);
    EXPECT_EQ(main.height, c.height);
    EXPECT_EQ(pair.width, main.width);
    EXPECT_EQ(pair.height, main.height);
    EXPECT_FALSE(boxes_overlap(main, pair));
    for (Window w : wins) {
      EXPECT_EQ(window_name(d.dpy, w), title);
      EXPECT_EQ(long_property(d.dpy, w, "WM_PROTOCOLS", XA_ATOM).size(), 1u);
    }
    // Either window takes the quit key.
    Window pair_window = a_is_main ? wins[1] : wins[0];
    send_key(d.dpy, pair_window, XK_q);
    RunResult r = wait_program(&run.program, 20);
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

TEST(HostWindowProgram, RootModeDrawsOnTheRoot) {
  ScopedXvfb x;
  ASSERT_TRUE(x.ok);
  ScopedDisplay d(x.display());
  Window root = DefaultRootWindow(d.dpy);
  ASSERT_EQ(all_event_masks(d.dpy, root) & StructureNotifyMask, 0);
  Running run;
  ASSERT_TRUE(start_program(&run.program, program_on(x.display(), {"-root"})));
  ASSERT_TRUE(wait_for_event_mask(d.dpy, root, StructureNotifyMask));
  EXPECT_TRUE(windows_of_pid(d.dpy, run.program.pid).empty());
  close_by_message(d.dpy, root);
  RunResult r = wait_program(&run.program, 20);
  EXPECT_EQ(r.status, 0) << r.err;
}

// Where "-root" draws when a virtual root is advertised, and what wins.
TEST(HostWindowProgram, VirtualRootRules) {
  struct Case {
    const char *what;
    int env; // 0: none, 1: the named window in hex, 2: in decimal with
             // blanks, 3: "12abc"
    bool expect_named; // draws on the named window rather than the vroot
  } cases[] = {
      {"__SWM_VROOT child", 0, false},
      {"NOCTURNE_WINDOW hex wins", 1, true},
      {"NOCTURNE_WINDOW decimal wins", 2, true},
      {"NOCTURNE_WINDOW 12abc ignored", 3, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScopedXvfb x;
    ASSERT_TRUE(x.ok);
    ScopedDisplay d(x.display());
    Window root = DefaultRootWindow(d.dpy);
    // A child marked with a property of the wrong type is no marker; the
    // next one, marked properly, is the virtual root.
    Window decoy = make_window(d.dpy, 0, 0, 50, 50);
    mark_vroot(d.dpy, decoy, decoy, XA_CARDINAL);
    Window vroot = make_window(d.dpy, 0, 0, 1280, 1024);
    mark_vroot(d.dpy, vroot, vroot, XA_WINDOW);
    Window named = make_window(d.dpy, 100, 100, 300, 200);

    std::vector<std::string> env;
    if (c.env == 1)
      env.push_back("NOCTURNE_WINDOW=" + hex_id(named));
    if (c.env == 2)
      env.push_back("NOCTURNE_WINDOW= " + std::to_string(named) + " ");
    if (c.env == 3)
      env.push_back("NOCTURNE_WINDOW=12abc");
    Running run;
    ASSERT_TRUE(start_program(&run.program,
                              program_on(x.display(), {"-root"}, env)));
    Window target = c.expect_named ? named : vroot;
    ASSERT_TRUE(wait_for_event_mask(d.dpy, target, StructureNotifyMask));
    for (Window other : {root, decoy, vroot, named}) {
      if (other != target) {
        EXPECT_EQ(all_event_masks(d.dpy, other) & StructureNotifyMask, 0)
            << hex_id(other);
      }
    }
    close_by_message(d.dpy, target);
    RunResult r = wait_program(&run.program, 20);
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

// "-window-id" in hexadecimal and in decimal names the same window,
// created by another client; the program listens there and quits on q.
TEST(HostWindowProgram, WindowIdHexOrDecimal) {
  for (bool decimal : {false, true}) {
    SCOPED_TRACE(decimal ? "decimal" : "hex");
    ScopedXvfb x;
    ASSERT_TRUE(x.ok);
    ScopedDisplay d(x.display());
    Window w = make_window(d.dpy, 10, 10, 400, 300);
    std::string id = decimal ? std::to_string(w) : hex_id(w);
    Running run;
    ASSERT_TRUE(start_program(&run.program,
                              program_on(x.display(), {"-window-id", id})));
    ASSERT_TRUE(wait_for_event_mask(d.dpy, w,
                                    PROGRAM_MASK | ButtonPressMask |
                                        ButtonReleaseMask));
    EXPECT_TRUE(windows_of_pid(d.dpy, run.program.pid).empty());
    send_key(d.dpy, w, XK_q);
    RunResult r = wait_program(&run.program, 20);
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

// Only one client may select button presses on a window: when another has
// them, the program must not ask (the server would refuse with an error).
TEST(HostWindowProgram, WindowIdLeavesButtonsToTheirOwner) {
  ScopedXvfb x;
  ASSERT_TRUE(x.ok);
  ScopedDisplay d(x.display());
  Window w = make_window(d.dpy, 10, 10, 400, 300);
  XSelectInput(d.dpy, w, ButtonPressMask);
  XSync(d.dpy, False);
  Running run;
  ASSERT_TRUE(start_program(&run.program,
                            program_on(x.display(), {"-window-id", hex_id(w)})));
  ASSERT_TRUE(wait_for_event_mask(d.dpy, w, PROGRAM_MASK));
  EXPECT_EQ(all_event_masks(d.dpy, w) & ButtonReleaseMask, 0);
  send_key(d.dpy, w, XK_q);
  RunResult r = wait_program(&run.program, 20);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("X error"), std::string::npos) << r.err;
}

// A window id that names no window we can draw on is a bad value given
// to us: one line naming it and status 1, never an X error. The same for
// the window NOCTURNE_WINDOW names where it stands for the root.
TEST(HostWindowProgram, UnusableWindowIdsEndWithOneLine) {
  ScopedXvfb x;
  ASSERT_TRUE(x.ok);
  ScopedDisplay d(x.display());
  ASSERT_NE(d.dpy, nullptr);
  Window gone = make_window(d.dpy, 0, 0, 10, 10);
  XDestroyWindow(d.dpy, gone);
  XSetWindowAttributes none = {};
  Window input_only =
      XCreateWindow(d.dpy, DefaultRootWindow(d.dpy), 0, 0, 100, 100, 0, 0,
                    InputOnly, CopyFromParent, 0, &none);
  XMapWindow(d.dpy, input_only);
  // Not a window at all, though a resource of this client.
  Pixmap pixmap = XCreatePixmap(d.dpy, DefaultRootWindow(d.dpy), 8, 8,
                                DefaultDepth(d.dpy, 0));
  XSync(d.dpy, False);

  const std::string NO_SUCH = ": no such window\n";
  const std::string INPUT_ONLY = ": an InputOnly window cannot be drawn on\n";
  struct {
    std::vector<std::string> args;
    std::string env; // NOCTURNE_WINDOW, when set
    std::string line;
  } cases[] = {
      {{"-window-id", "0x1"}, "", "engine: window 0x1" + NO_SUCH},
      {{"-window-id", "1"}, "", "engine: window 0x1" + NO_SUCH},
      {{"-window-id", hex_id(gone)}, "", "engine: window " + hex_id(gone) + NO_SUCH},
      {{"-window-id", std::to_string(gone)}, "",
       "engine: window " + hex_id(gone) + NO_SUCH},
      {{"-window-id", hex_id(pixmap)}, "",
       "engine: window " + hex_id(pixmap) + NO_SUCH},
      {{"-window-id", hex_id(input_only)}, "",
       "engine: window " + hex_id(input_only) + INPUT_ONLY},
      {{"-fps", "-window-id", hex_id(input_only), "-delay", "0"}, "",
       "engine: window " + hex_id(input_only) + INPUT_ONLY},
      {{"-root"}, hex_id(gone),
       "engine: window " + hex_id(gone) + " (NOCTURNE_WINDOW)" + NO_SUCH},
      {{"-root"}, "0x1", "engine: window 0x1 (NOCTURNE_WINDOW)" + NO_SUCH},
      {{"-root"}, hex_id(input_only),
       "engine: window " + hex_id(input_only) + " (NOCTURNE_WINDOW)" +
           INPUT_ONLY},
      // Named as the server sees them, 32 bits: never sign-extended.
      {{"-window-id", "-1"}, "", "engine: window 0xffffffff" + NO_SUCH},
      {{"-window-id", "0xFFFFFFFF"}, "", "engine: window 0xffffffff" + NO_SUCH},
      {{"-window-id", "0x80000000"}, "", "engine: window 0x80000000" + NO_SUCH},
      {{"-window-id", "-2147483648"}, "",
       "engine: window 0x80000000" + NO_SUCH},
      {{"-xrm", "*windowID: -1"}, "", "engine: window 0xffffffff" + NO_SUCH},
      {{"-xrm", "*windowID: 0xFFFFFFFF"}, "",
       "engine: window 0xffffffff" + NO_SUCH},
      {{"-xrm", "engine.windowID: 0x80000000"}, "",
       "engine: window 0x80000000" + NO_SUCH},
      {{"-root"}, "-1",
       "engine: window 0xffffffff (NOCTURNE_WINDOW)" + NO_SUCH},
      {{"-root"}, "0x180000000",
       "engine: window 0x80000000 (NOCTURNE_WINDOW)" + NO_SUCH},
  };
  for (auto &c : cases) {
    std::vector<std::string> env;
    if (!c.env.empty())
      env.push_back("NOCTURNE_WINDOW=" + c.env);
    RunResult r = run_program(program_on(x.display(), c.args, env));
    EXPECT_EQ(r.status, 1) << c.line << r.err;
    EXPECT_EQ(without_mesa_noise(r.err), c.line);
    EXPECT_EQ(r.err.find("X error"), std::string::npos) << r.err;
  }

  // A virtual root marker naming a window that is gone: last, since the
  // marker stays for every later run on this server.
  Window child = make_window(d.dpy, 0, 0, 10, 10);
  mark_vroot(d.dpy, child, gone, XA_WINDOW);
  RunResult r = run_program(program_on(x.display(), {"-root"}));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(without_mesa_noise(r.err),
            "engine: window " + hex_id(gone) + " (__SWM_VROOT)" + NO_SUCH);

  // Xlib hands the marker's 32-bit item back sign-extended.
  mark_vroot(d.dpy, child, 0x80000000, XA_WINDOW);
  r = run_program(program_on(x.display(), {"-root"}));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(without_mesa_noise(r.err),
            "engine: window 0x80000000 (__SWM_VROOT)" + NO_SUCH);
}

// A NOCTURNE_WINDOW that names no window does not matter to windows of
// our own: their colormaps are made on the screen's real root.
TEST(HostWindowProgram, BadNocturneWindowLeavesOwnWindowsAlone) {
  ScopedXvfb x;
  ASSERT_TRUE(x.ok);
  ScopedDisplay d(x.display());
  ASSERT_NE(d.dpy, nullptr);
  Running run;
  ASSERT_TRUE(start_program(
      &run.program,
      program_on(x.display(), {"-pair"}, {"NOCTURNE_WINDOW=0x3fffff"})));
  auto wins = wait_for_windows_of_pid(d.dpy, run.program.pid, 2);
  ASSERT_EQ(wins.size(), 2u);
  EXPECT_TRUE(wait_for_drawing(d.dpy, wins[0]));
  send_key(d.dpy, wins[0], XK_q);
  RunResult r = wait_program(&run.program, 20);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("X error"), std::string::npos) << r.err;
}

// An id that reads as 0 means no window was given: the program makes its own.
TEST(HostWindowProgram, WindowIdZeroFallsBackToAnOwnWindow) {
  ScopedXvfb x;
  ASSERT_TRUE(x.ok);
  ScopedDisplay d(x.display());
  Running run;
  ASSERT_TRUE(start_program(&run.program,
                            program_on(x.display(), {"-window-id", "0"})));
  auto wins = wait_for_windows_of_pid(d.dpy, run.program.pid, 1);
  ASSERT_EQ(wins.size(), 1u);
  send_key(d.dpy, wins[0], XK_Escape);
  EXPECT_EQ(wait_program(&run.program, 20).status, 0);
}

// On a PseudoColor screen the root's colormap has writable cells, so an
// "-install" request cannot be honoured on the root.
TEST(HostWindowProgram, InstallOnTheRootWarns) {
  ScopedXvfb x("1024x768x8");
  ASSERT_TRUE(x.ok);
  ScopedDisplay d(x.display());
  char colormap_line[128];
  snprintf(colormap_line, sizeof colormap_line,
           "engine: using root window's colormap 0x%lx.\n",
           DefaultColormap(d.dpy, 0));
  RunOptions o = program_on(x.display(), {"-root", "-install"});
  o.stop_at_timeout = true;
  RunResult r = run_program(o);
  EXPECT_NE(r.err.find("engine: ignoring `-install' because of `--root'.\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(colormap_line), std::string::npos) << r.err;
  // EGL has nothing for an 8-bit screen: the mode vetoes the window.
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1) << r.err;
}

// A "-visual" request that a given window's own visual contradicts: two
// lines naming the window and its visual; "default" and "best" say nothing.
TEST(HostWindowProgram, VisualRequestOnAForeignWindowWarns) {
  ScopedXvfb x;
  ASSERT_TRUE(x.ok);
  ScopedDisplay d(x.display());
  // A DirectColor window: never what the program would choose itself.
  XVisualInfo tmpl = {};
  tmpl.screen = 0;
  tmpl.c_class = DirectColor;
  int n = 0;
  XVisualInfo *vi = XGetVisualInfo(d.dpy, VisualScreenMask | VisualClassMask,
                                   &tmpl, &n);
  if (!vi || n == 0)
    GTEST_SKIP() << "no DirectColor visual on this server";
  XSetWindowAttributes swa = {};
  swa.colormap = XCreateColormap(d.dpy, DefaultRootWindow(d.dpy), vi->visual,
                                 AllocNone);
  Window w = XCreateWindow(d.dpy, DefaultRootWindow(d.dpy), 0, 0, 200, 200, 0,
                           vi->depth, InputOutput, vi->visual,
                           CWColormap | CWBorderPixel, &swa);
  VisualID vid = vi->visualid;
  XFree(vi);
  XMapWindow(d.dpy, w);
  XSync(d.dpy, False);

  std::string reason = "--window-id " + hex_id(w);
  std::string warned = "engine: ignoring `-visual truecolor' because of `" +
                       reason + "'.\n" + "engine: using window " + hex_id(w) +
                       "'s visual " + hex_id(vid) + ".\n";
  for (const char *request : {"TrueColor", "default", "BEST"}) {
    SCOPED_TRACE(request);
    RunOptions o =
        program_on(x.display(), {"-window-id", hex_id(w), "-visual", request});
    RunningProgram program;
    ASSERT_TRUE(start_program(&program, o));
    // The program looks at the window, and warns, before it listens there.
    bool listening = wait_for_event_mask(d.dpy, w, PROGRAM_MASK);
    RunResult r = stop_program(&program, SIGTERM, 60);
    ASSERT_TRUE(listening) << r.err;
    bool expect = std::string(request) == "TrueColor";
    EXPECT_EQ(r.err.find(warned) != std::string::npos, expect) << r.err;
    // Once, or not at all.
    size_t first = r.err.find("ignoring `-visual");
    EXPECT_EQ(first != std::string::npos, expect);
    if (first != std::string::npos) {
      EXPECT_EQ(r.err.find("ignoring `-visual", first + 1), std::string::npos);
    }
  }
}

// A foreign window whose colormap cannot give black or white is unusable:
// one line and status 1, not an abort. On an 8-bit PseudoColor screen the
// test takes every free cell read-write (after black, in the second case).
TEST(HostWindowProgram, ColormapWithoutBlackOrWhiteEndsWithStatusOne) {
  struct Case {
    bool keep_black;
    const char *missing;
    const char *accessor_line; // the background's own report, if any
  } cases[] = {
      {false, "black", "engine: couldn't allocate black either!\n"},
      {true, "white", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.missing);
    ScopedXvfb x("1024x768x8");
    ASSERT_TRUE(x.ok);
    ScopedDisplay d(x.display());
    ASSERT_NE(d.dpy, nullptr);
    Visual *visual = DefaultVisual(d.dpy, 0);
    ASSERT_EQ(visual->c_class, PseudoColor);
    Colormap cmap = XCreateColormap(d.dpy, DefaultRootWindow(d.dpy), visual,
                                    AllocNone);
    if (c.keep_black) {
      XColor black = {};
      black.flags = DoRed | DoGreen | DoBlue;
      ASSERT_TRUE(XAllocColor(d.dpy, cmap, &black));
    }
    unsigned long pixels[256];
    int free_cells = visual->map_entries - (c.keep_black ? 1 : 0);
    ASSERT_TRUE(XAllocColorCells(d.dpy, cmap, False, nullptr, 0, pixels,
                                 static_cast<unsigned>(free_cells)));
    XSetWindowAttributes wa = {};
    wa.colormap = cmap;
    Window w = XCreateWindow(d.dpy, DefaultRootWindow(d.dpy), 0, 0, 300, 200,
                             0, CopyFromParent, InputOutput, visual,
                             CWColormap, &wa);
    XMapWindow(d.dpy, w);
    XSync(d.dpy, False);

    RunResult r = run_program(program_on(x.display(), {"-window-id", hex_id(w)}));
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1) << r.err;
    // Before it, Mesa's note that the screen has no GL configuration and
    // the background's own report.
    std::string last = std::string("engine: no ") + c.missing +
                       " in the colormap of window " + hex_id(w) + "\n";
    ASSERT_GE(r.err.size(), last.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last) << r.err;
    EXPECT_NE(r.err.find(c.accessor_line), std::string::npos) << r.err;
  }
}
