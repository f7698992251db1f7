// A private X server for the gl tests, with its display connection, the
// resources the code under test reads, and plain windows of a chosen visual.
// Tearing down terminates the EGL displays the code made on it, so that a
// later connection that happens to get the same address starts afresh.
#pragma once

#include <gtest/gtest.h>

#include "base/host.h"
#include "gl/egl.h"
#include "tests/support/xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <regex>
#include <string>
#include <unistd.h>

// Servers of this process that must not outlive it. A death test ends its
// process by abort or exit, past every destructor, so the servers are also
// killed from an exit handler and a SIGABRT handler.
inline pid_t gl_test_server_pids[4] = {-1, -1, -1, -1};

inline void gl_test_kill_servers() {
  for (pid_t &pid : gl_test_server_pids)
    if (pid > 0) {
      kill(pid, SIGKILL);
      pid = -1;
    }
}

inline void gl_test_on_abort(int sig) {
  gl_test_kill_servers();
  signal(sig, SIG_DFL);
  raise(sig);
}

inline void gl_test_track_server(pid_t pid) {
  static bool installed = false;
  if (!installed) {
    installed = true;
    atexit(gl_test_kill_servers);
    signal(SIGABRT, gl_test_on_abort);
  }
  for (pid_t &slot : gl_test_server_pids)
    if (slot <= 0) {
      slot = pid;
      return;
    }
}

inline void gl_test_untrack_server(pid_t pid) {
  for (pid_t &slot : gl_test_server_pids)
    if (slot == pid)
      slot = -1;
}

// The server must not inherit a death test's result pipe, or the parent
// waits for its end for ever.
inline void gl_test_close_on_exec_all() {
  DIR *dir = opendir("/proc/self/fd");
  if (!dir)
    return;
  int own = dirfd(dir);
  while (dirent *e = readdir(dir)) {
    int fd = atoi(e->d_name);
    if (fd > 2 && fd != own)
      fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  }
  closedir(dir);
}

// Starts the server with descriptors kept from it (a base for the guard).
struct GlTestCloseOnExec {
  GlTestCloseOnExec() { gl_test_close_on_exec_all(); }
};

struct GlTestServer : GlTestCloseOnExec {
  ScopedXvfb xvfb;
  Display *dpy = nullptr;

  explicit GlTestServer(const std::string &screens,
                        const std::string &extra_args = "")
      : xvfb(screens, extra_args) {
    progname = "engine";
    progclass = "Engine";
    if (xvfb.ok)
      gl_test_track_server(xvfb.server.pid);
    if (xvfb.ok)
      dpy = XOpenDisplay(xvfb.display());
    if (dpy)
      set_resources("");
  }
  ~GlTestServer() {
    gl_test_untrack_server(xvfb.server.pid);
    if (!dpy)
      return;
    for (int i = 0; i < ScreenCount(dpy); i++) {
      EGLDisplay d = egl_display_for_screen(ScreenOfDisplay(dpy, i));
      if (d != EGL_NO_DISPLAY) {
        eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglTerminate(d);
      }
    }
    current_egl_context = nullptr;
    XCloseDisplay(dpy);
  }
  GlTestServer(const GlTestServer &) = delete;
  GlTestServer &operator=(const GlTestServer &) = delete;

  bool ok() const { return dpy != nullptr; }
  Screen *screen(int n = 0) const { return ScreenOfDisplay(dpy, n); }

  // Replaces the resource database with these lines.
  void set_resources(const std::string &lines) {
    XrmDatabase old = XrmGetDatabase(dpy);
    XrmSetDatabase(dpy, XrmGetStringDatabase(lines.c_str()));
    if (old)
      XrmDestroyDatabase(old);
  }

  Visual *visual(int screen_index, VisualID id) const {
    XVisualInfo tmpl = {};
    tmpl.visualid = id;
    tmpl.screen = screen_index;
    int n = 0;
    XVisualInfo *vi =
        XGetVisualInfo(dpy, VisualIDMask | VisualScreenMask, &tmpl, &n);
    Visual *v = vi ? vi->visual : nullptr;
    if (vi)
      XFree(vi);
    return v;
  }

  // A mapped top-level window of that visual.
  Window make_window(int screen_index, Visual *visual, int width = 64,
                     int height = 48, int x = 0, int y = 0) {
    XVisualInfo tmpl = {};
    tmpl.visualid = XVisualIDFromVisual(visual);
    tmpl.screen = screen_index;
    int n = 0;
    XVisualInfo *vi =
        XGetVisualInfo(dpy, VisualIDMask | VisualScreenMask, &tmpl, &n);
    if (!vi)
      return 0;
    Window root = RootWindow(dpy, screen_index);
    XSetWindowAttributes swa = {};
    swa.colormap = XCreateColormap(dpy, root, visual, AllocNone);
    swa.event_mask = StructureNotifyMask;
    Window w = XCreateWindow(dpy, root, x, y, width, height, 0, vi->depth,
                             InputOutput, visual,
                             CWColormap | CWEventMask | CWBorderPixel, &swa);
    XFree(vi);
    XMapWindow(dpy, w);
    XEvent ev;
    do
      XWindowEvent(dpy, w, StructureNotifyMask, &ev);
    while (ev.type != MapNotify);
    return w;
  }
};

// Death tests re-run the test in a fresh process, which starts its own
// server: a forked child must not share our X connection.
inline void gl_test_use_threadsafe_death_tests() {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
}

// EGL messages carry the time-stamped prefix: "engine: HH:MM:SS: N: ".
inline std::string egl_message_pattern(int screen, const std::string &rest) {
  return "engine: [0-9][0-9]:[0-9][0-9]:[0-9][0-9]: " + std::to_string(screen) +
         ": " + rest;
}

inline bool matches(const std::string &text, const std::string &pattern) {
  return std::regex_search(text, std::regex(pattern));
}
