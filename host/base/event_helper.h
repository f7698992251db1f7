// Whether an input asks a mode for something new. Modes and the adapter
// ask this of their events, so it sits in the host's ground library with
// the resource accessors, not with the frame loop.
#pragma once

#include <X11/Xlib.h>

// --- pure ---

// The inputs that ask a mode for something new: Tab, Linefeed, Return,
// space, the arrow keys, Page Up and Page Down.
bool host_new_start_key_p(char ch, KeySym keysym);

// --- X side ---

// True for the inputs that ask a mode for something new (see
// host_new_start_key_p) and for a press of button 1.
Bool screenhack_event_helper(Display *, Window, XEvent *);
