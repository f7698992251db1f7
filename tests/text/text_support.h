// A toolkit display on a private server, with resources put into its
// database the way the host's accessors read them, for the text tests.
//
// The server and the display are made once per process and shared by every
// suite: libXrender keeps per-connection extension data that a connection
// reopened at a recycled address trips over (a stale opcode, BadRequest),
// so the tests never close and reopen a connection that Xft has used.
#pragma once

#include "base/host.h"
#include "tests/support/xvfb.h"

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <initializer_list>
#include <unistd.h>

struct TextToolkitDisplay {
  XtAppContext app = nullptr;
  Display *dpy = nullptr;
  pid_t owner = getpid();

  // Opens the display as program "engine" of class "Engine"; resources are
  // "name: value" lines.
  bool open(const char *display_name,
            std::initializer_list<const char *> resources = {}) {
    static bool toolkit_ready = false;
    if (!toolkit_ready) {
      XtToolkitInitialize();
      toolkit_ready = true;
    }
    progname = "engine";
    progclass = "Engine";
    app = XtCreateApplicationContext();
    int argc = 1;
    char arg0[] = "engine";
    char *argv[] = {arg0, nullptr};
    dpy = XtOpenDisplay(app, display_name, "engine", "Engine", nullptr, 0,
                        &argc, argv);
    if (!dpy)
      return false;
    XrmDatabase db = XtDatabase(dpy);
    for (const char *line : resources)
      XrmPutLineResource(&db, line);
    return true;
  }
  ~TextToolkitDisplay() {
    // A forked child that exits must not talk on its parent's connection:
    // closing it would take a reply the parent waits for.
    if (app && owner == getpid())
      XtDestroyApplicationContext(app); // closes dpy
  }
};

// The process's text-test server and toolkit display.
struct TextWorld {
  ScopedXvfb server{"1024x768x24"};
  TextToolkitDisplay tk;
  bool ok = false;
  TextWorld() { ok = server.ok && tk.open(server.display()); }
};

inline TextWorld &text_world() {
  static TextWorld world;
  return world;
}

// Puts "name: value" lines into the shared display's database.
inline void text_put_resources(std::initializer_list<const char *> lines) {
  XrmDatabase db = XtDatabase(text_world().tk.dpy);
  for (const char *line : lines)
    XrmPutLineResource(&db, line);
}
