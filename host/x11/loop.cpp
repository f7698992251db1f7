// The X half of the frame loop: the mode's start on each window, the real
// calls behind the loop's schedule, the dispatch of X events, the window
// manager's protocols, the watch on whether the windows can be seen, and
// the orderly quit.
#include "host/x11/loop.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <sys/select.h>
#include <sys/time.h>

#include "base/host.h"
#include "base/yarandom.h"
#include "fps/fps.h"
#include "host/x11/visibility.h"

namespace {

// Whether one output window can be seen, and what waits for it to be.
struct HostWatch {
  HostVisibility sight;
  // Event kinds selected for the watch alone, which the mode never saw.
  long host_only_mask;
  struct timeval hidden_since;
  XEvent deferred[HOST_DEFERRED_LIMIT];
  int deferred_count;
};

// What the loop works on: one record for the main window and the pair.
struct HostLoop {
  XtAppContext app;
  Display *display;
  HostDescriptor *ft;
  void (*fps_fn)(Display *, Window, FpsMeter *, void *);
  Window window, window2;
  void *closure, *closure2;
  FpsMeter *meter, *meter2;
  HostWatch watch, watch2;
  // The main window's last pause, kept for the pair while the main window
  // is hidden.
  unsigned long pause;
  Atom wm_state, net_wm_state, net_wm_state_hidden;
};

// The pause before the first frame is known: about the default one.
constexpr unsigned long HOST_UNKNOWN_PAUSE = HOST_SLEEP_SLICE;

bool hidden_main(const HostLoop *loop) {
  return host_visibility_hidden(loop->watch.sight);
}

bool hidden_pair(const HostLoop *loop) {
  return loop->window2 != None && host_visibility_hidden(loop->watch2.sight);
}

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

// Reads the window manager's word on a window into its state. The items
// are 32-bit values, which Xlib hands over as longs.
void read_wm_property(HostLoop *loop, Window window, HostVisibility *sight,
                      HostWatchedProperty which) {
  Atom name = which == HOST_PROPERTY_WM_STATE ? loop->wm_state
                                              : loop->net_wm_state;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char *data = nullptr;
  int status = XGetWindowProperty(loop->display, window, name, 0, 32, False,
                                  AnyPropertyType, &type, &format, &items,
                                  &after, &data);
  if (status != Success || format != 32 || !data)
    items = 0;
  const unsigned long *values = reinterpret_cast<unsigned long *>(data);
  if (which == HOST_PROPERTY_WM_STATE)
    host_visibility_note_wm_state(sight, values, items);
  else if (type == XA_ATOM)
    host_visibility_note_net_wm_state(sight, values, items,
                                      loop->net_wm_state_hidden);
  else
    host_visibility_note_net_wm_state(sight, nullptr, 0,
                                      loop->net_wm_state_hidden);
  if (data)
    XFree(data);
}

void read_wm_properties(HostLoop *loop, Window window, HostVisibility *sight) {
  read_wm_property(loop, window, sight, HOST_PROPERTY_WM_STATE);
  read_wm_property(loop, window, sight, HOST_PROPERTY_NET_WM_STATE);
}

long microseconds_since(const struct timeval &then) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  long us = (now.tv_sec - then.tv_sec) * 1000000L + (now.tv_usec - then.tv_usec);
  return us > 0 ? us : 0;
}

// A window that shows again: its meter skips the time it was hidden, and
// the inputs kept for it reach the mode now, before its next frame. False
// when one of them asked to quit.
bool window_shown(HostLoop *loop, Window window, void *closure,
                  FpsMeter *meter, HostWatch *watch) {
  if (meter)
    fps_paused(meter, static_cast<unsigned long>(
                          microseconds_since(watch->hidden_since)));
  int count = watch->deferred_count;
  watch->deferred_count = 0;
  for (int i = 0; i < count; i++) {
    XEvent *event = &watch->deferred[i];
    if (!loop->ft->event_fn(loop->display, window, closure, event) &&
        !default_handling(loop->display, event))
      return false;
  }
  return true;
}

// Takes in what an event says about whether a window can be seen. Returns
// true when the event was for the watch alone; *quit is set when the inputs
// kept for a window that shows again asked to quit.
bool watch_event(HostLoop *loop, XEvent *event, Window window, void *closure,
                 FpsMeter *meter, HostWatch *watch, bool *quit) {
  if (window == None || event->xany.window != window)
    return false;
  bool was_hidden = host_visibility_hidden(watch->sight);
  long kind_mask = 0;
  switch (event->type) {
  case MapNotify:
  case UnmapNotify:
    host_visibility_note_event(&watch->sight, *event);
    kind_mask = StructureNotifyMask;
    break;
  case VisibilityNotify:
    host_visibility_note_event(&watch->sight, *event);
    kind_mask = VisibilityChangeMask;
    break;
  case PropertyNotify: {
    HostWatchedProperty which = host_watched_property(
        event->xproperty.atom, loop->wm_state, loop->net_wm_state);
    if (which != HOST_PROPERTY_OTHER && watch->sight.tracked)
      read_wm_property(loop, window, &watch->sight, which);
    kind_mask = PropertyChangeMask;
    break;
  }
  default:
    return false;
  }
  bool hidden = host_visibility_hidden(watch->sight);
  if (!was_hidden && hidden)
    gettimeofday(&watch->hidden_since, nullptr);
  else if (was_hidden && !hidden)
    *quit = !window_shown(loop, window, closure, meter, watch);
  return (watch->host_only_mask & kind_mask) != 0;
}

// Keeps an input that asks the mode for something new while its window is
// hidden; true when kept.
bool defer_input(HostLoop *loop, Window window, HostWatch *watch,
                 XEvent *event) {
  if (!host_visibility_hidden(watch->sight) ||
      !screenhack_event_helper(loop->display, window, event))
    return false;
  if (watch->deferred_count < HOST_DEFERRED_LIMIT)
    watch->deferred[watch->deferred_count++] = *event;
  return true;
}

// One X event to where it belongs; false when it asked to quit.
bool dispatch_event(HostLoop *loop, XEvent *event) {
  Display *dpy = loop->display;
  HostDescriptor *ft = loop->ft;
  bool quit = false;
  bool host_only =
      watch_event(loop, event, loop->window, loop->closure, loop->meter,
                  &loop->watch, &quit) ||
      watch_event(loop, event, loop->window2, loop->closure2, loop->meter2,
                  &loop->watch2, &quit);
  if (quit)
    return false;
  if (host_only)
    return true;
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
    if (defer_input(loop, loop->window, &loop->watch, event))
      return true;
    if (ft->event_fn(dpy, loop->window, loop->closure, event))
      return true;
    if (event->type == DestroyNotify)
      check_output_window(dpy, loop->window);
    return default_handling(dpy, event);
  case HOST_ROUTE_OFFER_PAIR:
    if (defer_input(loop, loop->window2, &loop->watch2, event))
      return true;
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
  // A hidden window's meter skips the whole time it is hidden instead.
  if (loop->meter && !hidden_main(loop))
    fps_slept(loop->meter, us);
  if (loop->meter2 && !hidden_pair(loop))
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
  bool main_seen = !hidden_main(loop);
  bool pair_seen = loop->window2 != None && !hidden_pair(loop);
  if (main_seen)
    loop->pause = ft->draw_fn(dpy, loop->window, loop->closure);
  // The pair keeps the main window's pace, the last one known while the
  // main window is hidden.
  if (pair_seen)
    ft->draw_fn(dpy, loop->window2, loop->closure2);
  if (loop->meter && main_seen)
    loop->fps_fn(dpy, loop->window, loop->meter, loop->closure);
  if (loop->meter2 && pair_seen)
    loop->fps_fn(dpy, loop->window2, loop->meter2, loop->closure2);
  return loop->pause;
}

bool loop_hidden(void *data) {
  HostLoop *loop = static_cast<HostLoop *>(data);
  return host_all_hidden(loop->watch.sight,
                         loop->window2 != None ? &loop->watch2.sight
                                               : nullptr);
}

// The toolkit's own wait: it flushes, then blocks on the connection (and
// any timers or inputs of its own) until something arrives, which the next
// input phase handles.
void loop_wait(void *data) {
  HostLoop *loop = static_cast<HostLoop *>(data);
  XEvent event;
  XtAppPeekEvent(loop->app, &event);
}

// Starts the watch on an output window: what it is now, and the events
// that tell of changes. The root is never watched: the server never
// reports it covered or unmapped, and a virtual root is the desktop or the
// blanking daemon's own window, which is there to be seen.
void watch_window(HostLoop *loop, Window window, bool own, bool tracked,
                  HostWatch *watch) {
  Display *dpy = loop->display;
  XWindowAttributes xgwa;
  XGetWindowAttributes(dpy, window, &xgwa);
  // Our own windows were mapped by us; the window manager may still hold
  // the map, and they are drawn until it says otherwise.
  watch->sight =
      host_visibility_start(tracked, own ? IsViewable : xgwa.map_state);
  watch->host_only_mask = VisibilityChangeMask;
  if (!tracked)
    return;
  long wanted = VisibilityChangeMask | PropertyChangeMask | StructureNotifyMask;
  watch->host_only_mask |= wanted & ~xgwa.your_event_mask;
  if ((xgwa.your_event_mask & wanted) != wanted)
    XSelectInput(dpy, window, xgwa.your_event_mask | wanted);
  read_wm_properties(loop, window, &watch->sight);
  if (host_visibility_hidden(watch->sight))
    gettimeofday(&watch->hidden_since, nullptr);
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

  loop.pause = HOST_UNKNOWN_PAUSE;
  loop.wm_state = XInternAtom(dpy, "WM_STATE", False);
  loop.net_wm_state = XInternAtom(dpy, "_NET_WM_STATE", False);
  loop.net_wm_state_hidden = XInternAtom(dpy, "_NET_WM_STATE_HIDDEN", False);
  bool own = windows.mode == HOST_MODE_NEW_WINDOW;
  bool tracked = windows.mode != HOST_MODE_ROOT;
  watch_window(&loop, loop.window, own, tracked, &loop.watch);
  if (loop.window2 != None)
    watch_window(&loop, loop.window2, true, tracked, &loop.watch2);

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

  HostLoopOps ops = {&loop,     loop_sync,   loop_sleep, loop_input_phase,
                     loop_draw, loop_hidden, loop_wait};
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
