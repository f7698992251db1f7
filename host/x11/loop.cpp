// The X half of the frame loop: the mode's start on each window, the real
// calls behind the loop's schedule, the dispatch of X events, the window
// manager's protocols and the orderly quit.
#include "host/x11/loop.h"

#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <sys/select.h>

#include "fps/fps.h"
#include "host/base/host.h"
#include "host/base/yarandom.h"

namespace {

// What the loop works on: one record for the main window and the pair.
struct HostLoop {
  XtAppContext app;
  Display *display;
  HostDescriptor *ft;
  void (*fps_fn)(Display *, Window, FpsMeter *, void *);
  Window window, window2;
  void *closure, *closure2;
  FpsMeter *meter, *meter2;
};

// The name of an atom for a message, or null. Atoms in client messages
// come from other clients and may be anything; a bad one must not end the
// program through the error handler.
char *atom_name_or_null(Display *dpy, Atom atom) {
  if (atom == None)
    return nullptr;
  HostErrorTrap trap;
  host_trap_errors_begin(dpy, &trap);
  char *name = XGetAtomName(dpy, atom);
  if (host_trap_errors_end(dpy, &trap) != 0 && name) {
    XFree(name);
    name = nullptr;
  }
  return name;
}

const char *or_null_text(const char *s) { return s ? s : "(null)"; }

// Answers the window manager; false when it asked us to close.
bool handle_client_message(HostLoop *loop, XEvent *event) {
  Display *dpy = loop->display;
  Atom type = event->xclient.message_type;
  Atom data0 = static_cast<Atom>(event->xclient.data.l[0]);
  switch (host_client_message_kind(type, data0, XA_WM_PROTOCOLS,
                                   XA_WM_DELETE_WINDOW, XA_NET_WM_PING)) {
  case HOST_CM_DELETE:
    return false;
  case HOST_CM_PING: {
    // The reply is the same message, sent back to the root.
    Window root = host_find_virtual_root(DefaultScreenOfDisplay(dpy));
    event->xany.window = root;
    HostErrorTrap trap;
    host_trap_errors_begin(dpy, &trap);
    Status sent = XSendEvent(dpy, root, False, PropertyChangeMask, event);
    if (host_trap_errors_end(dpy, &trap) != 0 || !sent)
      fprintf(stderr, "%s: WM_PONG failed\n", progname);
    return true;
  }
  case HOST_CM_UNKNOWN_PROTOCOL: {
    char *type_name = atom_name_or_null(dpy, type);
    char *data_name = atom_name_or_null(dpy, data0);
    fprintf(stderr, "%s: unknown ClientMessage %s[%s] received!\n", progname,
            or_null_text(type_name), or_null_text(data_name));
    if (type_name)
      XFree(type_name);
    if (data_name)
      XFree(data_name);
    return true;
  }
  case HOST_CM_UNKNOWN_TYPE: {
    char *type_name = atom_name_or_null(dpy, type);
    fprintf(stderr, "%s: unknown ClientMessage %s received!\n", progname,
            or_null_text(type_name));
    if (type_name)
      XFree(type_name);
    return true;
  }
  }
  return true;
}

// Bell for inputs nobody wanted; false for a quit key.
bool default_handling(Display *dpy, XEvent *event) {
  if (event->type == ButtonPress) {
    XBell(dpy, 0);
  } else if (event->type == KeyPress) {
    char ch = 0;
    KeySym keysym = NoSymbol;
    XLookupString(&event->xkey, &ch, 1, &keysym, nullptr);
    switch (host_key_action(ch, keysym)) {
    case HOST_KEY_QUIT:
      return false;
    case HOST_KEY_BELL:
      XBell(dpy, 0);
      break;
    case HOST_KEY_IGNORE:
      break;
    }
  }
  return true;
}

// The output window was destroyed under us (a foreign window whose owner
// went, or ours by another client). Every later frame would go nowhere,
// and the GL driver swallows the errors of its own requests on the dead
// drawable; one request of ours on the window ends the program through
// the X error report, as any other vanished resource does.
void check_output_window(Display *dpy, Window window) {
  XWindowAttributes xgwa;
  XGetWindowAttributes(dpy, window, &xgwa);
}

// One X event to where it belongs; false when it asked to quit.
bool dispatch_event(HostLoop *loop, XEvent *event) {
  Display *dpy = loop->display;
  HostDescriptor *ft = loop->ft;
  switch (host_event_route(*event, loop->window, loop->window2)) {
  case HOST_ROUTE_RESHAPE_MAIN:
    ft->reshape_fn(dpy, loop->window, loop->closure, event->xconfigure.width,
                   event->xconfigure.height);
    return true;
  case HOST_ROUTE_RESHAPE_PAIR:
    ft->reshape_fn(dpy, loop->window2, loop->closure2,
                   event->xconfigure.width, event->xconfigure.height);
    return true;
  case HOST_ROUTE_DROP:
    return true;
  case HOST_ROUTE_CLIENT_MESSAGE:
    return handle_client_message(loop, event);
  case HOST_ROUTE_OFFER_MAIN:
    if (ft->event_fn(dpy, loop->window, loop->closure, event))
      return true;
    if (event->type == DestroyNotify)
      check_output_window(dpy, loop->window);
    return default_handling(dpy, event);
  case HOST_ROUTE_OFFER_PAIR:
    if (ft->event_fn(dpy, loop->window2, loop->closure2, event))
      return true;
    if (event->type == DestroyNotify)
      check_output_window(dpy, loop->window2);
    return default_handling(dpy, event);
  case HOST_ROUTE_DEFAULT:
    return default_handling(dpy, event);
  }
  return true;
}

void loop_sync(void *data) {
  XSync(static_cast<HostLoop *>(data)->display, False);
}

void loop_sleep(void *data, unsigned long us) {
  HostLoop *loop = static_cast<HostLoop *>(data);
  screenhack_usleep(us);
  if (loop->meter)
    fps_slept(loop->meter, us);
  if (loop->meter2)
    fps_slept(loop->meter2, us);
}

bool loop_input_phase(void *data) {
  HostLoop *loop = static_cast<HostLoop *>(data);
  for (;;) {
    // Timers, alternate inputs and signals: one per pass.
    if (XtAppPending(loop->app) & ~XtIMXEvent)
      XtAppProcessEvent(loop->app, XtIMAll & ~XtIMXEvent);
    if (XPending(loop->display) == 0)
      return true;
    XEvent event;
    XNextEvent(loop->display, &event);
    if (!dispatch_event(loop, &event))
      return false;
  }
}

unsigned long loop_draw(void *data) {
  HostLoop *loop = static_cast<HostLoop *>(data);
  Display *dpy = loop->display;
  HostDescriptor *ft = loop->ft;
  unsigned long pause = ft->draw_fn(dpy, loop->window, loop->closure);
  // The pair keeps the main window's pace.
  if (loop->window2 != None)
    ft->draw_fn(dpy, loop->window2, loop->closure2);
  if (loop->meter)
    loop->fps_fn(dpy, loop->window, loop->meter, loop->closure);
  if (loop->meter2)
    loop->fps_fn(dpy, loop->window2, loop->meter2, loop->closure2);
  return pause;
}

void free_meter(HostDescriptor *ft, FpsMeter *meter) {
  if (!meter)
    return;
  if (ft->fps_free_fn)
    ft->fps_free_fn(meter);
  else
    fps_free(meter);
}

} // namespace

void screenhack_usleep(unsigned long us) {
  struct timeval tv;
  tv.tv_sec = static_cast<time_t>(us / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
  select(0, nullptr, nullptr, nullptr, &tv);
}

int host_run_mode(XtAppContext app, const HostWindows &windows) {
  HostLoop loop = {};
  loop.app = app;
  loop.display = windows.display;
  loop.ft = nocturne_function_table;
  loop.window = windows.main;
  loop.window2 = windows.pair;
  Display *dpy = loop.display;
  HostDescriptor *ft = loop.ft;

  XSync(dpy, False);
  ya_rand_init(0);
  loop.closure = ft->init_fn(dpy, loop.window, ft->setup_arg);
  loop.meter = fps_init(dpy, loop.window);
  if (loop.window2 != None) {
    loop.closure2 = ft->init_fn(dpy, loop.window2, ft->setup_arg);
    loop.meter2 = fps_init(dpy, loop.window2);
  }
  if (!loop.closure)
    abort();
  loop.fps_fn = ft->fps_fn ? ft->fps_fn : host_default_fps_hook;

  HostLoopOps ops = {&loop, loop_sync, loop_sleep, loop_input_phase,
                     loop_draw};
  host_run_frames(ops);

  free_meter(ft, loop.meter);
  free_meter(ft, loop.meter2);
  ft->free_fn(dpy, loop.window, loop.closure);
  if (loop.window2 != None)
    ft->free_fn(dpy, loop.window2, loop.closure2);
  if (windows.shell)
    XtDestroyWidget(windows.shell);
  XtDestroyApplicationContext(app);
  return 0;
}

int host_run(XtAppContext app, Widget toplevel, Bool dont_clear_root) {
  HostWindows windows = host_setup_windows(toplevel, dont_clear_root);
  return host_run_mode(app, windows);
}
