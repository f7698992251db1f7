// The frame-rate meter for GL modes: the host's hook keeps the meter's
// measurement, and the mode prints the text with a texture font inside its
// own frame, before it swaps buffers.
#pragma once

#include <X11/Xlib.h>

struct FpsMeter;
struct ModeContext;
struct TextureFontRecord;

// Attached to an FpsMeter through its gl_data field.
struct GlFpsData {
  TextureFontRecord *font; // from the "fpsFont" resource
  int line_height;         // ascent plus descent of "M" in font
  int top;                 // "fpsTop": text at the top instead of the bottom
  float background[3];     // the box's colour, with the meter's "solid"
};

// A rectangle of window pixels, y upwards from the bottom edge.
struct FpsBox {
  int x, y, width, height;
};

// The opaque box behind a label whose first baseline starts at (x, y):
// the text's extent (metrics from that origin) and margin more on every
// side, cut to the window; empty (0 by 0) when nothing of it is inside.
FpsBox fps_gl_box(int x, int y, const XCharStruct &metrics, int margin,
                  int window_width, int window_height);

// The host's frame-rate hook: attaches the GL data to the meter on the
// first call for the context, then measures with the context's polygon
// count and depth. Returns the rate.
double modeshim_gl_compute_fps(Display *, Window, FpsMeter *, ModeContext *);
// The same with the host descriptor's fps_fn signature (closure is the
// ModeContext), so that the slot can be given modeshim_gl_compute_fps.
void modeshim_gl_compute_fps(Display *, Window, FpsMeter *, void *closure);

// Prints the meter's current text into the current GL frame, placed for the
// context's window size, over an opaque box of the background colour when
// the meter is solid; nothing when the context has no meter yet.
void modeshim_gl_draw_fps(ModeContext *);

// The host descriptor's fps_free_fn: releases the GL data, then the meter.
void modeshim_gl_free_fps(FpsMeter *);
