// The frame loop: start the mode on the output window(s), draw, wait the
// pause the draw asked for in slices short enough that input is never held
// up by more than a thirtieth of a second, dispatch X events and toolkit
// inputs after every slice, and shut down in order on a quit key or a
// window-manager close.
//
// The schedule (loop order and slicing) and the decisions about keys and
// client messages are pure and tested without a display; the X side fills
// a HostLoopOps record with the real calls.
#pragma once

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>

#include "base/event_helper.h"
#include "host/x11/window.h"

// The longest single sleep, microseconds.
constexpr unsigned long HOST_SLEEP_SLICE = 33333;

// Modifier keys never ring the bell: XK_Shift_L to XK_Hyper_R.
constexpr KeySym HOST_MODIFIER_FIRST = 0xFFE1;
constexpr KeySym HOST_MODIFIER_LAST = 0xFFEE;

// --- pure ---

// Length of the next sleep for a pause with `remaining` microseconds left.
unsigned long host_sleep_slice(unsigned long remaining);

enum HostKeyAction {
  HOST_KEY_IGNORE,
  HOST_KEY_BELL,
  HOST_KEY_QUIT,
};

// What a key press the mode did not consume does, from the one character
// it translates to (0 for none) and its keysym.
HostKeyAction host_key_action(char ch, KeySym keysym);

enum HostClientMessage {
  HOST_CM_DELETE,           // WM_PROTOCOLS / WM_DELETE_WINDOW
  HOST_CM_PING,             // WM_PROTOCOLS / _NET_WM_PING
  HOST_CM_UNKNOWN_PROTOCOL, // WM_PROTOCOLS with another data word
  HOST_CM_UNKNOWN_TYPE,     // any other message type
};

// Classifies a client message by its type and first data word.
HostClientMessage host_client_message_kind(Atom type, Atom data0,
                                           Atom wm_protocols,
                                           Atom wm_delete_window,
                                           Atom net_wm_ping);

// Where one X event goes.
enum HostEventRoute {
  HOST_ROUTE_RESHAPE_MAIN,
  HOST_ROUTE_RESHAPE_PAIR,
  HOST_ROUTE_DROP,           // a ConfigureNotify of another window
  HOST_ROUTE_CLIENT_MESSAGE,
  HOST_ROUTE_OFFER_MAIN,     // to the mode, then the default handling
  HOST_ROUTE_OFFER_PAIR,
  HOST_ROUTE_DEFAULT,
};

HostEventRoute host_event_route(const XEvent &, Window main, Window pair);

// The loop's schedule over the calls it makes. `data` is passed back.
struct HostLoopOps {
  void *data;
  void (*sync)(void *data);
  // Sleeps one slice and reports it to the meters.
  void (*sleep)(void *data, unsigned long microseconds);
  // Handles queued inputs; false when they asked to quit.
  bool (*input_phase)(void *data);
  // Draws every window that can be seen and runs the frame-rate hooks;
  // returns the main window's pause.
  unsigned long (*draw)(void *data);
  // True while no window can be seen.
  bool (*hidden)(void *data);
  // Blocks until an input arrives, without a timeout.
  void (*wait)(void *data);
};

// Runs frames until an input phase asks to quit. The first frame follows
// one input phase without a pause; each later one follows the pause the
// previous draw returned, slept in slices with an input phase after each.
// Once an input phase leaves every window hidden, the rest of the pause is
// dropped and the loop only waits for inputs and handles them; the frame
// after that is drawn as soon as a window can be seen again.
void host_run_frames(const HostLoopOps &);

// --- X side ---

// Waits that long with select(); returns early on a signal.
void screenhack_usleep(unsigned long microseconds);

// Starts the mode on the windows, runs the frames and, after a quit,
// releases everything in order. Returns 0.
int host_run_mode(XtAppContext, const HostWindows &);
