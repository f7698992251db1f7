// The Wayland host's client: the compositor's globals, a surface per
// output (layers) or one window, their EGL windows, the frame loop paced by
// frame callbacks and the mode's pause, and the seats' keyboards and
// pointers turned into the X events the mode understands.
//
// The decisions that need no compositor (sizes, scales, what a key does,
// which wheel button an axis is) are pure and tested without one.
#pragma once

#include <X11/Xlib.h>
#include <cstdint>

#include "host/wayland/startup.h"

// --- pure ---

// The size a configure asks for, or the fallback for a side of 0.
struct WaylandSize {
  int width, height;
};
WaylandSize wayland_configured_size(int width, int height, int fallback_width,
                                    int fallback_height);

// Buffer pixels for a side of `logical` surface units at a scale given in
// 120ths (wp_fractional_scale_v1), rounded half away from zero as the
// viewport's destination is; at least 1.
int wayland_scaled_side(int logical, uint32_t scale_120);

// What a key press the mode did not take does: quit (q, Q, Escape,
// Control-C) or nothing (a Wayland client has no bell to ring).
bool wayland_quit_key(char ch);

// The X button of a wheel turn: 4 up, 5 down, 6 left, 7 right.
// axis: 0 vertical, 1 horizontal; value's sign gives the direction.
unsigned wayland_wheel_button(uint32_t axis, double value);

// The X button of a Linux input button code, 0 for none.
unsigned wayland_pointer_button(uint32_t code);

// --- compositor ---

// Connects, makes the surfaces, runs the mode until a quit key or a
// window close (returns 0); the compositor going away ends the program
// with one line and status 1.
int wayland_run(const WaylandSettings &);
