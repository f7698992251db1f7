// The frame-rate meter of one output window: counts frames and the time
// slept between them, turns that into a rate and a load about once a
// second, keeps a short text describing them (with the mode's polygon
// count and depth when it reports them) and can draw that text into the
// window with Xft.
//
// The measurement and the text are pure (fps_measure, fps_format_text) so
// that they can be checked without a display; the rest is the thin X side.
#pragma once

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <cstddef>
#include <sys/time.h>

struct GlFpsData;

// Size of the meter's text, terminator included.
constexpr int FPS_TEXT_SIZE = 1024;

struct FpsMeter {
  Display *display;
  Window window;
  int x;           // left edge of the text
  int y;           // 10 from the bottom, or -(ascent + descent) - 10 at the top
  int m_advance;   // advance of "m" in font
  XftFont *font;
  int solid;       // opaque box behind the text
  char text[FPS_TEXT_SIZE];
  GlFpsData *gl_data; // set by the GL hooks, null otherwise
  XftColor text_color;
  XftDraw *xft_draw;
  GC background_gc;
  int check_interval;  // frames to count before reading the clock again
  double frames_per_second;
  int frame_count;
  unsigned long slept; // microseconds since the last measurement
  struct timeval last_time;
  struct timeval this_time;
};

// Text shown until the first measurement.
constexpr const char *FPS_INITIAL_TEXT = "FPS: ... ";

// A new meter for the window, or null when "doFPS" is off (or the program
// is the one sibling mode that never shows it). A list that opens nothing
// falls back as the texture fonts do; with no font at all the program ends
// with status 1.
FpsMeter *fps_init(Display *, Window);
void fps_free(FpsMeter *);
void fps_slept(FpsMeter *, unsigned long microseconds);
// Leaves out of the measurement a time the window spent hidden, when
// nothing was drawn: it counts neither as load nor between frames.
void fps_paused(FpsMeter *, unsigned long microseconds);
// Counts one frame; measures when due. Returns the last measured rate
// (0 for a null meter). A negative depth means "no depth line".
double fps_compute(FpsMeter *, unsigned long polygons, double depth);
void fps_draw(FpsMeter *);
// The host's frame-rate hook when the mode supplies none.
void host_default_fps_hook(Display *, Window, FpsMeter *, void *closure);

// The window system's side of a meter (fps_x11.cpp, fps_wayland.cpp): its
// font, colour and drawable, and y for a meter at the top; and releasing
// them.
void fps_open_drawing(FpsMeter *, bool top);
void fps_close_drawing(FpsMeter *);

// Left edge of the text, and its distance from the bottom or top.
constexpr int FPS_MARGIN = 10;

// The pure parts.

// Reads the wall clock into *now; gettimeofday in the program.
using FpsClock = void (*)(struct timeval *now);

// fps_compute with the clock given: it is called only when a reading is due.
double fps_measure(FpsMeter *, unsigned long polygons, double depth,
                   FpsClock clock);

// Writes the meter's text for the given figures into buf (bounded by size,
// always terminated). Returns the length written.
size_t fps_format_text(char *buf, size_t size, double rate, double load,
                       unsigned long polygons, double depth);

// Baseline of the first of `lines` text lines for a meter whose y field is
// y, in a window of the given height (X coordinates, y downwards).
int fps_first_baseline(int y, int ascent, int descent, int window_height,
                       int lines);
