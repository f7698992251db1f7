// Looking at and talking to a running program's windows from a test
// client: finding them by process id, reading their properties and event
// masks, sending keys, buttons and client messages, and counting bells.
#pragma once

#include <X11/Xlib.h>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// Calls pred every 20 ms until it is true or the time is up.
bool poll_until(double seconds, const std::function<bool()> &pred);

// Viewable children of the root whose _NET_WM_PID is pid, in stacking order
// from the bottom.
std::vector<Window> windows_of_pid(Display *, pid_t pid);
// Waits until at least count of them exist; returns what was found.
std::vector<Window> wait_for_windows_of_pid(Display *, pid_t pid, size_t count,
                                            double seconds = 60);

// All clients' event masks on the window (0 when it does not exist).
long all_event_masks(Display *, Window);
// Waits until every bit of mask is selected on the window by someone.
bool wait_for_event_mask(Display *, Window, long mask, double seconds = 60);

// True once the window shows anything but black: the program has put a
// frame on the screen, so its start-up is over and its frame loop runs.
// The window (or the root, for -root) must start out black.
bool window_shows_drawing(Display *, Window);
bool wait_for_drawing(Display *, Window, double seconds = 60);

// WM_NAME, or "" when unset.
std::string window_name(Display *, Window);
// A 32-bit property as a list of numbers; empty when absent or of another
// type.
std::vector<unsigned long> long_property(Display *, Window, const char *name,
                                         Atom type);
// Position of the outer corner relative to the root, inside size, and
// the border's width.
struct WindowBox {
  int x, y;
  unsigned width, height;
  unsigned border;
};
WindowBox window_box(Display *, Window);

// Events as a client would send them with XSendEvent; each syncs.
void send_key(Display *, Window, unsigned long keysym, unsigned state = 0);
void send_button(Display *, Window, unsigned button);
void send_client_message(Display *, Window target, long mask, Window about,
                         Atom type, long d0, long d1 = 0, long d2 = 0);

// Counts XKB bell notifications of every client on the display.
struct BellCounter {
  Display *dpy;
  int xkb_event = -1;
  int seen = 0;
  explicit BellCounter(Display *);
  bool ok() const { return xkb_event >= 0; }
  // Reads what has arrived for the given time; returns the total so far.
  int collect(double seconds);
  // Waits until the total reaches count (or the time is up).
  int wait_for(int count, double seconds = 60);
};

#include "tests/support/run_program.h"

// Options for running the built program on the given display, with the
// environment variable that names a root window removed.
RunOptions program_on(const char *display, std::vector<std::string> args,
                      std::vector<std::string> env = {});

// An X id as the program's messages print it: "0x" and lower-case hex.
std::string hex_id(unsigned long id);

// The program's title line: the first line of what -help prints.
std::string program_title_line(const char *display);
