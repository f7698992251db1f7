// Test-side probes of a running program's windows.
#include "tests/support/host_window_probe.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

double now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Xlib's default handler ends the process on a protocol error; this one lets the failed call
// simply return.
int ignore_errors(Display *, XErrorEvent *) { return 0; }

// The program's windows may vanish while we look.
struct IgnoreErrors {
  Display *dpy;
  XErrorHandler old;
  explicit IgnoreErrors(Display *d) : dpy(d) {
    // Errors of earlier requests are still reported to the old handler, since the sync brings them
    // in before the switch.
    XSync(dpy, False);
    old = XSetErrorHandler(ignore_errors);
  }
  ~IgnoreErrors() {
    // Errors arrive asynchronously, so those of the guarded requests must be fetched before the
    // old handler is back. Guards can nest: an inner one puts back the outer one's ignoring
    // handler.
    XSync(dpy, False);
    XSetErrorHandler(old);
  }
};

} // namespace

// pred is tried before the clock is read, so it runs at least once even with 0 seconds. The time
// limit is checked only between calls and can't interrupt a slow pred.
bool poll_until(double seconds, const std::function<bool()> &pred) {
  double end = now() + seconds;
  for (;;) {
    if (pred())
      return true;
    if (now() > end)
      return false;
    usleep(20000);
  }
}

std::vector<unsigned long> long_property(Display *dpy, Window w,
                                         const char *name, Atom type) {
  std::vector<unsigned long> out;
  IgnoreErrors guard(dpy);
  Atom prop = XInternAtom(dpy, name, False);
  Atom actual = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char *data = nullptr;
  // The length 64 counts 32-bit items, so a longer property is cut to its first 64. When the type
  // differs, the server returns no items but does report the actual type, which the check below
  // rejects.
  if (XGetWindowProperty(dpy, w, prop, 0, 64, False, type, &actual, &format,
                         &n, &after, &data) == Success &&
      data && actual == type && format == 32) {
    // Xlib hands out format 32 data as an array of C longs, even where a long has 64 bits.
    auto *items = reinterpret_cast<unsigned long *>(data);
    out.assign(items, items + n);
  }
  if (data)
    XFree(data);
  return out;
}

// Looks only at direct children of the root, in the bottom-to-top order XQueryTree gives. A window
// that vanishes during the walk yields an empty property or no attributes and is skipped.
std::vector<Window> windows_of_pid(Display *dpy, pid_t pid) {
  std::vector<Window> out;
  IgnoreErrors guard(dpy);
  Window root_return, parent, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root_return, &parent, &kids,
                  &n))
    return out;
  for (unsigned i = 0; i < n; i++) {
    auto p = long_property(dpy, kids[i], "_NET_WM_PID", XA_CARDINAL);
    XWindowAttributes a;
    if (p.size() == 1 && p[0] == static_cast<unsigned long>(pid) &&
        XGetWindowAttributes(dpy, kids[i], &a) && a.map_state == IsViewable)
      out.push_back(kids[i]);
  }
  if (kids)
    XFree(kids);
  return out;
}

// On a timeout this returns the last look, which may hold fewer than count windows, so callers
// need to check the size.
std::vector<Window> wait_for_windows_of_pid(Display *dpy, pid_t pid,
                                            size_t count, double seconds) {
  std::vector<Window> found;
  poll_until(seconds, [&] {
    found = windows_of_pid(dpy, pid);
    return found.size() >= count;
  });
  return found;
}

long all_event_masks(Display *dpy, Window w) {
  IgnoreErrors guard(dpy);
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a))
    return 0;
  return a.all_event_masks;
}

// With mask 0x5 and only 0x4 selected, the AND gives 0x4 and the wait goes on. A window that
// doesn't exist reads as 0, so it can be waited for as well.
bool wait_for_event_mask(Display *dpy, Window w, long mask, double seconds) {
  return poll_until(seconds,
                    [&] { return (all_event_masks(dpy, w) & mask) == mask; });
}

// Reads the visible part of the window and looks for a pixel value other than 0, which stands for
// black here. An unmapped, vanished or wholly off-screen window counts as not drawn.
bool window_shows_drawing(Display *dpy, Window w) {
  IgnoreErrors guard(dpy);
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable)
    return false;
  // Only the part on the screen can be read (a bordered window of the
  // screen's width reaches past its edge).
  int rx = 0, ry = 0;
  Window child;
  XTranslateCoordinates(dpy, w, a.root, 0, 0, &rx, &ry, &child);
  // Clips to the screen in window coordinates. A 1290 wide window at rx -5 on a 1280 wide screen
  // gives x0 5 and x1 min(1290, 1285) = 1285, so 1280 columns are read. XGetImage would fail with
  // BadMatch if the area reached past the screen.
  int x0 = rx < 0 ? -rx : 0, y0 = ry < 0 ? -ry : 0;
  int x1 = std::min(a.width, WidthOfScreen(a.screen) - rx);
  int y1 = std::min(a.height, HeightOfScreen(a.screen) - ry);
  if (x1 <= x0 || y1 <= y0)
    return false;
  XImage *image = XGetImage(dpy, w, x0, y0, static_cast<unsigned>(x1 - x0),
                            static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
  if (!image)
    return false;
  bool lit = false;
  for (int y = 0; y < y1 - y0 && !lit; y++)
    for (int x = 0; x < x1 - x0 && !lit; x++)
      lit = XGetPixel(image, x, y) != 0;
  XDestroyImage(image);
  return lit;
}

bool wait_for_drawing(Display *dpy, Window w, double seconds) {
  return poll_until(seconds, [&] { return window_shows_drawing(dpy, w); });
}

std::string window_name(Display *dpy, Window w) {
  IgnoreErrors guard(dpy);
  char *name = nullptr;
  std::string out;
  if (XFetchName(dpy, w, &name) && name) {
    out = name;
    XFree(name);
  }
  return out;
}

WindowBox window_box(Display *dpy, Window w) {
  WindowBox box = {};
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a))
    return box;
  // The outer corner, border included, as X geometry strings count it.
  Window child;
  // Window coordinates start inside the border, so the outer corner lies at minus the border
  // width. With a border of 2 and the inside at (102, 52), the box gets (100, 50).
  XTranslateCoordinates(dpy, w, a.root, -a.border_width, -a.border_width,
                        &box.x, &box.y, &child);
  box.width = static_cast<unsigned>(a.width);
  box.height = static_cast<unsigned>(a.height);
  box.border = static_cast<unsigned>(a.border_width);
  return box;
}

// Sends a press and then a release from the same struct, so both carry the same keycode, state and
// position. The keysym is turned into a keycode by the display's current keyboard mapping, and
// state must supply modifiers such as Shift.
void send_key(Display *dpy, Window w, unsigned long keysym, unsigned state) {
  XEvent e = {};
  e.xkey.type = KeyPress;
  e.xkey.display = dpy;
  e.xkey.window = w;
  e.xkey.root = DefaultRootWindow(dpy);
  e.xkey.keycode = XKeysymToKeycode(dpy, keysym);
  e.xkey.state = state;
  e.xkey.same_screen = True;
  e.xkey.x = e.xkey.y = 5;
  XSendEvent(dpy, w, True, KeyPressMask, &e);
  e.xkey.type = KeyRelease;
  XSendEvent(dpy, w, True, KeyReleaseMask, &e);
  XSync(dpy, False);
}

void send_button(Display *dpy, Window w, unsigned button) {
  XEvent e = {};
  e.xbutton.type = ButtonPress;
  e.xbutton.display = dpy;
  e.xbutton.window = w;
  e.xbutton.root = DefaultRootWindow(dpy);
  e.xbutton.button = button;
  e.xbutton.same_screen = True;
  e.xbutton.x = e.xbutton.y = 5;
  XSendEvent(dpy, w, True, ButtonPressMask, &e);
  e.xbutton.type = ButtonRelease;
  XSendEvent(dpy, w, True, ButtonReleaseMask, &e);
  XSync(dpy, False);
}

// target is where the event is delivered and about is the window it names; they differ for
// requests to a window manager, which go to the root. mask picks the receiving clients by their
// selected events; with 0 it goes to the client that created target.
void send_client_message(Display *dpy, Window target, long mask, Window about,
                         Atom type, long d0, long d1, long d2) {
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.display = dpy;
  e.xclient.window = about;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = d0;
  e.xclient.data.l[1] = d1;
  e.xclient.data.l[2] = d2;
  XSendEvent(dpy, target, False, mask, &e);
  XSync(dpy, False);
}

// xkb_event is set only after the extension answered and the bell events were selected, so an
// early return leaves it at -1 and ok() false.
BellCounter::BellCounter(Display *d) : dpy(d) {
  int opcode, event_base, error_base, major = XkbMajorVersion,
                                      minor = XkbMinorVersion;
  if (!XkbQueryExtension(dpy, &opcode, &event_base, &error_base, &major,
                         &minor))
    return;
  if (!XkbSelectEvents(dpy, XkbUseCoreKbd, XkbBellNotifyMask,
                       XkbBellNotifyMask))
    return;
  XSync(dpy, False);
  xkb_event = event_base;
}

// Drains the connection's queue at least once, even for 0 seconds. Every event read is taken off
// the queue, so other events awaited on this connection are lost; seen keeps growing across calls.
int BellCounter::collect(double seconds) {
  double end = now() + seconds;
  do {
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
      // All XKB events share one event type; the kind is in xkb_type.
      if (e.type == xkb_event &&
          reinterpret_cast<XkbEvent *>(&e)->any.xkb_type == XkbBellNotify)
        seen++;
    }
    usleep(10000);
  } while (now() < end);
  return seen;
}

// count is compared with the total since construction: after 2 bells, waiting for one more means
// passing 3.
int BellCounter::wait_for(int count, double seconds) {
  poll_until(seconds, [&] { return collect(0) >= count; });
  return seen;
}

RunOptions program_on(const char *display, std::vector<std::string> args,
                      std::vector<std::string> env) {
  RunOptions o;
  o.args = std::move(args);
  o.env = std::move(env);
  o.env.push_back(std::string("DISPLAY=") + display);
  o.unset = {"NOCTURNE_WINDOW"};
  o.timeout_seconds = 60;
  return o;
}

// For example, 4194305 becomes "0x400001". A 64-bit id needs at most 19 characters with the
// terminator, so the buffer suffices.
std::string hex_id(unsigned long id) {
  char text[32];
  snprintf(text, sizeof text, "0x%lx", id);
  return text;
}

std::string program_title_line(const char *display) {
  RunResult r = run_program(program_on(display, {"-help"}));
  // Without a newline, find returns npos and substr keeps the whole output; empty output gives "".
  return r.out.substr(0, r.out.find('\n'));
}
