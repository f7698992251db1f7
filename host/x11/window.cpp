// The X half of the output-window set-up: the virtual root, the checks on
// a window we did not create, our own shells, and the choice among the
// three ways to a window.
#include "host/x11/window.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xatom.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "base/host.h"
#include "base/resources.h"
#include "gl/visual.h"

namespace {

// One entry for the process: the screen asked for last and its answer.
struct VirtualRootCache {
  Screen *screen;
  Window window;
};
VirtualRootCache vroot_cache;

// The first error code seen while a trap is set.
int trapped_error;

extern "C" int host_trap_handler(Display *, XErrorEvent *error) {
  if (trapped_error == 0)
    trapped_error = error->error_code;
  return 0;
}

// The window id stored in a child's "__SWM_VROOT", if it has one. Only a
// one-item WINDOW property counts; anything else is not a marker.
bool read_vroot_property(Display *dpy, Window child, Atom vroot,
                         Window *answer) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char *data = nullptr;
  int status = XGetWindowProperty(dpy, child, vroot, 0, 1, False, XA_WINDOW,
                                  &type, &format, &items, &after, &data);
  bool found = status == Success && data && type == XA_WINDOW &&
               format == 32 && items >= 1;
  // Xlib hands 32-bit items back sign-extended in a long.
  if (found)
    *answer = host_wire_window(*reinterpret_cast<unsigned long *>(data));
  if (data)
    XFree(data);
  return found;
}

void set_background_and_clear(Display *dpy, Window window, Colormap cmap) {
  XSetWindowBackground(dpy, window,
                       get_pixel_resource(dpy, cmap, "background",
                                          "Background"));
  XClearWindow(dpy, window);
}

// Reads the attributes of a window we are to draw on but did not create,
// or ends the program with one line naming it: an id that names no window,
// or an InputOnly one, is the caller's bad value, not a protocol fault of
// ours. source says where the id came from ("" for the command line).
void usable_window_or_exit(Display *dpy, Window window, const char *source,
                           XWindowAttributes *xgwa) {
  HostErrorTrap trap;
  host_trap_errors_begin(dpy, &trap);
  Status ok = XGetWindowAttributes(dpy, window, xgwa);
  bool failed = host_trap_errors_end(dpy, &trap) != 0 || !ok;
  const char *reason = failed ? "no such window"
                       : xgwa->c_class == InputOnly
                           ? "an InputOnly window cannot be drawn on"
                           : nullptr;
  if (!reason)
    return;
  fprintf(stderr, "%s: window 0x%lx%s: %s\n", progname, window, source,
          reason);
  exit(1);
}

// Where the window that stands for the root came from, for the message
// about an unusable one.
std::string virtual_root_source(Screen *screen, Window window) {
  Window named = None;
  if (host_parse_window_env(getenv(HOST_WINDOW_ENV), &named) &&
      named == window && named != None)
    return std::string(" (") + HOST_WINDOW_ENV + ")";
  return window == RootWindowOfScreen(screen) ? "" : " (__SWM_VROOT)";
}

Dimension widget_dimension(Widget w, const char *name) {
  Dimension value = 0;
  XtVaGetValues(w, name, &value, nullptr);
  return value;
}

} // namespace

void host_trap_errors_begin(Display *dpy, HostErrorTrap *trap) {
  XSync(dpy, False);
  trapped_error = 0;
  trap->previous = XSetErrorHandler(host_trap_handler);
}

int host_trap_errors_end(Display *dpy, HostErrorTrap *trap) {
  XSync(dpy, False);
  XSetErrorHandler(trap->previous);
  int code = trapped_error;
  trapped_error = 0;
  return code;
}

Window host_find_virtual_root(Screen *screen) {
  if (screen == vroot_cache.screen)
    return vroot_cache.window;

  Window answer = None;
  // A 0 names no window, as an unset variable does.
  if (!host_parse_window_env(getenv(HOST_WINDOW_ENV), &answer) ||
      answer == None) {
    Display *dpy = DisplayOfScreen(screen);
    Window root = RootWindowOfScreen(screen);
    answer = root;
    Atom vroot = XInternAtom(dpy, "__SWM_VROOT", False);
    Window root_return = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    // Children come and go while we look (menus, tooltips); one that has
    // gone is simply not the virtual root, not a reason to die.
    HostErrorTrap trap;
    host_trap_errors_begin(dpy, &trap);
    if (XQueryTree(dpy, root, &root_return, &parent, &children, &count)) {
      for (unsigned int i = 0; i < count; i++)
        if (read_vroot_property(dpy, children[i], vroot, &answer))
          break;
    }
    if (children)
      XFree(children);
    host_trap_errors_end(dpy, &trap);
  }
  vroot_cache = {screen, answer};
  return answer;
}

Visual *host_choose_visual(Screen *screen) {
  HostDescriptor *ft = nocturne_function_table;
  if (ft->pick_visual_fn)
    if (Visual *v = ft->pick_visual_fn(screen))
      return v;
  return get_visual_resource(screen, "visualID", "VisualID", false);
}

Widget host_make_shell(Screen *screen, Widget toplevel, int width,
                       int height, HostPoint pair_at) {
  Display *dpy = DisplayOfScreen(screen);
  Visual *visual = host_choose_visual(screen);
  if (width == 0)
    width = HOST_DEFAULT_WIDTH;
  if (height == 0)
    height = HOST_DEFAULT_HEIGHT;

  if (toplevel && visual == DefaultVisualOfScreen(screen)) {
    // The toolkit would take visual and depth from the resource database
    // ("*depth: 7"), and a window whose depth or visual does not match its
    // parent's colormap is an X error; the window is the default visual's.
    XtVaSetValues(toplevel, XtNmappedWhenManaged, False, XtNwidth, width,
                  XtNheight, height, XtNinput, True, XtNvisual, visual,
                  XtNdepth, DefaultDepthOfScreen(screen), XtNcolormap,
                  DefaultColormapOfScreen(screen), nullptr);
    XtRealizeWidget(toplevel);
    if (get_boolean_resource(dpy, "installColormap", "InstallColormap")) {
      Colormap cmap =
          XCreateColormap(dpy, XtWindow(toplevel), visual, AllocNone);
      XSetWindowColormap(dpy, XtWindow(toplevel), cmap);
    }
    return toplevel;
  }

  // A colormap belongs to a screen; its real root names the screen
  // whatever window NOCTURNE_WINDOW or a virtual root may name (none, or
  // one on another screen).
  Colormap cmap = XCreateColormap(dpy, RootWindowOfScreen(screen), visual,
                                  AllocNone);
  Pixel background = get_pixel_resource(dpy, cmap, "background", "Background");
  Pixel border = get_pixel_resource(dpy, cmap, "borderColor", "Foreground");
  Arg args[12];
  Cardinal n = 0;
  XtSetArg(args[n], XtNmappedWhenManaged, False), n++;
  XtSetArg(args[n], XtNvisual, visual), n++;
  XtSetArg(args[n], XtNdepth, visual_depth(screen, visual)), n++;
  XtSetArg(args[n], XtNwidth, width), n++;
  XtSetArg(args[n], XtNheight, height), n++;
  XtSetArg(args[n], XtNcolormap, cmap), n++;
  XtSetArg(args[n], XtNbackground, background), n++;
  XtSetArg(args[n], XtNborderColor, border), n++;
  XtSetArg(args[n], XtNinput, True), n++;
  // The "geometry" resource applies to every shell of ours and would put
  // the pair where the main window is; a geometry of its own wins over it.
  // The toolkit may keep the text, so it lives for the process.
  static char pair_geometry[64];
  if (!toplevel) {
    snprintf(pair_geometry, sizeof pair_geometry, "%dx%d+%d+%d", width,
             height, pair_at.x, pair_at.y);
    XtSetArg(args[n], XtNgeometry, pair_geometry), n++;
  }
  Widget shell = XtAppCreateShell(progname, progclass,
                                  topLevelShellWidgetClass, dpy, args, n);
  XtRealizeWidget(shell);
  return shell;
}

void host_prepare_shell(Display *dpy, Widget shell, const char *title) {
  long pid = static_cast<long>(getpid());
  XtPopup(shell, XtGrabNone);
  XtVaSetValues(shell, XtNtitle, title, nullptr);

  Window window = XtWindow(shell);
  XWindowAttributes xgwa;
  XGetWindowAttributes(dpy, window, &xgwa);
  // Visibility reports from the first map on, to learn when nobody can
  // see the window.
  XSelectInput(dpy, window,
               xgwa.your_event_mask | KeyPressMask | KeyReleaseMask |
                   ButtonPressMask | ButtonReleaseMask |
                   VisibilityChangeMask);
  XChangeProperty(dpy, window, XA_WM_PROTOCOLS, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(&XA_WM_DELETE_WINDOW), 1);
  XChangeProperty(dpy, window, XA_NET_WM_PID, XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char *>(&pid), 1);
}

void host_check_foreign_window(Screen *screen, Window window, Visual *visual,
                               Colormap cmap, Bool window_id_mode) {
  Display *dpy = DisplayOfScreen(screen);
  char *request = get_string_resource(dpy, "visualID", "VisualID");
  Visual *wanted = host_choose_visual(screen);

  char desc[HOST_WINDOW_TEXT_SIZE], reason[HOST_WINDOW_TEXT_SIZE];
  if (window == host_find_virtual_root(screen))
    snprintf(desc, sizeof desc, "root window");
  else
    snprintf(desc, sizeof desc, "window 0x%lx", window);
  if (window_id_mode)
    snprintf(reason, sizeof reason, "--window-id 0x%lx", window);
  else
    snprintf(reason, sizeof reason, "--root");

  if (request && *request) {
    host_lower_ascii(request);
    if (!host_visual_request_neutral(request) && wanted != visual) {
      fprintf(stderr, "%s: ignoring `-visual %s' because of `%s'.\n",
              progname, request, reason);
      fprintf(stderr, "%s: using %s's visual 0x%lx.\n", progname, desc,
              XVisualIDFromVisual(visual));
    }
  }
  free(request);

  if (visual == DefaultVisualOfScreen(screen) &&
      has_writable_cells(screen, visual) &&
      get_boolean_resource(dpy, "installColormap", "InstallColormap")) {
    fprintf(stderr, "%s: ignoring `-install' because of `%s'.\n", progname,
            reason);
    fprintf(stderr, "%s: using %s's colormap 0x%lx.\n", progname, desc, cmap);
  }

  HostDescriptor *ft = nocturne_function_table;
  if (ft->validate_visual_fn && !ft->validate_visual_fn(screen, desc, visual))
    exit(1);
}

extern "C" Bool host_window_mapped_p(Display *, XEvent *event,
                                     XPointer window) {
  return event->xany.type == MapNotify &&
         event->xany.window == reinterpret_cast<Window>(window);
}

namespace {

// A window given by id: drawn on as it is, with keys and structure
// changes, and buttons only when no other client takes them already.
HostWindows setup_window_id(Display *dpy, Window window,
                            Bool dont_clear_root) {
  XWindowAttributes xgwa;
  usable_window_or_exit(dpy, window, "", &xgwa);
  host_check_foreign_window(xgwa.screen, window, xgwa.visual, xgwa.colormap,
                            True);
  long mask = xgwa.your_event_mask | KeyPressMask | StructureNotifyMask;
  // Only one client may select button presses on a window.
  if (!(xgwa.all_event_masks & (ButtonPressMask | ButtonReleaseMask)))
    mask |= ButtonPressMask | ButtonReleaseMask;
  XSelectInput(dpy, window, mask);
  if (!dont_clear_root)
    set_background_and_clear(dpy, window, xgwa.colormap);
  return {dpy, window, None, nullptr, HOST_MODE_WINDOW_ID};
}

HostWindows setup_root(Display *dpy, Screen *screen, Window window,
                       Bool dont_clear_root) {
  XWindowAttributes xgwa;
  usable_window_or_exit(dpy, window,
                        virtual_root_source(screen, window).c_str(), &xgwa);
  XSelectInput(dpy, window, xgwa.your_event_mask | StructureNotifyMask);
  host_check_foreign_window(xgwa.screen, window, xgwa.visual, xgwa.colormap,
                            False);
  if (!dont_clear_root)
    set_background_and_clear(dpy, window, xgwa.colormap);
  return {dpy, window, None, nullptr, HOST_MODE_ROOT};
}

HostWindows setup_new_windows(Widget toplevel, Bool dont_clear_root) {
  Display *dpy = XtDisplay(toplevel);
  Widget shell = host_make_shell(XtScreen(toplevel), toplevel,
                                 widget_dimension(toplevel, XtNwidth),
                                 widget_dimension(toplevel, XtNheight));
  if (shell != toplevel)
    XtDestroyWidget(toplevel);
  host_prepare_shell(dpy, shell, title_line);
  HostWindows w = {dpy, XtWindow(shell), None, shell, HOST_MODE_NEW_WINDOW};
  XWindowAttributes xgwa;
  XGetWindowAttributes(dpy, w.main, &xgwa);

  Bool pair = get_boolean_resource(dpy, "pair", "Boolean");
  if (pair) {
    // Where the toolkit put the main window: the given geometry's place,
    // or the corner when none was given.
    Position x = 0, y = 0;
    XtVaGetValues(shell, XtNx, &x, XtNy, &y, nullptr);
    HostWindowBox main = {x, y, widget_dimension(shell, XtNwidth),
                          widget_dimension(shell, XtNheight),
                          widget_dimension(shell, XtNborderWidth)};
    Widget shell2 = host_make_shell(
        xgwa.screen, nullptr, main.width, main.height,
        host_pair_position(WidthOfScreen(xgwa.screen),
                           HeightOfScreen(xgwa.screen), main));
    host_prepare_shell(dpy, shell2, title_line);
    w.pair = XtWindow(shell2);
  }

  if (!dont_clear_root) {
    set_background_and_clear(dpy, w.main, xgwa.colormap);
    if (w.pair != None) {
      Pixel bg = get_pixel_resource(dpy, xgwa.colormap, "background",
                                    "Background");
      XSetWindowBackground(dpy, w.pair, bg);
      XClearWindow(dpy, w.pair);
    }
  }

  // Drawing before the map would be lost; other events stay queued.
  XEvent event;
  XIfEvent(dpy, &event, host_window_mapped_p,
           reinterpret_cast<XPointer>(w.main));
  return w;
}

} // namespace

HostWindows host_setup_windows(Widget toplevel, Bool dont_clear_root) {
  Display *dpy = XtDisplay(toplevel);
  Screen *screen = XtScreen(toplevel);

  char *id_text = get_string_resource(dpy, "windowID", "WindowID");
  bool id_present = id_text && *id_text;
  free(id_text);
  long id = id_present ? get_integer_resource(dpy, "windowID", "WindowID") : 0;
  bool root = host_window_mode(id_present, id, false) != HOST_MODE_WINDOW_ID &&
              get_boolean_resource(dpy, "root", "Boolean");

  switch (host_window_mode(id_present, id, root)) {
  case HOST_MODE_WINDOW_ID:
    // Never realised; the given window takes its place.
    XtDestroyWidget(toplevel);
    // The resource reads as a signed 32-bit number: 0xffffffff is -1.
    return setup_window_id(dpy, host_wire_window(static_cast<unsigned long>(id)),
                           dont_clear_root);
  case HOST_MODE_ROOT: {
    Window window = host_find_virtual_root(screen);
    XtDestroyWidget(toplevel);
    return setup_root(dpy, screen, window, dont_clear_root);
  }
  case HOST_MODE_NEW_WINDOW:
    break;
  }
  return setup_new_windows(toplevel, dont_clear_root);
}
