// The floor of the benchmark: the engine mode's own frames, engine_init
// then engine_draw in a tight loop, on a plain Xlib window with the GL
// subsystem's visual and EGL context, with no toolkit, no frame loop, no
// event dispatch and no adapter between the loop and the mode. What the
// full program costs beyond this is what its layers add.
//
// The resource database is built here from the same fallback lines the
// program merges (the host's and the mode's) plus the command line's few
// settings, and handed to the accessors through XrmSetDatabase.
//
//   bench_floor [-engine NAME] [-geometry WxH] [-fps] [-sync] [-frames N]
// Runs until killed (the probe ends it) or for N frames. -sync adds the
// frame loop's one XSync per frame, to tell its share of the layers' cost.
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/host.h"
#include "base/resources.h"
#include "engine/catalog.h"
#include "engine/engine.h"
#include "fps/fps.h"
#include "fps/fps_gl.h"
#include "gl/egl.h"
#include "host/x11/startup.h"
#include "modeshim/modeshim.h"

namespace {

struct FloorArgs {
  const char *engine = nullptr;
  int width = 1280, height = 720;
  bool fps = false;
  bool sync = false;
  long frames = 0;
};

[[noreturn]] void usage() {
  fprintf(stderr, "usage: bench_floor [-engine NAME] [-geometry WxH] [-fps] "
                  "[-sync] [-frames N]\n");
  exit(2);
}

FloorArgs parse_args(int argc, char **argv) {
  FloorArgs a;
  for (int k = 1; k < argc; k++) {
    const char *arg = argv[k];
    bool more = k + 1 < argc;
    if (!strcmp(arg, "-engine") && more) {
      a.engine = argv[++k];
    } else if (!strcmp(arg, "-geometry") && more) {
      if (sscanf(argv[++k], "%dx%d", &a.width, &a.height) != 2 ||
          a.width <= 0 || a.height <= 0)
        usage();
    } else if (!strcmp(arg, "-fps")) {
      a.fps = true;
    } else if (!strcmp(arg, "-sync")) {
      a.sync = true;
    } else if (!strcmp(arg, "-frames") && more) {
      a.frames = strtol(argv[++k], nullptr, 10);
    } else {
      usage();
    }
  }
  return a;
}

void put_line(XrmDatabase *db, const char *line) { XrmPutLineResource(db, line); }

// The program's fallback resources, then what its command line would add.
XrmDatabase build_database(const FloorArgs &a) {
  HostDescriptor host = {};
  modeshim_setup(&host, &engine_mode_descriptor);
  char **lines = host_merge_defaults(host_defaults, host.defaults, progclass);
  XrmDatabase db = nullptr;
  for (char **p = lines; *p; p++)
    put_line(&db, *p);
  host_free_defaults(lines);

  char line[256];
  put_line(&db, "*delay: 0");
  if (a.engine) {
    snprintf(line, sizeof line, "*engine: %s", a.engine);
    put_line(&db, line);
  }
  if (a.fps)
    put_line(&db, "*doFPS: true");
  return db;
}

Window make_window(Display *dpy, int width, int height) {
  Screen *screen = DefaultScreenOfDisplay(dpy);
  Visual *visual = gl_pick_visual_hook(screen);
  if (!visual)
    visual = DefaultVisualOfScreen(screen);
  XVisualInfo tmpl = {};
  tmpl.visualid = XVisualIDFromVisual(visual);
  int n = 0;
  XVisualInfo *vi = XGetVisualInfo(dpy, VisualIDMask, &tmpl, &n);
  if (!vi) {
    fprintf(stderr, "bench_floor: no visual\n");
    exit(1);
  }
  Window root = RootWindowOfScreen(screen);
  XSetWindowAttributes attrs = {};
  attrs.colormap = XCreateColormap(dpy, root, visual, AllocNone);
  attrs.background_pixel = BlackPixelOfScreen(screen);
  attrs.border_pixel = 0;
  attrs.event_mask = StructureNotifyMask;
  Window w = XCreateWindow(dpy, root, 0, 0, width, height, 0, vi->depth,
                           InputOutput, visual,
                           CWColormap | CWBackPixel | CWBorderPixel |
                               CWEventMask,
                           &attrs);
  XFree(vi);
  XMapWindow(dpy, w);
  XEvent event;
  do
    XWindowEvent(dpy, w, StructureNotifyMask, &event);
  while (event.type != MapNotify);
  return w;
}

} // namespace

int main(int argc, char **argv) {
  FloorArgs args = parse_args(argc, argv);
  progname = "engine";
  Display *dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    fprintf(stderr, "bench_floor: cannot open display\n");
    return 1;
  }
  XrmInitialize();
  XrmSetDatabase(dpy, build_database(args));

  Window window = make_window(dpy, args.width, args.height);

  // The context the mode draws through, filled as far as the mode reads it.
  ModeContext *mi = static_cast<ModeContext *>(calloc(1, sizeof(ModeContext)));
  mi->mode_table = &engine_mode_descriptor;
  mi->display = dpy;
  mi->window = window;
  XGetWindowAttributes(dpy, window, &mi->window_attributes);
  mi->screen_number = 0;
  mi->fps_enabled = args.fps;
  mi->meter_depth = -1.0;
  engine_mode_descriptor.live_displays = 1;

  engine_name = get_string_resource(dpy, "engine", "Engine");
  engine_move = get_boolean_resource(dpy, "move", "Move");
  engine_spin = get_boolean_resource(dpy, "spin", "Spin");
  engine_titles = get_boolean_resource(dpy, "titles", "Titles");

  FpsMeter *meter = args.fps ? fps_init(dpy, window) : nullptr;
  engine_init(mi);
  engine_mode_descriptor.initialized_displays = 1;

  for (long frame = 0; args.frames <= 0 || frame < args.frames; frame++) {
    engine_draw(mi);
    if (meter)
      modeshim_gl_compute_fps(dpy, window, meter, mi);
    if (args.sync)
      XSync(dpy, False);
  }
  return 0;
}
