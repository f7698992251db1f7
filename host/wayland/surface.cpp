// Surfaces and the mode on them. A surface is drawn when three things
// hold: the compositor has configured it, it has no frame callback
// outstanding (the compositor shows it and wants a new frame), and the
// pause the mode asked for after its last frame is over, or the compositor
// gave it a size or scale not drawn yet: a resized surface never waits out
// a long pause with a picture of the old size. A surface the
// compositor does not show gets no frame callback, so it is never drawn
// and the loop sleeps until something arrives: a hidden surface costs
// nothing. A span is drawn when its pause is over and each of its surfaces
// wants a frame, or has waited for one so long that the compositor must be
// hiding it, and is shown on all of them at once, so that they always show
// the same frame: its pace is the slowest output's shown, not the sum of
// all of them.
//
// The mode lives in a Scene, not in the surface: a change of scale, size
// or output remakes the buffers and tells the mode the new size, and the
// engine, its motion, the trackball and the meter go on as they were.
#include "host/wayland/client_internal.h"

#include "base/host.h"
#include "fps/fps.h"
#include "gl/egl_wayland.h"
#include "host/wayland/client.h"
#include "text/texfont.h"
#include "text/texfont_wayland.h"

#include "ext-session-lock-v1-client-protocol.h"
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <wayland-client.h>
#include <wayland-egl.h>

namespace {

int integer_scale(const Surface *s) {
  if (s->output)
    return std::max(1, s->output->scale);
  int scale = 1;
  for (const Output *o : s->entered)
    scale = std::max(scale, o->scale);
  return scale;
}

// The compositor may ignore whatever lies beneath the whole surface.
void set_opaque(Surface *s) {
  wl_region *region = wl_compositor_create_region(client.compositor);
  wl_region_add(region, 0, 0, s->width, s->height);
  wl_surface_set_opaque_region(s->surface, region);
  wl_region_destroy(region);
}

void frame_done(void *data, wl_callback *callback, uint32_t) {
  auto *s = static_cast<Surface *>(data);
  wl_callback_destroy(callback);
  if (s->frame == callback)
    s->frame = nullptr;
}
const wl_callback_listener frame_listener = {frame_done};

void surface_enter(void *data, wl_surface *, wl_output *output) {
  auto *s = static_cast<Surface *>(data);
  for (Output *o : client.outputs)
    if (o->output == output &&
        std::find(s->entered.begin(), s->entered.end(), o) == s->entered.end())
      s->entered.push_back(o);
  surface_apply_size(s);
}

void surface_leave(void *data, wl_surface *, wl_output *output) {
  auto *s = static_cast<Surface *>(data);
  s->entered.erase(std::remove_if(s->entered.begin(), s->entered.end(),
                                  [output](Output *o) {
                                    return o->output == output;
                                  }),
                   s->entered.end());
  surface_apply_size(s);
}
// libwayland 1.22 added events for wl_surface version 6, which is never
// bound here: they are never sent, but the listener has their members.
#if WAYLAND_VERSION_MAJOR > 1 || WAYLAND_VERSION_MINOR >= 22
void surface_preferred_buffer_scale(void *, wl_surface *, int32_t) {}
void surface_preferred_buffer_transform(void *, wl_surface *, uint32_t) {}
#endif
const wl_surface_listener surface_listener = {
    surface_enter, surface_leave,
#if WAYLAND_VERSION_MAJOR > 1 || WAYLAND_VERSION_MINOR >= 22
    surface_preferred_buffer_scale, surface_preferred_buffer_transform,
#endif
};

void preferred_scale(void *data, wp_fractional_scale_v1 *, uint32_t scale) {
  auto *s = static_cast<Surface *>(data);
  if (scale == s->scale_120)
    return;
  s->scale_120 = scale;
  surface_apply_size(s);
}
const wp_fractional_scale_v1_listener fractional_listener = {preferred_scale};

Surface *new_surface(Scene *scene) {
  auto *s = new Surface{};
  s->surface = wl_compositor_create_surface(client.compositor);
  s->buffer_scale = 1;
  s->scene = scene;
  s->span_part = -1;
  wl_surface_add_listener(s->surface, &surface_listener, s);
  if (client.viewporter && client.fractional) {
    s->viewport = wp_viewporter_get_viewport(client.viewporter, s->surface);
    s->fractional = wp_fractional_scale_manager_v1_get_fractional_scale(
        client.fractional, s->surface);
    wp_fractional_scale_v1_add_listener(s->fractional, &fractional_listener, s);
  }
  client.surfaces.push_back(s);
  return s;
}

// --- the window ---

void xdg_surface_configure(void *data, xdg_surface *xdg, uint32_t serial) {
  auto *s = static_cast<Surface *>(data);
  xdg_surface_ack_configure(xdg, serial);
  s->configured = true;
  surface_apply_size(s);
}
const xdg_surface_listener xdg_surface_listener_ = {xdg_surface_configure};

// The size a window takes while the compositor leaves it to the client:
// the one asked for, but no larger than the largest output, so that a huge
// -geometry never costs a huge first frame.
WaylandSize window_fallback_size() {
  int w = client.settings.width, h = client.settings.height;
  int max_w = 0, max_h = 0;
  for (const Output *o : client.outputs) {
    max_w = std::max(max_w, o->width);
    max_h = std::max(max_h, o->height);
  }
  if (max_w > 0)
    w = std::min(w, max_w);
  if (max_h > 0)
    h = std::min(h, max_h);
  return {w, h};
}

void toplevel_configure(void *data, xdg_toplevel *, int32_t width,
                        int32_t height, wl_array *) {
  auto *s = static_cast<Surface *>(data);
  WaylandSize fallback = window_fallback_size();
  WaylandSize size =
      wayland_configured_size(width, height, fallback.width, fallback.height);
  s->width = size.width;
  s->height = size.height;
}

void toplevel_close(void *, xdg_toplevel *) { client.quit = true; }
void toplevel_bounds(void *, xdg_toplevel *, int32_t, int32_t) {}
void toplevel_capabilities(void *, xdg_toplevel *, wl_array *) {}
const xdg_toplevel_listener toplevel_listener = {
    toplevel_configure, toplevel_close, toplevel_bounds,
    toplevel_capabilities};

void decoration_configure(void *, zxdg_toplevel_decoration_v1 *, uint32_t) {}
const zxdg_toplevel_decoration_v1_listener decoration_listener = {
    decoration_configure};

// --- layers and lock surfaces ---

// The size a layer or lock surface is given, 0 for "choose", and the
// buffers made for it.
void configure_sized(Surface *s, uint32_t width, uint32_t height) {
  WaylandSize size = wayland_configured_size(
      static_cast<int>(std::min(width, 65535u)),
      static_cast<int>(std::min(height, 65535u)), client.settings.width,
      client.settings.height);
  s->width = size.width;
  s->height = size.height;
  s->configured = true;
  surface_apply_size(s);
}

void layer_configure(void *data, zwlr_layer_surface_v1 *layer, uint32_t serial,
                     uint32_t width, uint32_t height) {
  zwlr_layer_surface_v1_ack_configure(layer, serial);
  configure_sized(static_cast<Surface *>(data), width, height);
}

void layer_closed(void *data, zwlr_layer_surface_v1 *) {
  static_cast<Surface *>(data)->closed = true;
}
const zwlr_layer_surface_v1_listener layer_listener = {layer_configure,
                                                       layer_closed};

// --- lock surfaces ---

void lock_surface_configure(void *data, ext_session_lock_surface_v1 *lock,
                            uint32_t serial, uint32_t width, uint32_t height) {
  ext_session_lock_surface_v1_ack_configure(lock, serial);
  configure_sized(static_cast<Surface *>(data), width, height);
}
const ext_session_lock_surface_v1_listener lock_surface_listener = {
    lock_surface_configure};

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

// --- the mode ---

// The text of a surface's own scene: at its scale, in the whole picture.
void use_scene_text(const Scene *scene) {
  text_wayland_set_scale(scene->text_scale);
  texture_label_set_area(TEXTURE_LABEL_TOP_LEFT, {});
  texture_label_set_area(TEXTURE_LABEL_BOTTOM_LEFT, {});
}

// The text of a span's part: at the part's scale, the title at the
// union's top left and the meter at its bottom left, in the part's
// picture; where either falls on another output, this part shows it at
// this part's scale.
void use_part_text(const SpanPart &p) {
  text_wayland_set_scale(p.scale);
  const SpanRect &t = p.title_area, &m = p.meter_area;
  texture_label_set_area(TEXTURE_LABEL_TOP_LEFT, {t.x, t.y, t.width, t.height});
  texture_label_set_area(TEXTURE_LABEL_BOTTOM_LEFT,
                         {m.x, m.y, m.width, m.height});
}

// The part of a span whose picture the mode rests at: the finest.
const SpanPart *resting_part(const Scene *scene) {
  for (const SpanPart &p : scene->parts)
    if (p.picture_width == scene->width && p.picture_height == scene->height)
      return &p;
  return nullptr;
}

void scene_start(Scene *scene) {
  HostDescriptor *ft = client.ft;
  if (const SpanPart *p = resting_part(scene))
    use_part_text(*p);
  else
    use_scene_text(scene);
  scene->closure = ft->init_fn(nullptr, scene->handle, ft->setup_arg);
  if (!scene->closure)
    abort();
  ft->reshape_fn(nullptr, scene->handle, scene->closure, scene->width,
                 scene->height);
  scene->told_width = scene->width;
  scene->told_height = scene->height;
  scene->meter = fps_init(nullptr, scene->handle);
  scene->started = true;
}

bool wants_frame(const Surface *s) {
  return s->configured && !s->closed && !s->frame && s->egl_window &&
         s->buffer_width > 0;
}

// A part of a span whose frame callback has not come after this long is
// taken for hidden (covered by a full-screen window, say), so that it
// holds the others back no more.
constexpr long long HIDDEN_AFTER_US = 250000;

// When the part no longer holds the span back: now if it wants a frame or
// cannot show one, else once its callback comes or it counts as hidden.
long long part_ready_at(const Surface *s) {
  if (!s->frame || !s->configured || s->closed)
    return LLONG_MIN;
  return s->frame_asked_us + HIDDEN_AFTER_US;
}

} // namespace

Scene *scene_new() {
  auto *scene = new Scene{};
  scene->handle = ++client.next_handle;
  scene->text_scale = 1.0;
  return scene;
}

void scene_stop(Scene *scene) {
  if (!scene->started)
    return;
  HostDescriptor *ft = client.ft;
  if (scene->meter) {
    if (ft->fps_free_fn)
      ft->fps_free_fn(scene->meter);
    else
      fps_free(scene->meter);
    scene->meter = nullptr;
  }
  ft->free_fn(nullptr, scene->handle, scene->closure);
  scene->closure = nullptr;
  scene->started = false;
}

void scene_tell_size(Scene *scene, int width, int height) {
  if (!scene->started ||
      (scene->told_width == width && scene->told_height == height))
    return;
  scene->told_width = width;
  scene->told_height = height;
  client.ft->reshape_fn(nullptr, scene->handle, scene->closure, width, height);
}

std::vector<Surface *> scene_surfaces(const Scene *scene) {
  std::vector<Surface *> out;
  for (Surface *s : client.surfaces)
    if (s->scene == scene)
      out.push_back(s);
  return out;
}

long long scene_wake(const Scene *scene) {
  bool wanted = false;
  long long ready = LLONG_MIN;
  for (const Surface *s : client.surfaces)
    if (s->scene == scene) {
      wanted |= s->configured && !s->closed && !s->frame;
      ready = std::max(ready, part_ready_at(s));
    }
  long long due = scene->redraw ? 0 : scene->due_us;
  return wanted ? std::max(due, ready) : LLONG_MAX;
}

void scene_draw(Scene *scene, long long now) {
  if ((now < scene->due_us && !scene->redraw) || scene->width <= 0 ||
      scene->height <= 0)
    return;
  std::vector<Surface *> shown = scene_surfaces(scene);
  // Every surface of a span shows each frame, drawn once each part is
  // ready for it.
  bool wanted = false;
  for (const Surface *s : shown) {
    wanted |= wants_frame(s);
    if (part_ready_at(s) > now)
      return;
  }
  if (!wanted)
    return;
  HostDescriptor *ft = client.ft;
  if (!scene->started)
    scene_start(scene);
  // A span draws the parts that want the frame, each at its own scale; a
  // part still waiting for its callback is hidden and costs nothing. The
  // mode ends the frame at the resting part's size.
  std::vector<int> parts;
  for (Surface *s : shown)
    if (s->configured && !s->frame && s->egl_window) {
      s->frame = wl_surface_frame(s->surface);
      s->frame_asked_us = now;
      wl_callback_add_listener(s->frame, &frame_listener, s);
      if (scene == client.span && s->span_part >= 0)
        parts.push_back(s->span_part);
    }
  std::sort(parts.begin(), parts.end());
  unsigned long swaps = egl_wayland_swap_count();
  unsigned long pause = 0;
  if (scene != client.span) {
    use_scene_text(scene);
    pause = ft->draw_fn(nullptr, scene->handle, scene->closure);
  }
  std::vector<SpanDraw> draws = span_draws(scene->parts, parts);
  for (size_t k = 0; k < draws.size(); k++) {
    const SpanDraw &d = draws[k];
    const SpanPart &p = scene->parts[static_cast<size_t>(d.parts[0])];
    egl_wayland_select_span_parts(
        scene->handle, std::vector<size_t>(d.parts.begin(), d.parts.end()),
        d.scissor.x, d.scissor.y, d.scissor.width, d.scissor.height,
        k + 1 < draws.size());
    scene_tell_size(scene, p.picture_width, p.picture_height);
    use_part_text(p);
    // The animation advances once a frame, however many draws show it.
    if (k == 0 || !ft->redraw_fn)
      pause = ft->draw_fn(nullptr, scene->handle, scene->closure);
    else
      ft->redraw_fn(nullptr, scene->handle, scene->closure);
  }
  if (const SpanPart *resting = resting_part(scene))
    use_part_text(*resting);
  scene_tell_size(scene, scene->width, scene->height);
  // A draw that showed nothing must still send the frame requests, or the
  // surfaces would wait for callbacks that never come.
  if (egl_wayland_swap_count() == swaps)
    for (Surface *s : shown)
      wl_surface_commit(s->surface);
  if (scene->meter)
    (ft->fps_fn ? ft->fps_fn : host_default_fps_hook)(
        nullptr, scene->handle, scene->meter, scene->closure);
  // A frame drawn early for a new size is the frame that was due: the
  // mode advances once per frame, and an extra one would jump ahead.
  scene->due_us = now + static_cast<long long>(pause);
  scene->redraw = false;
}

// The buffer size for the surface's size and scale. The mode is told the
// new size before its next frame; its state stays.
void surface_apply_size(Surface *s) {
  if (!s->configured)
    return;
  int bw, bh;
  double text_scale;
  if (s->scale_120 && s->viewport) {
    bw = wayland_scaled_side(s->width, s->scale_120);
    bh = wayland_scaled_side(s->height, s->scale_120);
    wl_surface_set_buffer_scale(s->surface, 1);
    wp_viewport_set_destination(s->viewport, s->width, s->height);
    text_scale = s->scale_120 / 120.0;
  } else {
    int scale = integer_scale(s);
    long long w = static_cast<long long>(s->width) * scale;
    long long h = static_cast<long long>(s->height) * scale;
    bw = static_cast<int>(std::min(w, 1LL << 20));
    bh = static_cast<int>(std::min(h, 1LL << 20));
    s->buffer_scale = scale;
    wl_surface_set_buffer_scale(s->surface, scale);
    text_scale = scale;
  }
  set_opaque(s);
  if (s->scene != client.span) {
    s->scene_x = s->scene_y = 0;
    s->scene_scale = s->width > 0 ? static_cast<double>(bw) / s->width : 1.0;
  }
  bool same = bw == s->buffer_width && bh == s->buffer_height && s->egl_window;
  s->buffer_width = bw;
  s->buffer_height = bh;
  if (!s->egl_window)
    s->egl_window = wl_egl_window_create(s->surface, bw, bh);
  else if (!same)
    wl_egl_window_resize(s->egl_window, bw, bh, 0, 0);
  if (s->scene == client.span) {
    client.span_changed = true;
    return;
  }
  Scene *scene = s->scene;
  if (scene->text_scale != text_scale)
    scene->redraw = true;
  scene->text_scale = text_scale;
  if (same && scene->width == bw && scene->height == bh)
    return;
  scene->redraw = true;
  egl_wayland_register_window(scene->handle, s->egl_window, bw, bh);
  scene->width = bw;
  scene->height = bh;
  scene_tell_size(scene, bw, bh);
}

Surface *surface_of(wl_surface *surface) {
  for (Surface *s : client.surfaces)
    if (s->surface == surface)
      return s;
  return nullptr;
}

Surface *surface_new_window() {
  Surface *s = new_surface(scene_new());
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
  if (client.settings.fullscreen) {
    // On the first output the list names, once there is one.
    for (const std::string &name : client.settings.outputs)
      if (!s->fullscreen_on)
        s->fullscreen_on = output_named(name);
    xdg_toplevel_set_fullscreen(
        s->toplevel, s->fullscreen_on ? s->fullscreen_on->output : nullptr);
  }
  wl_surface_commit(s->surface);
  return s;
}

Surface *surface_new_layer(Output *o) {
  Surface *s = new_surface(client.span ? client.span : scene_new());
  s->output = o;
  o->surface = s;
  WaylandSurfaceKind kind = client.settings.kind;
  s->layer = zwlr_layer_shell_v1_get_layer_surface(
      client.layer_shell, s->surface, o->output, layer_of(kind), "engine");
  zwlr_layer_surface_v1_add_listener(s->layer, &layer_listener, s);
  zwlr_layer_surface_v1_set_size(s->layer, 0, 0);
  zwlr_layer_surface_v1_set_anchor(
      s->layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                    ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                    ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                    ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
  zwlr_layer_surface_v1_set_exclusive_zone(s->layer, -1);
  bool keys = kind == WAYLAND_LAYER_TOP || kind == WAYLAND_LAYER_OVERLAY;
  zwlr_layer_surface_v1_set_keyboard_interactivity(
      s->layer, keys ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE
                     : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
  // Through a viewport the buffer's own scale stays 1: the output's integer
  // scale (2 for a 1.5 output) would be a wrong guess.
  if (!s->viewport)
    wl_surface_set_buffer_scale(s->surface, std::max(1, o->scale));
  wl_surface_commit(s->surface);
  return s;
}

Surface *surface_new_lock(Output *o) {
  Surface *s = new_surface(client.span ? client.span : scene_new());
  s->output = o;
  o->surface = s;
  s->lock_surface = lock_surface_new(s->surface, o);
  ext_session_lock_surface_v1_add_listener(s->lock_surface,
                                           &lock_surface_listener, s);
  if (!s->viewport)
    wl_surface_set_buffer_scale(s->surface, std::max(1, o->scale));
  return s;
}

void surface_destroy(Surface *s) {
  Scene *scene = s->scene;
  bool spanned = scene == client.span;
  client.surfaces.erase(
      std::find(client.surfaces.begin(), client.surfaces.end(), s));
  if (spanned) {
    // The span lets go of the surface before its native window goes.
    span_lay_out();
  } else {
    scene_stop(scene);
    egl_wayland_forget_window(scene->handle);
    delete scene;
  }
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
  if (s->lock_surface)
    ext_session_lock_surface_v1_destroy(s->lock_surface);
  lock_forget_surface(s->surface);
  wl_surface_destroy(s->surface);
  if (s->output)
    s->output->surface = nullptr;
  seats_forget_surface(s);
  delete s;
}
