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
};

// The host's frame-rate hook: attaches the GL data to the meter on the
// first call for the context, then measures with the context's polygon
// count and depth. Returns the rate.
double modeshim_gl_compute_fps(Display *, Window, FpsMeter *, ModeContext *);
// The same with the host descriptor's fps_fn signature (closure is the
// ModeContext), so that the slot can be given modeshim_gl_compute_fps.
void modeshim_gl_compute_fps(Display *, Window, FpsMeter *, void *closure);

// Prints the meter's current text into the current GL frame, placed for the
// context's window size; nothing when the context has no meter yet.
void modeshim_gl_draw_fps(ModeContext *);

// The host descriptor's fps_free_fn: releases the GL data, then the meter.
void modeshim_gl_free_fps(FpsMeter *);
