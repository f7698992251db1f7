// What the Wayland host's client files share: the records of the
// compositor's globals, its outputs, the seats, the surfaces and the mode
// running on them, and the few calls between the files. Each file owns one
// concern: client.cpp the connection, the globals and the loop; output.cpp
// the outputs, which of them are chosen and how a span lays them out;
// input.cpp the seats; surface.cpp the surfaces, their sizes and frames,
// and the mode on them; lock.cpp the session lock (lock_box.cpp draws its
// password box, lock_prompt.cpp holds the prompt's state, pam_check.cpp
// checks the password).
#pragma once

#include <X11/Xlib.h>
#include <cstdint>
#include <string>
#include <vector>

#include "base/host.h"
#include "host/wayland/span.h"
#include "host/wayland/startup.h"

struct FpsMeter;
struct LockPlain;
struct Surface;
struct ext_session_lock_manager_v1;
struct ext_session_lock_surface_v1;
struct wl_callback;
struct wl_compositor;
struct wl_display;
struct wl_egl_window;
struct wl_keyboard;
struct wl_output;
struct wl_pointer;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_subcompositor;
struct wl_surface;
struct wp_fractional_scale_manager_v1;
struct wp_fractional_scale_v1;
struct wp_viewport;
struct wp_viewporter;
struct xdg_surface;
struct xdg_toplevel;
struct xdg_wm_base;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;
struct zxdg_decoration_manager_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct zxdg_toplevel_decoration_v1;

// One running mode: the window handle it knows, its closure and meter, and
// when its pause ends. A surface has one of its own; with -span, every
// surface shows the one of the span.
struct Scene {
  Window handle;
  void *closure;
  FpsMeter *meter;
  bool started;
  long long due_us;
  // A size, scale or layout not drawn yet: the next frame is due at once,
  // whatever the pause, and the pause starts again from it.
  bool redraw;
  // A span's parts as last laid out: each surface, its place in its
  // picture and its buffer's size.
  std::vector<long long> drawn_layout;
  // Buffer pixels the mode draws, 0 before the first; a span's mode rests
  // at its finest part's picture between frames.
  int width, height;
  int told_width, told_height; // the size the mode was last told
  double text_scale;  // buffer pixels per surface unit
  std::vector<SpanPart> parts; // a span's, as its surfaces' span_part count
};

struct Output {
  uint32_t global;
  wl_output *output;
  zxdg_output_v1 *xdg;
  std::string name;     // "DP-1", "HEADLESS-2"; empty until told
  int32_t scale;
  int x, y;             // logical position and size (xdg-output), or the
  int width, height;    // compositor's position and the mode over the scale
  int mode_width, mode_height;
  bool logical_known;   // xdg-output gave the logical geometry
  bool done;            // the first full description arrived
  bool reported;        // its absence was reported
  Surface *surface;     // its layer or lock surface with the engine, if any
  LockPlain *plain;     // while locked, its lock surface without the engine
};

struct Surface {
  wl_surface *surface;
  wl_egl_window *egl_window;
  xdg_surface *xdg;
  xdg_toplevel *toplevel;
  zxdg_toplevel_decoration_v1 *decoration;
  zwlr_layer_surface_v1 *layer;
  ext_session_lock_surface_v1 *lock_surface;
  wp_viewport *viewport;
  wp_fractional_scale_v1 *fractional;
  Output *output;           // a layer or lock surface's output
  Output *fullscreen_on;    // the output a window was made full screen on
  std::vector<Output *> entered;
  int width, height;        // surface units, as configured
  int buffer_width, buffer_height;
  int buffer_scale;         // integer scale in use
  uint32_t scale_120;       // fractional scale, 0 when not offered
  bool configured;
  bool closed;
  wl_callback *frame;       // outstanding frame callback
  long long frame_asked_us; // when it was asked for
  Scene *scene;             // its own, or the span's
  int span_part;            // its part of the span; -1 for none
  // Where the surface's top left lies in the scene's picture, y downwards,
  // and the picture's pixels per surface unit: pointer positions become
  // picture positions.
  int scene_x, scene_y;
  double scene_scale;
};

struct Seat {
  uint32_t global;
  wl_seat *seat;
  wl_keyboard *keyboard;
  wl_pointer *pointer;
  xkb_keymap *keymap;
  xkb_state *state;
  Surface *key_focus;
  wl_surface *key_focus_surface; // the engine's or not (a lock's plain one)
  Surface *pointer_focus;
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
  zxdg_output_manager_v1 *output_manager;
  wp_viewporter *viewporter;
  wp_fractional_scale_manager_v1 *fractional;
  ext_session_lock_manager_v1 *lock_manager;
  wl_subcompositor *subcompositor;
  wl_shm *shm;
  xkb_context *xkb;
  std::vector<Output *> outputs;
  std::vector<Seat *> seats;
  std::vector<Surface *> surfaces;
  Scene *span;          // with -span, the one scene of every surface
  bool span_changed;    // the span must be laid out again
  Window next_handle;
  bool quit;
  bool running; // the globals are bound and the first surfaces made
  HostDescriptor *ft;
};

extern Client client;

long long wayland_now_us();
void wayland_roundtrip();

// output.cpp
void output_add(wl_registry *, uint32_t global, uint32_t version);
void output_bind_xdg(Output *);
uint32_t output_xdg_version(uint32_t offered);
void output_remove(Output *);
Output *output_named(const std::string &name);
// Whether the user's -output list takes the output.
bool output_chosen(const Output *);
// Layer surfaces for the chosen outputs that have none; one line for each
// name in the list that no output has yet (once each).
void outputs_arrange();
// The span laid out again over the surfaces as the outputs now lie.
void span_lay_out();

// surface.cpp
Surface *surface_new_window();
Surface *surface_new_layer(Output *);
Surface *surface_new_lock(Output *);
void surface_destroy(Surface *);
void surface_apply_size(Surface *);
bool surface_ready(const Surface *, long long now);
Surface *surface_of(wl_surface *);
Scene *scene_new();
void scene_stop(Scene *);
// Tells the started mode the size it draws at, when it was told another.
void scene_tell_size(Scene *, int width, int height);
// Draws the scene on the surfaces that show it, if it is due.
void scene_draw(Scene *, long long now);
// When the scene wants drawing next, LLONG_MAX for "when the compositor
// says so".
long long scene_wake(const Scene *);
// The surfaces that show the scene.
std::vector<Surface *> scene_surfaces(const Scene *);

// input.cpp
void seat_add(wl_registry *, uint32_t global, uint32_t version);
void seat_remove(Seat *);
void seats_forget_surface(const Surface *);
void input_init();

// lock.cpp
// Before connecting: the process made undumpable, the command's return
// put off until the lock holds (-daemonize), the password checker
// started. Exits with one line and status 1 when it cannot.
void lock_prepare();
// Once the globals are bound: the lock asked for. Exits with one line and
// status 1 when the compositor offers no session lock.
void lock_begin();
// A lock surface for an output that has none: the engine's when the
// -output list takes it, else one of the background colour.
void lock_cover(Output *);
void lock_forget_output(Output *);
// The lock surface of a wl_surface on the output; the caller listens.
ext_session_lock_surface_v1 *lock_surface_new(wl_surface *, Output *);
void lock_forget_surface(wl_surface *);
// Input while locked: it goes to the prompt and never to the mode.
void lock_key(Seat *, uint32_t key, uint32_t state);
void lock_touch();
// When the lock next wants to act by itself; its descriptor to poll (-1
// for none), and what to do once it is readable.
long long lock_wake(long long now);
void lock_tick(long long now);
int lock_fd();
void lock_readable();
// 0 once the password unlocked the session, else 1.
int lock_status();
