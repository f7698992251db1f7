// Outputs: what the compositor says of each (its name, scale and place in
// the layout, from wl_output and xdg-output), which of them the user's
// -output list takes, the layer surfaces on them, and how a span lays its
// one picture over them.
#include "host/wayland/client_internal.h"

#include "base/host.h"
#include "base/message_text.h"
#include "gl/egl_wayland.h"
#include "host/wayland/span.h"

#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <wayland-client.h>

namespace {

// The highest versions bound; an older compositor's lower version is used as it is.
constexpr uint32_t OUTPUT_VERSION = 4;     // scale, done, name
constexpr uint32_t OUTPUT_MIN_VERSION = 2; // scale, done
constexpr uint32_t XDG_OUTPUT_VERSION = 3; // name, done on wl_output

// The largest picture a span draws into: the least every OpenGL 4.5
// driver offers for a framebuffer's side.
constexpr int SPAN_PICTURE_MAX_SIDE = 16384;

// Once told all, an output's logical size: xdg-output's, else its mode in
// surface units.
void settle(Output *o) {
  // Only the fallback when xdg-output has told nothing: a mode 3840 wide at scale 2 becomes 1920
  // units. A mode_width of 0 means no current mode has come yet, and the size is left alone.
  if (!o->logical_known && o->mode_width > 0) {
    int scale = std::max(1, o->scale);
    o->width = o->mode_width / scale;
    o->height = o->mode_height / scale;
  }
  o->done = true;
  // Before the client runs, the facts are only recorded; no surface is made or resized from here.
  if (!client.running)
    return;
  outputs_arrange();
  // A surface is affected by its own output and also by those it has entered, so both are checked
  // for the new scale or size.
  for (Surface *s : client.surfaces)
    if (s->output == o ||
        std::find(s->entered.begin(), s->entered.end(), o) != s->entered.end())
      surface_apply_size(s);
  if (client.span)
    client.span_changed = true;
}

void output_geometry(void *data, wl_output *, int32_t x, int32_t y, int32_t,
                     int32_t, int32_t, const char *, const char *, int32_t) {
  auto *o = static_cast<Output *>(data);
  // Once xdg-output has given the logical place, a later geometry event must not overwrite it with
  // wl_output's.
  if (!o->logical_known) {
    o->x = x;
    o->y = y;
  }
}

void output_mode(void *data, wl_output *, uint32_t flags, int32_t width,
                 int32_t height, int32_t) {
  auto *o = static_cast<Output *>(data);
  // A compositor may announce modes that are not in use; those are skipped.
  if (flags & WL_OUTPUT_MODE_CURRENT) {
    o->mode_width = std::max(0, width);
    o->mode_height = std::max(0, height);
  }
}

void output_done(void *data, wl_output *) { settle(static_cast<Output *>(data)); }

void output_scale(void *data, wl_output *, int32_t factor) {
  // At least 1, because sizes are divided by the scale, and at most 16 whatever the compositor
  // sends.
  static_cast<Output *>(data)->scale = std::clamp(factor, 1, 16);
}

void output_name(void *data, wl_output *, const char *name) {
  static_cast<Output *>(data)->name = name ? name : "";
}

void output_description(void *, wl_output *, const char *) {}
// The handlers stand in the order of the protocol's events. The empty description handler is
// needed, as libwayland aborts on an event whose handler is null.
const wl_output_listener output_listener = {output_geometry, output_mode,
                                            output_done,     output_scale,
                                            output_name,     output_description};

void xdg_position(void *data, zxdg_output_v1 *, int32_t x, int32_t y) {
  auto *o = static_cast<Output *>(data);
  o->x = x;
  o->y = y;
  o->logical_known = true;
}

void xdg_size(void *data, zxdg_output_v1 *, int32_t width, int32_t height) {
  auto *o = static_cast<Output *>(data);
  o->width = std::max(0, width);
  o->height = std::max(0, height);
  o->logical_known = true;
}

// Before version 3 xdg-output has its own done; from 3 on, wl_output's
// done covers both.
void xdg_done(void *data, zxdg_output_v1 *) { settle(static_cast<Output *>(data)); }

void xdg_name(void *data, zxdg_output_v1 *, const char *name) {
  static_cast<Output *>(data)->name = name ? name : "";
}

void xdg_description(void *, zxdg_output_v1 *, const char *) {}
const zxdg_output_v1_listener xdg_output_listener = {
    xdg_position, xdg_size, xdg_done, xdg_name, xdg_description};

bool wants_all(const std::vector<std::string> &names) {
  return names.empty() ||
         std::find(names.begin(), names.end(), "*") != names.end();
}

} // namespace

void output_add(wl_registry *registry, uint32_t global, uint32_t version) {
  // Version 1 has no done event, so such an output would never settle and never get a surface.
  if (version < OUTPUT_MIN_VERSION)
    return;
  auto *o = new Output{};
  o->global = global;
  o->scale = 1;
  o->output = static_cast<wl_output *>(
      wl_registry_bind(registry, global, &wl_output_interface,
                       std::min(version, OUTPUT_VERSION)));
  wl_output_add_listener(o->output, &output_listener, o);
  client.outputs.push_back(o);
  output_bind_xdg(o);
}

// Does nothing without the manager or when the output is already bound, so it can be called again
// without making a second xdg_output.
void output_bind_xdg(Output *o) {
  if (o->xdg || !client.output_manager)
    return;
  o->xdg = zxdg_output_manager_v1_get_xdg_output(client.output_manager,
                                                 o->output);
  zxdg_output_v1_add_listener(o->xdg, &xdg_output_listener, o);
}

uint32_t output_xdg_version(uint32_t offered) {
  return std::min(offered, XDG_OUTPUT_VERSION);
}

// Everything that points to the output is let go before it is deleted: the lock's share first,
// then the surfaces, then the protocol objects and the list entry.
void output_remove(Output *o) {
  lock_forget_output(o);
  // Walks a copy, so that client.surfaces may change while surfaces are destroyed.
  for (Surface *s : std::vector<Surface *>(client.surfaces)) {
    if (s->output == o) {
      surface_destroy(s);
      continue;
    }
    s->entered.erase(std::remove(s->entered.begin(), s->entered.end(), o),
                     s->entered.end());
    // With this cleared, outputs_arrange can choose a named output for the window again.
    if (s->fullscreen_on == o)
      s->fullscreen_on = nullptr;
  }
  if (o->xdg)
    zxdg_output_v1_destroy(o->xdg);
  // The release request exists from version 3 and tells the compositor too; before that only the
  // client's own object can be destroyed.
  if (wl_output_get_version(o->output) >= 3)
    wl_output_release(o->output);
  else
    wl_output_destroy(o->output);
  client.outputs.erase(
      std::find(client.outputs.begin(), client.outputs.end(), o));
  delete o;
  if (client.span)
    client.span_changed = true;
}

// Finds only outputs that have settled and have a name; "*" gives the first of them, and null
// means there is none.
Output *output_named(const std::string &name) {
  for (Output *o : client.outputs)
    if (o->done && !o->name.empty() && (name == "*" || o->name == name))
      return o;
  return nullptr;
}

// An output without a name is taken only when the list takes all of them.
bool output_chosen(const Output *o) {
  const std::vector<std::string> &names = client.settings.outputs;
  return wants_all(names) ||
         (!o->name.empty() &&
          std::find(names.begin(), names.end(), o->name) != names.end());
}

// Runs again whenever an output settles, so layer surfaces are made only where an output has none,
// and a window already sent to an output is left there.
void outputs_arrange() {
  if (client.settings.lock) {
    for (Output *o : client.outputs)
      if (o->done)
        lock_cover(o);
  } else if (client.settings.kind != WAYLAND_WINDOW) {
    for (Output *o : client.outputs)
      if (o->done && !o->surface && output_chosen(o))
        surface_new_layer(o);
  } else {
    // A window asked to be full screen on a named output goes there once
    // the output is plugged in.
    for (Surface *s : client.surfaces)
      if (s->toplevel && client.settings.fullscreen && !s->fullscreen_on &&
          !wants_all(client.settings.outputs))
        for (const std::string &name : client.settings.outputs)
          if (Output *o = output_named(name); o && !s->fullscreen_on) {
            // Set before the next name is looked at, so the first name in the user's list that has
            // an output wins.
            s->fullscreen_on = o;
            xdg_toplevel_set_fullscreen(s->toplevel, o->output);
          }
  }
  // Each name no output has, once: the program waits for it.
  static std::vector<std::string> reported;
  for (const std::string &name : client.settings.outputs) {
    if (name == "*" || output_named(name) ||
        std::find(reported.begin(), reported.end(), name) != reported.end())
      continue;
    // The list lasts as long as the process: a name reported once is not reported again, even if
    // its output comes and goes.
    reported.push_back(name);
    fprintf(stderr, "%s: no output is named %s; waiting for it\n", progname,
            host_message_text(name.c_str()).c_str());
  }
}

void span_lay_out() {
  Scene *scene = client.span;
  client.span_changed = false;
  if (!scene)
    return;
  std::vector<Surface *> shown;
  std::vector<SpanOutput> outputs;
  for (Surface *s : client.surfaces) {
    if (s->scene != scene)
      continue;
    // Stays -1 for a surface that is not ready to be part of the span; the others get their index
    // further down.
    s->span_part = -1;
    // The width must be above zero, as the scale is worked out by dividing by it: a 2880 pixel
    // buffer on 1920 units gives 1.5.
    if (s->configured && s->egl_window && s->output && s->width > 0 &&
        s->height > 0) {
      shown.push_back(s);
      outputs.push_back({s->output->x, s->output->y, s->width, s->height,
                         static_cast<double>(s->buffer_width) / s->width});
    }
  }
  std::vector<EglSpanPart> parts;
  scene->parts.clear();
  if (shown.empty()) {
    egl_wayland_register_span(scene->handle, parts);
    return;
  }
  SpanLayout l = span_layout(outputs, SPAN_PICTURE_MAX_SIDE);
  // shown, outputs and l.parts share one index, and shown is not empty here, so the finest part
  // exists.
  const SpanPart &finest = l.parts[static_cast<size_t>(l.finest)];
  for (size_t k = 0; k < shown.size(); k++) {
    Surface *s = shown[k];
    const SpanPart &p = l.parts[k];
    parts.push_back({s->egl_window, p.picture_width, p.picture_height,
                     p.rect.x, p.rect.y, p.rect.width, p.rect.height,
                     s->buffer_width, s->buffer_height});
    s->span_part = static_cast<int>(k);
    s->scene_x = p.resting.x;
    // Turns a place measured from the picture's bottom into one from its top: in a picture 1440
    // high, a rectangle at y 360 and 1080 high starts at 1440 - (360 + 1080) = 0.
    s->scene_y = finest.picture_height - (p.resting.y + p.resting.height);
    s->scene_scale = finest.scale;
  }
  // A new part, place or scale changes what some output shows.
  std::vector<long long> drawn;
  for (size_t k = 0; k < shown.size(); k++) {
    const SpanPart &p = l.parts[k];
    // The surface's address is part of the record, so another surface in the same place also
    // counts as a change.
    drawn.insert(drawn.end(),
                 {static_cast<long long>(reinterpret_cast<intptr_t>(shown[k])),
                  p.picture_width, p.picture_height, p.rect.x, p.rect.y,
                  p.rect.width, p.rect.height, shown[k]->buffer_width,
                  shown[k]->buffer_height});
  }
  // Compared before the new record replaces the old one; an unchanged layout asks for no redraw.
  if (drawn != scene->drawn_layout)
    scene->redraw = true;
  scene->drawn_layout = drawn;
  // Copied, not moved: finest still refers into l.parts and is read below.
  scene->parts = l.parts;
  egl_wayland_register_span(scene->handle, parts);
  scene->width = finest.picture_width;
  scene->height = finest.picture_height;
  scene_tell_size(scene, scene->width, scene->height);
}
