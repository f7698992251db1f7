// The adapter between the host and a display mode written against the
// per-screen ModeContext interface.
//
// A mode describes itself with one static ModeDescriptor. modeshim_setup
// turns it into the host's descriptor (options, fallback resources, the five
// hooks); the hooks then create one ModeContext per window, initialise the
// mode lazily on its first draw, event or size change, dispatch the mode's
// callbacks, and manage the mode's per-screen state array for at most two
// screens.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <cstddef>

#include "base/host.h"

struct FpsMeter;
struct ModeContext;
struct EraserState;

// Kinds of ModeVariable, and the type of the global each one fills.
enum ModeVariableKind {
  MODE_VARIABLE_STRING = 0, // char *, heap copy owned by the adapter
  MODE_VARIABLE_FLOAT = 1,  // float
  MODE_VARIABLE_INT = 2,    // int
  MODE_VARIABLE_BOOL = 3,   // int, 0 or 1
};

// An option-bound global, loaded from the resource database whenever a
// context is created.
struct ModeVariable {
  void *variable; // the global that receives the value
  const char *resource_name;
  const char *resource_class;
  const char *default_value;
  int kind; // ModeVariableKind
};

struct ModeOptions {
  int option_count;
  const XrmOptionDescRec *option_table;
  int variable_count;
  const ModeVariable *variables;
  const void *reserved; // null; not consulted
};

// Colormap kinds a mode may ask for.
enum ModeColormapKind {
  MODE_COLORMAP_RANDOM = 0,
  MODE_COLORMAP_UNIFORM = 1,
  MODE_COLORMAP_SMOOTH = 2,
  MODE_COLORMAP_BRIGHT_RANDOM = 3,
};

// One static record per mode. Read-only but for state_array,
// live_displays and initialized_displays, which the adapter keeps up to
// date.
struct ModeDescriptor {
  const char *progclass;
  const char *defaults; // resource lines separated by line feeds
  int want_writable_colors;
  int colormap_kind; // ModeColormapKind
  void (*init_hook)(ModeContext *);
  void (*draw_hook)(ModeContext *);
  void (*reshape_hook)(ModeContext *, int width, int height);
  void (*release_hook)(ModeContext *);
  void (*free_hook)(ModeContext *);
  Bool (*event_hook)(ModeContext *, XEvent *);
  const ModeOptions *options;
  void **state_array;                // address of the mode's state pointer
  unsigned long live_displays;       // bit n: a context uses slot n
  unsigned long initialized_displays; // bit n: slot n's state is set up
  // Optional: draws the frame the last draw_hook drew once more, without
  // advancing anything (the host's redraw_fn).
  void (*redraw_hook)(ModeContext *);
};

// The per-window record handed to every mode callback.
struct ModeContext {
  ModeDescriptor *mode_table;
  Display *display;
  Window window;
  int on_root;
  int screen_number; // slot 0 or 1
  int color_count;
  unsigned long *pixel_list;
  XColor *color_list;
  int writable_colors;
  unsigned long foreground_pixel;
  unsigned long background_pixel;
  XWindowAttributes window_attributes; // width and height kept current
  GC draw_gc;
  long delay; // microseconds after this frame; a draw may change it once
  int created_marker;
  long cycles;
  long count;
  long size;
  int use3d;
  unsigned long left3d;
  unsigned long right3d;
  unsigned long both3d;
  unsigned long none3d;
  long delta3d;
  int wireframe;
  int erase_animated;
  EraserState *eraser;
  int clear_requested;
  FpsMeter *fps_state;
  int fps_enabled;
  unsigned long polygon_count;
  double meter_depth; // negative: no depth line
  void *gl_context;
  int host_redraws; // the host's redraws_at_sizes when the context was made
};

// Limits of the "delay" and "ncolors" resources.
constexpr long MODESHIM_DELAY_MAX = 100000000;
constexpr int MODESHIM_NCOLORS_DEFAULT = 64;
constexpr int MODESHIM_NCOLORS_MAX = 8192;

// How many windows may use the mode at once: two on X (the main window and
// the "-pair" one); the Wayland host raises it before its first window to
// give each output a slot of its own. At most MODESHIM_SLOT_MAX.
constexpr int MODESHIM_X_SLOTS = 2;
constexpr int MODESHIM_SLOT_MAX = 64; // bits of live_displays
extern int modeshim_slot_limit;

// The window system's side of a context (context_x11.cpp,
// context_wayland.cpp): attributes, input, fixed colours, colour set and
// graphics context when it is made; the server-side clear; whether the
// window is the root; and releasing what open made.
void modeshim_window_open(ModeContext *);
void modeshim_window_clear(ModeContext *);
bool modeshim_window_on_root(const ModeContext *);
void modeshim_window_close(ModeContext *);

// The host's setup_fn: fills host's class, options, defaults and hooks from
// the mode, and seeds the random generator.
void modeshim_setup(HostDescriptor *host, ModeDescriptor *mode);

// The host's per-window hooks (installed by modeshim_setup).
ModeContext *modeshim_init(Display *, Window, ModeDescriptor *);
unsigned long modeshim_draw(Display *, Window, ModeContext *);
// The mode's redraw_hook, once the screen has drawn a frame.
void modeshim_redraw(Display *, Window, ModeContext *);
void modeshim_reshape(Display *, Window, ModeContext *, int width,
                      int height);
Bool modeshim_event(Display *, Window, ModeContext *, XEvent *);
void modeshim_free(Display *, Window, ModeContext *);

// For a mode's init_hook: the zero-filled record of the context's slot in
// the state array whose pointer lives at state_array (allocated on first
// use, room for two records). Releases the slot's previous state first.
void *modeshim_mi_init(ModeContext *, size_t record_size, void **state_array);

// Releases the state of every initialised screen, so that each
// re-initialises on its next draw.
void modeshim_discard_state(ModeContext *);

// The mode's release_hook, then the state array itself.
void modeshim_release_all(ModeContext *);

// The erase facility, reduced to what the adapter needs.
EraserState *erase_window(Display *, Window, EraserState *);
void eraser_free(EraserState *);
