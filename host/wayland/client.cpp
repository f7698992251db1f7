// The Wayland host's client. Start reading at wayland_run: it binds the
// globals, makes the surfaces and runs the loop.
//
// A surface is drawn when three things hold: the compositor has configured
// it, it has no frame callback outstanding (the compositor shows it and
// wants a new frame), and the pause the mode asked for after its last
// frame is over. A surface the compositor does not show gets no frame
// callback, so it is never drawn and the loop sleeps in poll() until
// something arrives: a hidden surface costs nothing.
//
// The mode sees each surface as a window handle of its own (1, 2, ...), a
// null display, and X events made from the seats' input.
#include "host/wayland/client.h"

#include "fps/fps.h"
#include "gl/egl.h"
#include "gl/egl_wayland.h"
#include "host/base/event_helper.h"
#include "host/base/host.h"
#include "host/base/host_wayland.h"
#include "host/base/resources.h"
#include "host/base/yarandom.h"
#include "host/modeshim/modeshim.h"
#include "text/texfont_wayland.h"

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <X11/keysym.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>
#include <wayland-egl.h>
#include <xkbcommon/xkbcommon.h>

// --- pure ---

WaylandSize wayland_configured_size(int width, int height, int fallback_width,
                                    int fallback_height) {
  // A configure may carry 0 for a side to leave the choice to the client, so each side falls back
  // separately: 800 by 0 takes the fallback height but keeps 800.
  return {width > 0 ? width : fallback_width,
          height > 0 ? height : fallback_height};
}

// Scales are in 120ths, so 180 means 1.5. Adding 60 before the division rounds halves up: 1001 at
// 180 is 1501.5 and gives 1502. The product is formed in 64 bits, and the clamp keeps a side of at
// least 1.
int wayland_scaled_side(int logical, uint32_t scale_120) {
  long long v = (static_cast<long long>(logical) * scale_120 + 60) / 120;
  return static_cast<int>(std::clamp(v, 1LL, static_cast<long long>(INT_MAX)));
}

// Compares decoded characters, not keysyms, so it relies on decode_key turning Control-C into the
// byte 3.
bool wayland_quit_key(char ch) {
  return ch == 'q' || ch == 'Q' || ch == 3 /* Control-C */ ||
         ch == 27 /* Escape */;
}

// Follows the X convention: 4 and 5 are wheel up and down, 6 and 7 left and right. A value of 0
// would count as down or right, so pointer_axis drops it first.
unsigned wayland_wheel_button(uint32_t axis, double value) {
  if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL)
    return value < 0 ? Button4 : Button5;
  return value < 0 ? 6 : 7;
}

// Wayland sends evdev button codes. A code without an X counterpart here gives 0, which
// send_button ignores.
unsigned wayland_pointer_button(uint32_t code) {
  switch (code) {
  case 0x110: // BTN_LEFT
    return Button1;
  case 0x112: // BTN_MIDDLE
    return Button2;
  case 0x111: // BTN_RIGHT
    return Button3;
  default:
    return 0;
  }
}

namespace {

// Versions bound: the lowest that carries what is used.
constexpr uint32_t COMPOSITOR_VERSION = 4; // buffer scale, damage_buffer
// Outputs offered below this version are not bound at all, since make_layer_surface and
// output_done depend on the done event.
constexpr uint32_t OUTPUT_VERSION = 2;     // scale, done
// Version 5 brings the release request that remove_seat sends.
constexpr uint32_t SEAT_VERSION = 5;
constexpr uint32_t XDG_WM_BASE_VERSION = 2;
constexpr uint32_t LAYER_SHELL_VERSION = 4;

struct Surface;

// Made in registry_global and freed in remove_output. It lives on the heap because its listener,
// the surfaces and client.outputs all keep its address.
struct Output {
  // The registry's number for the global, by which registry_global_remove finds it again.
  uint32_t name;
  wl_output *output;
  int32_t scale;
  // Set by the first done event; before that the scale may still be the initial 1.
  bool done;
  Surface *surface; // its layer surface, if any
};

// Has one of two roles: xdg, toplevel and perhaps decoration for a window, or layer and output for
// a layer surface; the other role's pointers stay null. new_surface makes it and destroy_surface
// frees it.
struct Surface {
  Window handle;
  wl_surface *surface;
  wl_egl_window *egl_window;
  xdg_surface *xdg;
  xdg_toplevel *toplevel;
  zxdg_toplevel_decoration_v1 *decoration;
  zwlr_layer_surface_v1 *layer;
  wp_viewport *viewport;
  wp_fractional_scale_v1 *fractional;
  Output *output; // a layer surface's output
  // Outputs the surface is shown on, without duplicates. remove_output takes an output out before
  // freeing it, so the pointers stay valid.
  std::vector<Output *> entered;
  int width, height;         // surface units, as configured
  int buffer_width, buffer_height;
  int buffer_scale;          // integer scale in use
  uint32_t scale_120;        // fractional scale, 0 when not offered
  bool configured;
  // Set by layer_closed; the main loop destroys the surface later, outside the listener.
  bool closed;
  wl_callback *frame;        // outstanding frame callback
  bool started;              // the mode runs on it
  void *closure;
  // Exists only while the mode runs, and may be null even then, so each use checks it.
  FpsMeter *meter;
  long long due_us;          // when its pause ends
};

// The focus pointers are borrowed: destroy_surface clears them when their surface goes.
struct Seat {
  uint32_t name;
  wl_seat *seat;
  wl_keyboard *keyboard;
  wl_pointer *pointer;
  // Stays null until a usable keymap arrives; key handling checks the state made from it.
  xkb_keymap *keymap;
  xkb_state *state;
  Surface *key_focus;
  Surface *pointer_focus;
  // In surface units, with the fraction cut off.
  int pointer_x, pointer_y;
};

struct Client {
  WaylandSettings settings;
  wl_display *display;
  wl_registry *registry;
  wl_compositor *compositor;
  xdg_wm_base *wm_base;
  zwlr_layer_shell_v1 *layer_shell;
  zxdg_decoration_manager_v1 *decorations;
  wp_viewporter *viewporter;
  wp_fractional_scale_manager_v1 *fractional;
  xkb_context *xkb;
  std::vector<Output *> outputs;
  std::vector<Seat *> seats;
  std::vector<Surface *> surfaces;
  // The last handle given out. It only grows, so a surface made for a new output does not take
  // over an old handle.
  Window next_handle;
  bool quit;
  bool running; // the globals are bound and the first surfaces made
  HostDescriptor *ft;
};

// The one instance shared by the listeners and the loop. It has static storage, so its pointers
// and flags start as null and false.
Client client;
Seat *decoding_seat = nullptr; // the seat whose key is being handed over

// Monotonic time, so that setting the system clock neither stretches nor skips a pause.
long long now_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000LL + ts.tv_nsec / 1000;
}

void check_connection() {
  if (wl_display_get_error(client.display))
    host_wayland_connection_lost();
}

// --- surfaces ---

int surface_scale(const Surface *s) {
  // A layer surface belongs to one output. A window may span several and takes the largest scale:
  // on outputs of 1 and 2 it uses 2. Before it has entered an output it uses 1.
  if (s->output)
    return std::max(1, s->output->scale);
  int scale = 1;
  for (const Output *o : s->entered)
    scale = std::max(scale, o->scale);
  return scale;
}

// Ends the mode on this surface but keeps the surface itself. With started false, the next
// draw_surface runs init_fn again, which is how a scale change makes the mode rebuild its text.
// Calling it on a stopped surface does nothing.
void stop_mode(Surface *s) {
  if (!s->started)
    return;
  HostDescriptor *ft = client.ft;
  if (s->meter) {
    // A mode with its own way of freeing the meter gets to use it; otherwise the common one is
    // used.
    if (ft->fps_free_fn)
      ft->fps_free_fn(s->meter);
    else
      fps_free(s->meter);
    s->meter = nullptr;
  }
  ft->free_fn(nullptr, s->handle, s->closure);
  s->closure = nullptr;
  s->started = false;
}

// The buffer size for the surface's size and scale; the mode is told, and
// the driver checked, before the next frame.
void apply_size(Surface *s) {
  // Scale and output events can come before the first configure. The configure handler calls this
  // again, so nothing is lost by leaving.
  if (!s->configured)
    return;
  int bw, bh;
  // The buffer gets the scaled pixel size while the viewport maps it back to surface units: 1000
  // by 600 at 180 makes a 1500 by 900 buffer shown as 1000 by 600. The buffer scale must be 1
  // here, or the two scalings would combine.
  if (s->scale_120 && s->viewport) {
    bw = wayland_scaled_side(s->width, s->scale_120);
    bh = wayland_scaled_side(s->height, s->scale_120);
    wl_surface_set_buffer_scale(s->surface, 1);
    wp_viewport_set_destination(s->viewport, s->width, s->height);
  } else {
    int scale = surface_scale(s);
    // Multiplied in 64 bits and capped at 1048576 before narrowing, so a huge size cannot overflow
    // an int.
    long long w = static_cast<long long>(s->width) * scale;
    long long h = static_cast<long long>(s->height) * scale;
    bw = static_cast<int>(std::min(w, 1LL << 20));
    bh = static_cast<int>(std::min(h, 1LL << 20));
    if (scale != s->buffer_scale && s->started) {
      // The text was made for the old scale.
      stop_mode(s);
    }
    s->buffer_scale = scale;
    wl_surface_set_buffer_scale(s->surface, scale);
  }
  // Many events lead here without changing the size. Returning spares the mode a needless reshape;
  // the scale requests above have already been made.
  if (bw == s->buffer_width && bh == s->buffer_height && s->egl_window)
    return;
  s->buffer_width = bw;
  s->buffer_height = bh;
  // The EGL window is created once and then resized, so it remains the same object for the
  // surface's whole life.
  if (!s->egl_window)
    s->egl_window = wl_egl_window_create(s->surface, bw, bh);
  else
    wl_egl_window_resize(s->egl_window, bw, bh, 0, 0);
  egl_wayland_register_window(s->handle, s->egl_window, bw, bh);
  // A mode that is not running, perhaps stopped a few lines above, learns the size from
  // draw_surface after its init_fn.
  if (s->started)
    client.ft->reshape_fn(nullptr, s->handle, s->closure, bw, bh);
}

// The order matters: the mode ends while its window still exists, EGL forgets the window before it
// is destroyed, and the role objects go before the wl_surface, decoration before toplevel before
// xdg_surface. It erases from client.surfaces, so a caller looping over the surfaces must loop
// over a copy.
void destroy_surface(Surface *s) {
  stop_mode(s);
  egl_wayland_forget_window(s->handle);
  // An outstanding callback must go too, since its listener data points to the surface freed
  // below.
  if (s->frame)
    wl_callback_destroy(s->frame);
  if (s->egl_window)
    wl_egl_window_destroy(s->egl_window);
  if (s->fractional)
    wp_fractional_scale_v1_destroy(s->fractional);
  if (s->viewport)
    wp_viewport_destroy(s->viewport);
  if (s->decoration)
    zxdg_toplevel_decoration_v1_destroy(s->decoration);
  if (s->toplevel)
    xdg_toplevel_destroy(s->toplevel);
  if (s->xdg)
    xdg_surface_destroy(s->xdg);
  if (s->layer)
    zwlr_layer_surface_v1_destroy(s->layer);
  wl_surface_destroy(s->surface);
  // Clearing this lets a later done event of the same output make a new layer surface.
  if (s->output)
    s->output->surface = nullptr;
  for (Seat *seat : client.seats) {
    if (seat->key_focus == s)
      seat->key_focus = nullptr;
    if (seat->pointer_focus == s)
      seat->pointer_focus = nullptr;
  }
  client.surfaces.erase(
      std::find(client.surfaces.begin(), client.surfaces.end(), s));
  delete s;
}

// A callback fires once, so it is destroyed here. Clearing the field is what lets ready() accept
// the surface again.
void frame_done(void *data, wl_callback *callback, uint32_t) {
  auto *s = static_cast<Surface *>(data);
  wl_callback_destroy(callback);
  if (s->frame == callback)
    s->frame = nullptr;
}
const wl_callback_listener frame_listener = {frame_done};

// Expects a surface that has passed ready(). The mode starts here and not when the surface is
// made, because only now are its size and scale known.
void draw_surface(Surface *s, long long now) {
  HostDescriptor *ft = client.ft;
  if (!s->started) {
    // Must come before init_fn, so that text the mode makes there has the right scale; 180 gives
    // 1.5.
    text_wayland_set_scale(s->scale_120 ? s->scale_120 / 120.0
                                        : static_cast<double>(s->buffer_scale));
    s->closure = ft->init_fn(nullptr, s->handle, ft->setup_arg);
    if (!s->closure)
      abort();
    // The mode has its size before its first draw; apply_size skipped the reshape while it was not
    // running.
    ft->reshape_fn(nullptr, s->handle, s->closure, s->buffer_width,
                   s->buffer_height);
    s->meter = fps_init(nullptr, s->handle);
    s->started = true;
  }
  // A frame request takes effect with the surface's next commit, so it has to come before draw_fn,
  // whose buffer swap does the commit.
  s->frame = wl_surface_frame(s->surface);
  wl_callback_add_listener(s->frame, &frame_listener, s);
  // Comparing the count before and after shows whether the mode swapped buffers during this draw.
  unsigned long swaps = egl_wayland_swap_count();
  unsigned long pause = ft->draw_fn(nullptr, s->handle, s->closure);
  // A draw that showed nothing must still send the frame request, or the
  // surface would wait for a callback that never comes.
  if (egl_wayland_swap_count() == swaps)
    wl_surface_commit(s->surface);
  if (s->meter)
    (ft->fps_fn ? ft->fps_fn : host_default_fps_hook)(nullptr, s->handle,
                                                      s->meter, s->closure);
  // The pause, in microseconds, counts from the start of the loop's pass, not from the end of the
  // draw. With a pause of 20000 and a draw of 8000, about 12000 are left to wait.
  s->due_us = now + static_cast<long long>(pause);
}

// The scan of client.outputs turns the protocol object into our Output and ignores one that was
// never bound; the second test keeps the list free of duplicates.
void surface_enter(void *data, wl_surface *, wl_output *output) {
  auto *s = static_cast<Surface *>(data);
  for (Output *o : client.outputs)
    if (o->output == output &&
        std::find(s->entered.begin(), s->entered.end(), o) == s->entered.end())
      s->entered.push_back(o);
  apply_size(s);
}

// Leaving the output with the largest scale may lower the integer scale, so the size is worked out
// again.
void surface_leave(void *data, wl_surface *, wl_output *output) {
  auto *s = static_cast<Surface *>(data);
  s->entered.erase(std::remove_if(s->entered.begin(), s->entered.end(),
                                  [output](Output *o) {
                                    return o->output == output;
                                  }),
                   s->entered.end());
  apply_size(s);
}
const wl_surface_listener surface_listener = {surface_enter, surface_leave};

// The mode is stopped here because apply_size does so only on its integer path. An unchanged scale
// returns early, since a restart would throw away the mode's progress.
void preferred_scale(void *data, wp_fractional_scale_v1 *, uint32_t scale) {
  auto *s = static_cast<Surface *>(data);
  if (scale == s->scale_120)
    return;
  if (s->started)
    stop_mode(s); // the text was made for the old scale
  s->scale_120 = scale;
  apply_size(s);
}
const wp_fractional_scale_v1_listener fractional_listener = {preferred_scale};

// --- the window ---

void xdg_surface_configure(void *data, xdg_surface *xdg, uint32_t serial) {
  auto *s = static_cast<Surface *>(data);
  xdg_surface_ack_configure(xdg, serial);
  s->configured = true;
  apply_size(s);
}
const xdg_surface_listener xdg_surface_listener_ = {xdg_surface_configure};

// Only stores the size; xdg_surface_configure, which follows, applies it. A size of 0 by 0 gives
// the size from the settings.
void toplevel_configure(void *data, xdg_toplevel *, int32_t width,
                        int32_t height, wl_array *) {
  auto *s = static_cast<Surface *>(data);
  WaylandSize size = wayland_configured_size(
      width, height, client.settings.width, client.settings.height);
  s->width = size.width;
  s->height = size.height;
}

// The window is the only surface in this mode of running, so closing it ends the program, unlike
// layer_closed.
void toplevel_close(void *, xdg_toplevel *) { client.quit = true; }
// This event and the next came with later versions than the 2 bound here; the empty handlers just
// fill the listener table.
void toplevel_bounds(void *, xdg_toplevel *, int32_t, int32_t) {}
void toplevel_capabilities(void *, xdg_toplevel *, wl_array *) {}
const xdg_toplevel_listener toplevel_listener = {
    toplevel_configure, toplevel_close, toplevel_bounds,
    toplevel_capabilities};

// The client draws no frame of its own whichever mode the compositor picks, so the answer is not
// used.
void decoration_configure(void *, zxdg_toplevel_decoration_v1 *, uint32_t) {}
const zxdg_toplevel_decoration_v1_listener decoration_listener = {
    decoration_configure};

// Does what both roles share; the caller adds the role and commits. The braces zero the fields, so
// destroy_surface can tell which objects were made.
Surface *new_surface() {
  auto *s = new Surface{};
  // Incremented first, so handles start at 1 and 0 remains X's None.
  s->handle = ++client.next_handle;
  s->surface = wl_compositor_create_surface(client.compositor);
  s->buffer_scale = 1;
  wl_surface_add_listener(s->surface, &surface_listener, s);
  // Both globals are needed: a fractional buffer size is of use only if a viewport can map it back
  // to surface units. Otherwise scale_120 stays 0 and apply_size uses integer scales.
  if (client.viewporter && client.fractional) {
    s->viewport = wp_viewporter_get_viewport(client.viewporter, s->surface);
    s->fractional = wp_fractional_scale_manager_v1_get_fractional_scale(
        client.fractional, s->surface);
    wp_fractional_scale_v1_add_listener(s->fractional, &fractional_listener, s);
  }
  client.surfaces.push_back(s);
  return s;
}

void make_window() {
  Surface *s = new_surface();
  s->width = client.settings.width;
  s->height = client.settings.height;
  s->xdg = xdg_wm_base_get_xdg_surface(client.wm_base, s->surface);
  xdg_surface_add_listener(s->xdg, &xdg_surface_listener_, s);
  s->toplevel = xdg_surface_get_toplevel(s->xdg);
  xdg_toplevel_add_listener(s->toplevel, &toplevel_listener, s);
  xdg_toplevel_set_app_id(s->toplevel, "engine");
  xdg_toplevel_set_title(s->toplevel, "engine");
  if (client.decorations) {
    s->decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(
        client.decorations, s->toplevel);
    zxdg_toplevel_decoration_v1_add_listener(s->decoration,
                                             &decoration_listener, s);
    zxdg_toplevel_decoration_v1_set_mode(
        s->decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
  }
  // A null output leaves the choice of screen to the compositor.
  if (client.settings.fullscreen)
    xdg_toplevel_set_fullscreen(s->toplevel, nullptr);
  // A commit without a buffer asks for the first configure. Nothing may be drawn before that
  // arrives.
  wl_surface_commit(s->surface);
}

// --- layers ---

void layer_configure(void *data, zwlr_layer_surface_v1 *layer, uint32_t serial,
                     uint32_t width, uint32_t height) {
  auto *s = static_cast<Surface *>(data);
  zwlr_layer_surface_v1_ack_configure(layer, serial);
  // The sides are unsigned and are capped before the cast: 3000000000 becomes 65535, where a bare
  // cast would turn negative and pick the fallback.
  WaylandSize size = wayland_configured_size(
      static_cast<int>(std::min(width, 65535u)),
      static_cast<int>(std::min(height, 65535u)), client.settings.width,
      client.settings.height);
  s->width = size.width;
  s->height = size.height;
  s->configured = true;
  apply_size(s);
}

// Only marks the surface. The other outputs' surfaces go on, and the main loop destroys this one
// once dispatching is over.
void layer_closed(void *data, zwlr_layer_surface_v1 *) {
  static_cast<Surface *>(data)->closed = true;
}
const zwlr_layer_surface_v1_listener layer_listener = {layer_configure,
                                                       layer_closed};

// The default stands for the overlay; a plain window does not get here, as the callers of
// make_layer_surface check the kind.
uint32_t layer_of(WaylandSurfaceKind kind) {
  switch (kind) {
  case WAYLAND_LAYER_BACKGROUND:
    return ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND;
  case WAYLAND_LAYER_BOTTOM:
    return ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM;
  case WAYLAND_LAYER_TOP:
    return ZWLR_LAYER_SHELL_V1_LAYER_TOP;
  default:
    return ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY;
  }
}

// May be called repeatedly for one output, as each done event does. An output that has its
// surface, or one beyond the limit on surfaces, is left alone.
void make_layer_surface(Output *o) {
  if (o->surface || static_cast<int>(client.surfaces.size()) >=
                        modeshim_slot_limit)
    return;
  Surface *s = new_surface();
  s->output = o;
  o->surface = s;
  WaylandSurfaceKind kind = client.settings.kind;
  s->layer = zwlr_layer_shell_v1_get_layer_surface(
      client.layer_shell, s->surface, o->output, layer_of(kind), "engine");
  zwlr_layer_surface_v1_add_listener(s->layer, &layer_listener, s);
  // A size of 0 leaves the size to the compositor. The protocol allows that only with opposite
  // edges anchored, hence all four anchors below; together they fill the output.
  zwlr_layer_surface_v1_set_size(s->layer, 0, 0);
  zwlr_layer_surface_v1_set_anchor(
      s->layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                    ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                    ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                    ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
  // With -1 the surface reaches under panels instead of being moved to make room for them.
  zwlr_layer_surface_v1_set_exclusive_zone(s->layer, -1);
  // The upper two layers take the keyboard, which also lets the quit keys work. The lower two take
  // none, so typing goes on reaching ordinary windows.
  bool keys = kind == WAYLAND_LAYER_TOP || kind == WAYLAND_LAYER_OVERLAY;
  zwlr_layer_surface_v1_set_keyboard_interactivity(
      s->layer, keys ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE
                     : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
  wl_surface_set_buffer_scale(s->surface, std::max(1, o->scale));
  // Commits the role and its settings without a buffer, which asks for layer_configure.
  wl_surface_commit(s->surface);
}

// --- outputs ---

void output_geometry(void *, wl_output *, int32_t, int32_t, int32_t, int32_t,
                     int32_t, const char *, const char *, int32_t) {}
// Sizes come from configure events, so the output's resolution is not needed.
void output_mode(void *, wl_output *, uint32_t, int32_t, int32_t, int32_t) {}

// Ends a batch of output events, so a scale stored by output_scale takes effect here.
void output_done(void *data, wl_output *) {
  auto *o = static_cast<Output *>(data);
  o->done = true;
  // Serves outputs plugged in later. During the start-up round trips running is still false, and
  // wayland_run makes those surfaces itself.
  if (client.running && client.settings.kind != WAYLAND_WINDOW)
    make_layer_surface(o);
  for (Surface *s : client.surfaces)
    if (s->output == o ||
        std::find(s->entered.begin(), s->entered.end(), o) != s->entered.end())
      apply_size(s);
}

void output_scale(void *data, wl_output *, int32_t factor) {
  // The limits keep the later multiplication by the scale positive and small.
  static_cast<Output *>(data)->scale = std::clamp(factor, 1, 16);
}
void output_name(void *, wl_output *, const char *) {}
void output_description(void *, wl_output *, const char *) {}
const wl_output_listener output_listener = {output_geometry, output_mode,
                                            output_done,     output_scale,
                                            output_name,     output_description};

// Loops over a copy because destroy_surface erases from client.surfaces. A window outlives the
// output and only drops it from its list, which would otherwise hold a freed pointer.
void remove_output(Output *o) {
  for (Surface *s : std::vector<Surface *>(client.surfaces)) {
    if (s->output == o) {
      destroy_surface(s);
      continue;
    }
    s->entered.erase(std::remove(s->entered.begin(), s->entered.end(), o),
                     s->entered.end());
  }
  wl_output_destroy(o->output);
  client.outputs.erase(
      std::find(client.outputs.begin(), client.outputs.end(), o));
  delete o;
}

// --- input ---

Surface *surface_of(wl_surface *surface) {
  // A surface that is already gone may arrive as null in an event; it matches nothing, and the
  // focus becomes null.
  for (Surface *s : client.surfaces)
    if (s->surface == surface)
      return s;
  return nullptr;
}

// Installed as host_key_decoder, which passes no seat, so the seat comes from decoding_seat.
// Outside keyboard_key that is null and both results stay as the caller set them.
void decode_key(unsigned keycode, char *ch, KeySym *keysym) {
  Seat *seat = decoding_seat;
  if (!seat || !seat->state)
    return;
  xkb_keysym_t sym = xkb_state_key_get_one_sym(seat->state, keycode);
  *keysym = static_cast<KeySym>(sym);
  char text[8] = {};
  // The count is in UTF-8 bytes, so only single-byte characters are passed on: "q" sets ch, while
  // an accented letter of two bytes leaves it alone and gives only its keysym. xkbcommon also
  // applies Control here, which turns Control-C into 3.
  int n = xkb_state_key_get_utf8(seat->state, keycode, text, sizeof text);
  if (n == 1)
    *ch = text[0];
}

// Offers an event to the mode of the surface, as the X host does.
bool offer_event(Surface *s, XEvent *event) {
  // A surface whose mode has not started takes nothing, so a quit key still works there.
  if (!s || !s->started)
    return false;
  return client.ft->event_fn(nullptr, s->handle, s->closure, event) != 0;
}

void keyboard_keymap(void *data, wl_keyboard *, uint32_t format, int32_t fd,
                     uint32_t size) {
  auto *seat = static_cast<Seat *>(data);
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) {
    // The descriptor belongs to the client from here on, so it is closed even when the keymap is
    // refused.
    close(fd);
    return;
  }
  void *map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // The mapping stays valid after the close, so one close serves both outcomes of mmap.
  close(fd);
  if (map == MAP_FAILED)
    return;
  // strnlen stops at the terminator, or at the mapping's end if there is none.
  xkb_keymap *keymap = xkb_keymap_new_from_buffer(
      client.xkb, static_cast<const char *>(map), strnlen(static_cast<const char *>(map), size),
      XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(map, size);
  // A keymap that does not compile leaves the previous one in use.
  if (!keymap)
    return;
  if (seat->state)
    xkb_state_unref(seat->state);
  if (seat->keymap)
    xkb_keymap_unref(seat->keymap);
  seat->keymap = keymap;
  seat->state = xkb_state_new(keymap);
}

void keyboard_enter(void *data, wl_keyboard *, uint32_t, wl_surface *surface,
                    wl_array *) {
  static_cast<Seat *>(data)->key_focus = surface_of(surface);
}

void keyboard_leave(void *data, wl_keyboard *, uint32_t, wl_surface *) {
  static_cast<Seat *>(data)->key_focus = nullptr;
}

void keyboard_key(void *data, wl_keyboard *, uint32_t, uint32_t time,
                  uint32_t key, uint32_t state) {
  // Presses only. The mode is offered the key first, and a quit key counts only if the mode did
  // not take it. Without a keymap no key can be decoded, so the event is dropped.
  auto *seat = static_cast<Seat *>(data);
  if (state != WL_KEYBOARD_KEY_STATE_PRESSED || !seat->state)
    return;
  XEvent event = {};
  event.xkey.type = KeyPress;
  event.xkey.window = seat->key_focus ? seat->key_focus->handle : None;
  event.xkey.time = time;
  // XKB keycodes are evdev codes plus 8: Escape is 1 in evdev and 9 here.
  event.xkey.keycode = key + 8;
  event.xkey.same_screen = True;
  // Set before the event is offered, since the mode may decode the key inside its event_fn, and
  // cleared after our own decoding.
  decoding_seat = seat;
  bool taken = offer_event(seat->key_focus, &event);
  char ch = 0;
  KeySym sym = NoSymbol;
  host_decode_key(&event.xkey, &ch, &sym);
  decoding_seat = nullptr;
  if (!taken && wayland_quit_key(ch))
    client.quit = true;
}

void keyboard_modifiers(void *data, wl_keyboard *, uint32_t, uint32_t depressed,
                        uint32_t latched, uint32_t locked, uint32_t group) {
  // The compositor's group goes in as the locked layout, the last argument; the depressed and
  // latched layouts are 0.
  auto *seat = static_cast<Seat *>(data);
  if (seat->state)
    xkb_state_update_mask(seat->state, depressed, latched, locked, 0, 0, group);
}

// Repeat is left to clients by the protocol and not done here, so a held key gives one press.
void keyboard_repeat(void *, wl_keyboard *, int32_t, int32_t) {}
const wl_keyboard_listener keyboard_listener = {
    keyboard_keymap, keyboard_enter,     keyboard_leave,
    keyboard_key,    keyboard_modifiers, keyboard_repeat};

// Stores the position as well, since a click may follow without any motion.
void pointer_enter(void *data, wl_pointer *, uint32_t, wl_surface *surface,
                   wl_fixed_t x, wl_fixed_t y) {
  auto *seat = static_cast<Seat *>(data);
  seat->pointer_focus = surface_of(surface);
  seat->pointer_x = wl_fixed_to_int(x);
  seat->pointer_y = wl_fixed_to_int(y);
}

void pointer_leave(void *data, wl_pointer *, uint32_t, wl_surface *) {
  static_cast<Seat *>(data)->pointer_focus = nullptr;
}

// Motion is only remembered for the next button event; the mode is not sent motion events.
void pointer_motion(void *data, wl_pointer *, uint32_t, wl_fixed_t x,
                    wl_fixed_t y) {
  auto *seat = static_cast<Seat *>(data);
  seat->pointer_x = wl_fixed_to_int(x);
  seat->pointer_y = wl_fixed_to_int(y);
}

// A press and a release of the X button, in buffer pixels.
void send_button(Seat *seat, unsigned button, uint32_t time, bool press) {
  // The pointer may be over no surface, and button is 0 for codes without an X number.
  Surface *s = seat->pointer_focus;
  if (!s || !button)
    return;
  XEvent event = {};
  event.xbutton.type = press ? ButtonPress : ButtonRelease;
  event.xbutton.window = s->handle;
  event.xbutton.time = time;
  event.xbutton.button = button;
  event.xbutton.x = seat->pointer_x * s->buffer_scale;
  event.xbutton.y = seat->pointer_y * s->buffer_scale;
  event.xbutton.same_screen = True;
  offer_event(s, &event);
}

void pointer_button(void *data, wl_pointer *, uint32_t, uint32_t time,
                    uint32_t button, uint32_t state) {
  send_button(static_cast<Seat *>(data), wayland_pointer_button(button), time,
              state == WL_POINTER_BUTTON_STATE_PRESSED);
}

void pointer_axis(void *data, wl_pointer *, uint32_t time, uint32_t axis,
                  wl_fixed_t value) {
  double v = wl_fixed_to_double(value);
  if (v == 0)
    return;
  auto *seat = static_cast<Seat *>(data);
  unsigned button = wayland_wheel_button(axis, v);
  // As in X, a wheel step is a press followed at once by a release. Only the sign of the value
  // counts, not its amount.
  send_button(seat, button, time, true);
  send_button(seat, button, time, false);
}

void pointer_frame(void *, wl_pointer *) {}
void pointer_axis_source(void *, wl_pointer *, uint32_t) {}
void pointer_axis_stop(void *, wl_pointer *, uint32_t, uint32_t) {}
void pointer_axis_discrete(void *, wl_pointer *, uint32_t, int32_t) {}
void pointer_axis_value120(void *, wl_pointer *, uint32_t, int32_t) {}
const wl_pointer_listener pointer_listener = {
    pointer_enter,       pointer_leave,     pointer_motion,
    pointer_button,      pointer_axis,      pointer_frame,
    pointer_axis_source, pointer_axis_stop, pointer_axis_discrete,
    pointer_axis_value120};

// Also runs when there is no keyboard. The focus is cleared here because no leave event will
// follow the release.
void drop_keyboard(Seat *seat) {
  if (seat->keyboard)
    wl_keyboard_release(seat->keyboard);
  seat->keyboard = nullptr;
  seat->key_focus = nullptr;
}

void drop_pointer(Seat *seat) {
  if (seat->pointer)
    wl_pointer_release(seat->pointer);
  seat->pointer = nullptr;
  seat->pointer_focus = nullptr;
}

// Each event states the full set of capabilities, so a device already held is kept, a new one is
// fetched and a missing one dropped.
void seat_capabilities(void *data, wl_seat *wl_seat, uint32_t caps) {
  auto *seat = static_cast<Seat *>(data);
  bool keyboard = caps & WL_SEAT_CAPABILITY_KEYBOARD;
  bool pointer = caps & WL_SEAT_CAPABILITY_POINTER;
  if (keyboard && !seat->keyboard) {
    seat->keyboard = wl_seat_get_keyboard(wl_seat);
    wl_keyboard_add_listener(seat->keyboard, &keyboard_listener, seat);
  } else if (!keyboard) {
    drop_keyboard(seat);
  }
  if (pointer && !seat->pointer) {
    seat->pointer = wl_seat_get_pointer(wl_seat);
    wl_pointer_add_listener(seat->pointer, &pointer_listener, seat);
  } else if (!pointer) {
    drop_pointer(seat);
  }
}

void seat_name(void *, wl_seat *, const char *) {}
const wl_seat_listener seat_listener = {seat_capabilities, seat_name};

void remove_seat(Seat *seat) {
  // The devices go before the seat they came from, and the state before its keymap.
  drop_keyboard(seat);
  drop_pointer(seat);
  if (seat->state)
    xkb_state_unref(seat->state);
  if (seat->keymap)
    xkb_keymap_unref(seat->keymap);
  wl_seat_release(seat->seat);
  client.seats.erase(std::find(client.seats.begin(), client.seats.end(), seat));
  delete seat;
}

// --- globals ---

void wm_base_ping(void *, xdg_wm_base *base, uint32_t serial) {
  // A client that does not answer pings is taken for hung by the compositor.
  xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener wm_base_listener = {wm_base_ping};

template <typename T>
T *bind(wl_registry *registry, uint32_t name, const wl_interface *interface,
        uint32_t offered, uint32_t wanted) {
  // Asking for more than is offered is a protocol error, so the lower version wins: 6 offered and
  // 4 wanted binds 4.
  return static_cast<T *>(
      wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

void registry_global(void *, wl_registry *registry, uint32_t name,
                     const char *interface, uint32_t version) {
  // An older compositor global lacks set_buffer_scale and is passed over, which leaves
  // client.compositor null and ends in missing().
  if (strcmp(interface, wl_compositor_interface.name) == 0 &&
      version >= 3) {
    client.compositor = bind<wl_compositor>(
        registry, name, &wl_compositor_interface, version, COMPOSITOR_VERSION);
  } else if (strcmp(interface, xdg_wm_base_interface.name) == 0) {
    client.wm_base = bind<xdg_wm_base>(registry, name, &xdg_wm_base_interface,
                                       version, XDG_WM_BASE_VERSION);
    xdg_wm_base_add_listener(client.wm_base, &wm_base_listener, nullptr);
  } else if (strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
    client.layer_shell = bind<zwlr_layer_shell_v1>(
        registry, name, &zwlr_layer_shell_v1_interface, version,
        LAYER_SHELL_VERSION);
  } else if (strcmp(interface, zxdg_decoration_manager_v1_interface.name) ==
             0) {
    client.decorations = bind<zxdg_decoration_manager_v1>(
        registry, name, &zxdg_decoration_manager_v1_interface, version, 1);
  } else if (strcmp(interface, wp_viewporter_interface.name) == 0) {
    client.viewporter = bind<wp_viewporter>(registry, name,
                                            &wp_viewporter_interface, version, 1);
  } else if (strcmp(interface, wp_fractional_scale_manager_v1_interface.name) ==
             0) {
    client.fractional = bind<wp_fractional_scale_manager_v1>(
        registry, name, &wp_fractional_scale_manager_v1_interface, version, 1);
  } else if (strcmp(interface, wl_output_interface.name) == 0 &&
             version >= OUTPUT_VERSION) {
    // The listener is attached in the same callback that binds, so no event of the output is lost.
    // The scale is 1 until the compositor says otherwise.
    auto *o = new Output{};
    o->name = name;
    o->scale = 1;
    o->output = bind<wl_output>(registry, name, &wl_output_interface, version,
                                OUTPUT_VERSION);
    wl_output_add_listener(o->output, &output_listener, o);
    client.outputs.push_back(o);
  } else if (strcmp(interface, wl_seat_interface.name) == 0) {
    auto *seat = new Seat{};
    seat->name = name;
    seat->seat =
        bind<wl_seat>(registry, name, &wl_seat_interface, version, SEAT_VERSION);
    wl_seat_add_listener(seat->seat, &seat_listener, seat);
    client.seats.push_back(seat);
  }
}

void registry_global_remove(void *, wl_registry *, uint32_t name) {
  for (Output *o : client.outputs)
    if (o->name == name) {
      // The removal erases from the vector being looped over, so the function has to return
      // straight after it.
      remove_output(o);
      return;
    }
  for (Seat *seat : client.seats)
    if (seat->name == name) {
      remove_seat(seat);
      return;
    }
}
const wl_registry_listener registry_listener = {registry_global,
                                                registry_global_remove};

[[noreturn]] void missing(const char *interface, const char *needed_for) {
  fprintf(stderr, "%s: the compositor offers no %s, which %s needs\n",
          progname, interface, needed_for);
  exit(1);
}

void roundtrip() {
  if (wl_display_roundtrip(client.display) < 0)
    host_wayland_connection_lost();
}

bool ready(const Surface *s, long long now) {
  // due_us starts at 0, so a new surface is drawn as soon as it is configured.
  return s->configured && !s->closed && !s->frame && s->egl_window &&
         s->buffer_width > 0 && now >= s->due_us;
}

// Waits for the compositor or the next pause to end; false on a failed
// connection.
void wait_and_dispatch(int timeout_ms) {
  wl_display *d = client.display;
  // prepare_read fails while events are still queued. They are dispatched first, or poll() could
  // sleep on work already received.
  while (wl_display_prepare_read(d) != 0)
    if (wl_display_dispatch_pending(d) < 0)
      host_wayland_connection_lost();
  // Requests must leave before the sleep; otherwise the compositor would not see the last commit
  // and would have nothing to answer.
  if (wl_display_flush(d) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(d);
    host_wayland_connection_lost();
  }
  pollfd pfd = {wl_display_get_fd(d), POLLIN, 0};
  long long before = now_us();
  int n = poll(&pfd, 1, timeout_ms);
  long long slept = now_us() - before;
  // A successful prepare_read must be followed by either a read or a cancel, so the timeout and an
  // interrupted poll() take the other branch.
  if (n > 0 && (pfd.revents & POLLIN)) {
    if (wl_display_read_events(d) < 0)
      host_wayland_connection_lost();
  } else {
    wl_display_cancel_read(d);
    if (n > 0 && (pfd.revents & (POLLHUP | POLLERR)))
      host_wayland_connection_lost();
  }
  if (wl_display_dispatch_pending(d) < 0)
    host_wayland_connection_lost();
  check_connection();
  // Every running meter gets the whole wait, whichever surface or event ended it.
  for (Surface *s : client.surfaces)
    if (s->meter && slept > 0)
      fps_slept(s->meter, static_cast<unsigned long>(slept));
}

} // namespace

int wayland_run(const WaylandSettings &settings) {
  client.settings = settings;
  client.ft = nocturne_function_table;
  client.display = wl_display_connect(nullptr);
  if (!client.display) {
    const char *name = getenv("WAYLAND_DISPLAY");
    fprintf(stderr, "%s: cannot connect to the Wayland compositor %s\n",
            progname, name && *name ? name : "wayland-0");
    exit(1);
  }
  client.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  host_key_decoder = decode_key;
  egl_wayland_set_display(client.display);
  client.registry = wl_display_get_registry(client.display);
  wl_registry_add_listener(client.registry, &registry_listener, nullptr);
  // registry_global runs inside this call and binds what it finds.
  roundtrip();
  roundtrip(); // the outputs' and seats' first events

  if (!client.compositor)
    missing("wl_compositor", "every surface");
  bool layers = settings.kind != WAYLAND_WINDOW;
  if (layers && !client.layer_shell)
    missing("zwlr_layer_shell_v1", "-layer");
  if (!layers && !client.wm_base)
    missing("xdg_wm_base", "a window");

  // Layers need one slot per output. This must come before the first make_layer_surface, which
  // checks the limit.
  if (layers)
    modeshim_slot_limit = MODESHIM_SLOT_MAX;
  ya_rand_init(0);
  client.running = true;
  if (layers) {
    // An output that has not sent done yet gets its surface from output_done, which is allowed to
    // make one now that running is true.
    for (Output *o : client.outputs)
      if (o->done)
        make_layer_surface(o);
  } else {
    make_window();
  }

  while (!client.quit) {
    long long now = now_us();
    // Closed surfaces go first, so the copy made for drawing holds only live ones.
    for (Surface *s : std::vector<Surface *>(client.surfaces))
      if (s->closed)
        destroy_surface(s);
    for (Surface *s : std::vector<Surface *>(client.surfaces))
      if (!client.quit && ready(s, now))
        draw_surface(s, now);
    if (client.quit)
      break;
    // Sleep until the first pause ends; surfaces waiting for a frame
    // callback or a configure wait for the compositor alone.
    long long wake = LLONG_MAX;
    // Drawing took time, so the clock is read again; the old value would make the sleep too long.
    now = now_us();
    for (const Surface *s : client.surfaces)
      if (s->configured && !s->closed && !s->frame)
        wake = std::min(wake, s->due_us);
    // With no pause to wait for, poll() sleeps without limit until the compositor sends something,
    // for instance when no output is connected.
    int timeout = -1;
    // Microseconds are rounded up to milliseconds, so the loop does not wake just short of the
    // time and spin: 12500 gives 13. An overdue surface gives 0, and the upper bound keeps the
    // cast within an int.
    if (wake != LLONG_MAX)
      timeout = static_cast<int>(
          std::clamp((wake - now + 999) / 1000, 0LL, 1000000LL));
    wait_and_dispatch(timeout);
  }

  for (Surface *s : std::vector<Surface *>(client.surfaces))
    destroy_surface(s);
  // No more dispatching follows, so the destroy requests are sent explicitly.
  wl_display_flush(client.display);
  return 0;
}
