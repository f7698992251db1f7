// Whether an input asks a mode for something new. Modes and the adapter
// ask this of their events, so it sits in the host's ground library with
// the resource accessors, not with the frame loop.
#pragma once

#include <X11/Xlib.h>

// --- pure ---

// The inputs that ask a mode for something new: Tab, Linefeed, Return,
// space, the arrow keys, Page Up and Page Down.
bool host_new_start_key_p(char ch, KeySym keysym);

// What a key press types: its one character (0 for none) and its keysym.
// The window system's file says how (event_keys_x11.cpp through Xlib,
// event_keys_wayland.cpp through the Wayland host's keymap).
void host_decode_key(XKeyEvent *, char *ch, KeySym *keysym);

// --- X side ---

// True for the inputs that ask a mode for something new (see
// host_new_start_key_p) and for a press of button 1.
Bool screenhack_event_helper(Display *, Window, XEvent *);
