// The adapter's Wayland side: a surface has no colormap, graphics context
// or server-side clear. Its pixels are true colour, so the context gets
// the two-colour set, black and white; its size comes with the host's
// first reshape, and GL modes clear the surface themselves.
#include "modeshim/modeshim.h"
#include "base/alloc.h"

void modeshim_window_open(ModeContext *mi) {
  mi->window_attributes = XWindowAttributes{};
  mi->window_attributes.depth = 24;
  mi->window_attributes.map_state = IsViewable;
  mi->background_pixel = 0x000000;
  mi->foreground_pixel = 0xFFFFFF;
  mi->color_count = 2;
  mi->pixel_list =
      static_cast<unsigned long *>(host_calloc(2, sizeof(unsigned long)));
  mi->color_list = static_cast<XColor *>(host_calloc(2, sizeof(XColor)));
  mi->pixel_list[0] = mi->background_pixel;
  mi->pixel_list[1] = mi->foreground_pixel;
  mi->color_list[1].red = mi->color_list[1].green = mi->color_list[1].blue =
      65535;
  mi->writable_colors = 0;
}

void modeshim_window_clear(ModeContext *) {}

bool modeshim_window_on_root(const ModeContext *) { return false; }

void modeshim_window_close(ModeContext *) {}
