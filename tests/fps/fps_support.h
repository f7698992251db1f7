// One toolkit display on a private server for the whole test program, with
// resources that each test sets as the meter reads them through the host's
// accessors.
//
// One display, never reopened: after a connection that drew with Xft is
// closed, libXft/libXrender misbehave on a new connection that happens to
// get the same address (bad opcodes), so tests must not close and reopen.
#pragma once

#include "base/host.h"
#include "tests/support/xvfb.h"

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <initializer_list>

struct FpsTestDisplay {
  ScopedXvfb server{"640x480x24"};
  XtAppContext app = nullptr;
  Display *dpy = nullptr;

  FpsTestDisplay() {
    if (!server.ok)
      return;
    progname = "engine";
    progclass = "Engine";
    XtToolkitInitialize();
    app = XtCreateApplicationContext();
    int argc = 1;
    char arg0[] = "engine";
    char *argv[] = {arg0, nullptr};
    dpy = XtOpenDisplay(app, server.display(), "engine", "Engine", nullptr, 0,
                        &argc, argv);
  }
  ~FpsTestDisplay() {
    if (app)
      XtDestroyApplicationContext(app); // closes dpy
  }

  // The meter's resources back at their defaults with doFPS on, then the
  // given "name: value" lines.
  void set_resources(std::initializer_list<const char *> lines) {
    XrmDatabase db = XtDatabase(dpy);
    for (const char *line :
         {"engine.doFPS: true", "engine.fpsTop: false",
          "engine.fpsSolid: false", "engine.foreground: white",
          "engine.background: black"})
      XrmPutLineResource(&db, line);
    for (const char *line : lines)
      XrmPutLineResource(&db, line);
    progname = "engine";
  }
};

// The program's one test display (null members when it could not start).
inline FpsTestDisplay &fps_test_display() {
  static FpsTestDisplay display;
  return display;
}
