// The frame loop's dispatch with a scripted mode in place of the engine:
// what reaches reshape, the event hook, the draw and frame-rate hooks, and
// in what order the quit releases everything. The host runs in this
// process on a private server; a second connection plays the user and the
// window manager.
#include <gtest/gtest.h>

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/host.h"
#include "fps/fps.h"
#include "host/x11/loop.h"
#include "host/x11/window.h"
#include "tests/support/host_window_probe.h"
#include "tests/support/xvfb.h"

namespace {

struct Script {
  Display *user = nullptr; // the other client
  Window main = None, pair = None;
  int main_tag = 0, pair_tag = 0; // the two closures
  int frames = 0;
  std::vector<std::string> log;
  std::vector<unsigned long> slept_at_fps; // main meter, after each frame
};
Script *script;

const char *which(void *closure) {
  return closure == &script->main_tag   ? "main"
         : closure == &script->pair_tag ? "pair"
                                        : "?";
}

void *fake_init(Display *, Window w, void *) {
  if (script->main == None) {
    script->main = w;
    script->log.push_back("init main");
    return &script->main_tag;
  }
  script->pair = w;
  script->log.push_back("init pair");
  return &script->pair_tag;
}

unsigned long fake_draw(Display *, Window, void *closure) {
  script->log.push_back(std::string("draw ") + which(closure));
  if (closure != &script->main_tag)
    return 7; // the pair's pause is not used
  Display *u = script->user;
  switch (++script->frames) {
  case 1:
    // Resizes of both windows, a key the mode takes, one it declines.
    XResizeWindow(u, script->pair, 300, 200);
    XResizeWindow(u, script->main, 250, 150);
    send_key(u, script->main, XK_a);
    send_key(u, script->pair, XK_b);
    return 100000;
  default:
    send_key(u, script->main, XK_q);
    return 0;
  }
}

void fake_reshape(Display *, Window, void *closure, int w, int h) {
  char buf[64];
  snprintf(buf, sizeof buf, "reshape %s %dx%d", which(closure), w, h);
  script->log.push_back(buf);
}

Bool fake_event(Display *, Window, void *closure, XEvent *e) {
  char buf[64];
  if (e->type == KeyPress || e->type == ConfigureNotify) {
    KeySym ks = XLookupKeysym(&e->xkey, 0);
    snprintf(buf, sizeof buf, "event %s %s", which(closure),
             e->type == ConfigureNotify ? "configure"
                                        : XKeysymToString(ks));
    script->log.push_back(buf);
  }
  return e->type == KeyPress && XLookupKeysym(&e->xkey, 0) == XK_a;
}

void fake_free(Display *, Window, void *closure) {
  script->log.push_back(std::string("free ") + which(closure));
}

void fake_fps(Display *, Window w, FpsMeter *meter, void *closure) {
  script->log.push_back(std::string("fps ") + which(closure));
  if (closure == &script->main_tag)
    script->slept_at_fps.push_back(meter->slept);
}

void fake_fps_free(FpsMeter *meter) {
  script->log.push_back(meter->window == script->main ? "fps_free main"
                                                      : "fps_free pair");
  fps_free(meter);
}

struct SwapTable {
  HostDescriptor *saved = nocturne_function_table;
  HostDescriptor fake = {};
  SwapTable() { nocturne_function_table = &fake; }
  ~SwapTable() { nocturne_function_table = saved; }
};

} // namespace

TEST(HostLoopDispatch, PairReshapesEventsMetersAndQuitOrder) {
  ScopedXvfb x;
  ASSERT_TRUE(x.ok);
  ScopedDisplay user(x.display());
  ASSERT_NE(user.dpy, nullptr);
  Script s;
  s.user = user.dpy;
  script = &s;

  SwapTable table;
  table.fake.init_fn = fake_init;
  table.fake.draw_fn = fake_draw;
  table.fake.reshape_fn = fake_reshape;
  table.fake.event_fn = fake_event;
  table.fake.free_fn = fake_free;
  table.fake.fps_fn = fake_fps;
  table.fake.fps_free_fn = fake_fps_free;

  static String fallbacks[] = {
      const_cast<char *>("*geometry: 400x300"),
      const_cast<char *>("*visualID: default"),
      const_cast<char *>("*doFPS: true"),
      const_cast<char *>("*pair: true"),
      nullptr,
  };
  progname = "engine";
  progclass = "Engine";
  XtToolkitInitialize();
  XtAppContext app = XtCreateApplicationContext();
  XtAppSetFallbackResources(app, fallbacks);
  int argc = 1;
  char arg0[] = "engine";
  char *argv[] = {arg0, nullptr};
  Display *dpy = XtOpenDisplay(app, x.display(), "engine", "Engine", nullptr,
                               0, &argc, argv);
  ASSERT_NE(dpy, nullptr);
  XA_WM_PROTOCOLS = XInternAtom(dpy, "WM_PROTOCOLS", False);
  XA_WM_DELETE_WINDOW = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  XA_NET_WM_PID = XInternAtom(dpy, "_NET_WM_PID", False);
  XA_NET_WM_PING = XInternAtom(dpy, "_NET_WM_PING", False);
  Widget toplevel = XtAppCreateShell("engine", "Engine",
                                     applicationShellWidgetClass, dpy,
                                     nullptr, 0);

  EXPECT_EQ(host_run(app, toplevel, False), 0);

  std::vector<std::string> expected = {
      "init main", "init pair",
      "draw main", "draw pair", "fps main", "fps pair",
      // Each resize reaches reshape of its own window only; the mode is
      // offered the keys, and never a ConfigureNotify.
      "reshape pair 300x200", "reshape main 250x150",
      "event main a", "event pair b",
      "draw main", "draw pair", "fps main", "fps pair",
      "event main q",
      "fps_free main", "fps_free pair", "free main", "free pair",
  };
  EXPECT_EQ(s.log, expected);
  // The meters hear of every slice: the 100000-microsecond pause in full.
  EXPECT_EQ(s.slept_at_fps, (std::vector<unsigned long>{0, 100000}));
  script = nullptr;
}
