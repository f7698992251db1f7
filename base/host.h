// The host's view of a display mode, and the process-wide globals that the
// start-up sets once and everything else reads.
//
// The host knows the mode only through the HostDescriptor that
// nocturne_function_table points to; each program defines it (the engine's
// in engine/program.cpp) and the adapter (modeshim) fills it.
#pragma once

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

struct FpsMeter;

struct HostDescriptor {
  const char *progclass;
  const char **defaults;       // null-terminated fallback resource lines
  XrmOptionDescRec *options;   // ended by an entry whose option is null
  void (*setup_fn)(HostDescriptor *, void *setup_arg);
  void *setup_arg;
  void *(*init_fn)(Display *, Window, void *setup_arg);
  unsigned long (*draw_fn)(Display *, Window, void *closure);
  void (*reshape_fn)(Display *, Window, void *closure, int width, int height);
  Bool (*event_fn)(Display *, Window, void *closure, XEvent *);
  void (*free_fn)(Display *, Window, void *closure);
  void (*fps_fn)(Display *, Window, FpsMeter *, void *closure);
  void (*fps_free_fn)(FpsMeter *);
  Visual *(*pick_visual_fn)(Screen *);
  Bool (*validate_visual_fn)(Screen *, const char *window_desc, Visual *);
  // Draws the frame the last draw_fn drew once more, into whatever the
  // host has bound, without advancing the animation: a host that shows one
  // frame in several pictures draws the first with draw_fn and the others
  // with this. Null: the mode cannot, and draw_fn is the only way.
  void (*redraw_fn)(Display *, Window, void *closure);
  // Set by a host that shows each frame in pictures of several sizes
  // (redraw_fn for all but the first), before it starts the mode: the mode
  // draws each picture as a window of that size would.
  int redraws_at_sizes;
};

// Longest program name kept; every message begins with it.
constexpr int PROGNAME_LIMIT = 100;
// Size of the title line, terminator included.
constexpr int TITLE_LINE_SIZE = 255;

extern "C" {
extern HostDescriptor *nocturne_function_table;
extern const char *progname;
extern const char *progclass;
extern int mono_p;
}

// Interned at start-up, in this order, and kept for the process.
extern Atom XA_WM_PROTOCOLS, XA_WM_DELETE_WINDOW, XA_NET_WM_PID,
    XA_NET_WM_PING;

extern char title_line[TITLE_LINE_SIZE];

// Output-window set-up and the frame loop (host/x11/window.cpp, host/x11/loop.cpp):
// called by main after start-up; returns main's exit status after an
// orderly quit. dont_clear_root is the "dontClearRoot" resource, which
// start-up reads before it decides mono_p.
int host_run(XtAppContext app, Widget toplevel, Bool dont_clear_root);
