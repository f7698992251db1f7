// Whether anyone can see an output window. A picture nobody can see is not
// worth drawing: while every window is unmapped, fully covered or hidden by
// the window manager, the frame loop draws nothing and waits for events.
//
// The state of a window is built from what the server and the window
// manager report (map and visibility events, WM_STATE, _NET_WM_STATE) by
// pure functions, tested without a display; the loop's X side reads the
// events and properties and feeds them in. Whenever the reports leave it
// open, the window counts as seen and is drawn.
#pragma once

#include <X11/Xlib.h>

// ICCCM WM_STATE values (first item of the property).
constexpr unsigned long HOST_WM_STATE_ICONIC = 3;

// The longest run of "something new" inputs kept for a hidden window; more
// are dropped, since each only asks for another random choice.
constexpr int HOST_DEFERRED_LIMIT = 16;

struct HostVisibility {
  bool tracked;   // false: always drawn (the root or a virtual root)
  bool mapped;    // the window's own map state
  bool viewable;  // false while known unviewable (an ancestor unmapped)
  bool obscured;  // the last visibility report was "fully obscured"
  bool wm_hidden; // _NET_WM_STATE holds _NET_WM_STATE_HIDDEN
  bool wm_iconic; // WM_STATE is IconicState
};

// Which property of a window a PropertyNotify is about, for the ones that
// say whether the window manager hides it.
enum HostWatchedProperty {
  HOST_PROPERTY_OTHER,
  HOST_PROPERTY_WM_STATE,
  HOST_PROPERTY_NET_WM_STATE,
};

// --- pure ---

// A window's state before any event: map_state as XGetWindowAttributes
// reports it (IsUnmapped, IsUnviewable, IsViewable). Windows the program
// made and mapped itself are passed as IsViewable, since their map may
// still be on its way through the window manager.
HostVisibility host_visibility_start(bool tracked, int map_state);

// Takes in a map, unmap or visibility event of the window (other events
// leave it alone). Events another client sent (send_event) prove nothing
// and are ignored.
void host_visibility_note_event(HostVisibility *, const XEvent &);

HostWatchedProperty host_watched_property(Atom changed, Atom wm_state,
                                          Atom net_wm_state);

// WM_STATE as read: its 32-bit items (none when the property is gone).
void host_visibility_note_wm_state(HostVisibility *, const unsigned long *items,
                                   unsigned long count);
// _NET_WM_STATE as read: its atoms (none when the property is gone).
void host_visibility_note_net_wm_state(HostVisibility *, const Atom *atoms,
                                       unsigned long count, Atom hidden_atom);

// True when nobody can see the window.
bool host_visibility_hidden(const HostVisibility &);

// True when every window is hidden; a null second means no pair window.
bool host_all_hidden(const HostVisibility &main, const HostVisibility *pair);

