// What the ground offers the Wayland host, which has no X display: the
// resource database it builds itself, and the keymap that decodes the key
// events it hands to the mode.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xresource.h>

// The database the resource accessors read when there is no display.
extern XrmDatabase host_wayland_database;

// Decodes a key (an X key code: evdev code + 8) through the live keymap.
using HostKeyDecoder = void (*)(unsigned keycode, char *ch, KeySym *keysym);
extern HostKeyDecoder host_key_decoder;

// The compositor has gone (its connection failed): one line, status 1.
[[noreturn]] void host_wayland_connection_lost();
