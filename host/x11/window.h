// Where the host draws: a window it is given ("-window-id"), the root or
// virtual root ("-root"), or top-level windows of its own (one, or two
// with "-pair"). Everything here runs once, between start-up and the
// frame loop; the virtual-root cache lives for the process.
//
// The decisions (which mode, how an environment window id reads) are pure
// functions so that they are tested without a display.
#pragma once

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>

// Size of a new window when the toolkit reports none.
constexpr int HOST_DEFAULT_WIDTH = 600;
constexpr int HOST_DEFAULT_HEIGHT = 480;
// Buffers for a foreign window's description and the reason for a warning.
constexpr int HOST_WINDOW_TEXT_SIZE = 100;

// Environment variable naming the window to be treated as the root.
constexpr const char *HOST_WINDOW_ENV = "NOCTURNE_WINDOW";

enum HostWindowMode {
  HOST_MODE_NEW_WINDOW,
  HOST_MODE_ROOT,
  HOST_MODE_WINDOW_ID,
};

// The window(s) the mode runs on once set-up is done.
struct HostWindows {
  Display *display;
  Window main;
  Window pair;  // None without "-pair"
  Widget shell; // the main window's shell when it is ours, else null
  HostWindowMode mode;
};

// --- pure ---

// The mode choice. id_text_present: "windowID" is set and not empty;
// window_id: its integer value (only looked at when present).
HostWindowMode host_window_mode(bool id_text_present, long window_id,
                                bool root);

// A window id as the server sees it. The protocol carries 32 bits and Xlib
// sends the low 32 of whatever it is given, so "-window-id -1" asks about
// 0xffffffff; every message names that id, never a sign-extended one.
Window host_wire_window(unsigned long id);

// Reads a window id the way NOCTURNE_WINDOW is read: "0x" hexadecimal or
// decimal, blanks around it allowed, nothing else; the result is the id as
// the server sees it. False when it does not read as exactly one number.
bool host_parse_window_env(const char *text, Window *window);

// Turns the ASCII capitals of text into lower case, in place.
void host_lower_ascii(char *text);

// True when a "-visual" request (already lower-cased) never conflicts with
// a foreign window: "default" and "best".
bool host_visual_request_neutral(const char *lowered);

// A window's outer box on the screen: its position (the corner outside
// the border) and its inside size, with the border's width.
struct HostWindowBox {
  int x, y;
  int width, height;
  int border;
};
struct HostPoint {
  int x, y;
};

// Where the "-pair" window goes, the main window being at main and the
// pair as large: the first of right, below, left and above the main
// window that lies wholly on the screen; when none does, whichever of the
// four, moved onto the screen, covers least of the main window (the
// earlier in that order when equal).
HostPoint host_pair_position(int screen_width, int screen_height,
                             const HostWindowBox &main);

// --- X side ---

// The window treated as the screen's root: NOCTURNE_WINDOW, a child of the
// root marked with "__SWM_VROOT", or the root itself. Cached per screen.
Window host_find_virtual_root(Screen *);

// Visual for a new window: the mode's choice, else the "visualID" resource.
Visual *host_choose_visual(Screen *);

// A realised top-level shell for the screen: the given top-level widget
// when the default visual serves, else a new shell (at pair_at when no
// top-level widget was given). A size of 0 means the default.
Widget host_make_shell(Screen *, Widget toplevel, int width, int height,
                       HostPoint pair_at = {0, 0});

// Maps the shell with its title, selects keys and buttons, and sets
// WM_PROTOCOLS (WM_DELETE_WINDOW) and _NET_WM_PID.
void host_prepare_shell(Display *, Widget shell, const char *title);

// Warns about "-visual" and "-install" requests that a window we did not
// create makes impossible, and lets the mode veto it (exit status 1).
void host_check_foreign_window(Screen *, Window, Visual *, Colormap,
                               Bool window_id_mode);

// Runs requests that may fail harmlessly with X errors recorded instead of
// fatal: between begin and end, the first error code is kept and returned
// by end (0 for none). end syncs with the server first.
struct HostErrorTrap {
  XErrorHandler previous;
};
void host_trap_errors_begin(Display *, HostErrorTrap *);
int host_trap_errors_end(Display *, HostErrorTrap *);

// Predicate for XIfEvent: the MapNotify of the window passed as argument.
extern "C" Bool host_window_mapped_p(Display *, XEvent *, XPointer window);

// Chooses the mode and sets up its window(s); destroys the toolkit's
// top-level widget unless it became the main window's shell. Returns with
// the main window mapped (new-window mode) or ready (the other two).
HostWindows host_setup_windows(Widget toplevel, Bool dont_clear_root);
