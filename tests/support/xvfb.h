// A private X server for one test or one suite: Xvfb started on a free
// display (it writes the number it chose to a pipe, -displayfd), killed by
// pid when the guard goes.
#pragma once

#include <X11/Xlib.h>
#include <string>
#include <sys/types.h>

struct XvfbServer {
  pid_t pid = -1;
  pid_t owner = -1; // the process that started it; only it stops it
  int number = -1;
  std::string name; // ":N", for DISPLAY or XOpenDisplay
};

// Starts Xvfb with the given screens, WxHxD each ("1280x1024x24" when
// empty; several give several screens), and returns once a client has
// connected to it; a server that none reaches within a minute is ended and
// one more started. False when neither could be used.
bool xvfb_start(XvfbServer *server, const std::string &screens = "",
                const std::string &extra_args = "");
void xvfb_stop(XvfbServer *server);

// RAII form for tests: starts in the constructor, stops in the destructor.
struct ScopedXvfb {
  XvfbServer server;
  bool ok;
  explicit ScopedXvfb(const std::string &screens = "",
                      const std::string &extra_args = "")
      : ok(xvfb_start(&server, screens, extra_args)) {}
  ~ScopedXvfb() { xvfb_stop(&server); }
  ScopedXvfb(const ScopedXvfb &) = delete;
  ScopedXvfb &operator=(const ScopedXvfb &) = delete;
  const char *display() const { return server.name.c_str(); }
};

// An Xlib connection that closes itself.
struct ScopedDisplay {
  Display *dpy;
  explicit ScopedDisplay(const char *name) : dpy(XOpenDisplay(name)) {}
  ~ScopedDisplay() {
    if (dpy)
      XCloseDisplay(dpy);
  }
  ScopedDisplay(const ScopedDisplay &) = delete;
  ScopedDisplay &operator=(const ScopedDisplay &) = delete;
};
