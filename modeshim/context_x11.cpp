// The adapter's X side: a context's window attributes and input, its
// fixed colours and colour set from the window's colormap, its graphics
// context, and clearing the window.
#include "modeshim/modeshim.h"
#include "base/alloc.h"

#include "base/resources.h"
#include "colors/colors.h"

#include <cstdio>
#include <cstdlib>

namespace {

Screen *context_screen(const ModeContext *mi) {
  return mi->window_attributes.screen;
}

Colormap context_colormap(const ModeContext *mi) {
  return mi->window_attributes.colormap;
}

// A window whose colormap cannot give black or white (a foreign window's
// colormap full of writable cells) cannot be drawn on.
void allocate_fixed_color(ModeContext *mi, unsigned short level,
                          const char *name, unsigned long *pixel) {
  XColor color = {};
  color.red = color.green = color.blue = level;
  color.flags = DoRed | DoGreen | DoBlue;
  if (!XAllocColor(mi->display, context_colormap(mi), &color)) {
    fprintf(stderr, "%s: no %s in the colormap of window 0x%lx\n", progname,
            name, mi->window);
    exit(1);
  }
  *pixel = color.pixel;
}

// Pixels of a set of fewer than three colours are given back at once: the
// context then uses its two-colour set, which holds no cells of its own.
void use_two_colors(ModeContext *mi) {
  if (mi->color_list && mi->color_count > 0)
    free_colors(context_screen(mi), context_colormap(mi), mi->color_list,
                mi->color_count);
  mi->color_count = 2;
  if (!mi->pixel_list)
    mi->pixel_list =
        static_cast<unsigned long *>(host_calloc(2, sizeof(unsigned long)));
  if (!mi->color_list)
    mi->color_list = static_cast<XColor *>(host_calloc(2, sizeof(XColor)));
  mi->writable_colors = 0;
}

void setup_colors(ModeContext *mi) {
  if (mono_p) {
    mi->color_count = 0;
    use_two_colors(mi);
    return;
  }
  int ncolors = get_integer_resource(mi->display, "ncolors", "Integer");
  if (ncolors <= 0)
    ncolors = MODESHIM_NCOLORS_DEFAULT;
  if (ncolors > MODESHIM_NCOLORS_MAX)
    ncolors = MODESHIM_NCOLORS_MAX;
  mi->color_count = ncolors;
  mi->color_list =
      static_cast<XColor *>(host_calloc(ncolors, sizeof(XColor)));
  mi->writable_colors = mi->mode_table->want_writable_colors;

  Screen *screen = context_screen(mi);
  Visual *visual = mi->window_attributes.visual;
  Colormap cmap = context_colormap(mi);
  switch (mi->mode_table->colormap_kind) {
  case MODE_COLORMAP_UNIFORM:
    make_uniform_colormap(screen, visual, cmap, mi->color_list,
                          &mi->color_count, True, &mi->writable_colors, True);
    break;
  case MODE_COLORMAP_SMOOTH:
    make_smooth_colormap(screen, visual, cmap, mi->color_list,
                         &mi->color_count, True, &mi->writable_colors, True);
    break;
  case MODE_COLORMAP_RANDOM:
  case MODE_COLORMAP_BRIGHT_RANDOM:
    make_random_colormap(
        screen, visual, cmap, mi->color_list, &mi->color_count,
        mi->mode_table->colormap_kind == MODE_COLORMAP_BRIGHT_RANDOM, True,
        &mi->writable_colors, True);
    break;
  default:
    abort();
  }

  if (mi->color_count >= 3) {
    mi->pixel_list = static_cast<unsigned long *>(
        host_calloc(mi->color_count, sizeof(unsigned long)));
    for (int k = 0; k < mi->color_count; k++)
      mi->pixel_list[k] = mi->color_list[k].pixel;
    return;
  }
  use_two_colors(mi);
}

} // namespace

void modeshim_window_open(ModeContext *mi) {
  Display *dpy = mi->display;
  Window window = mi->window;
  XGetWindowAttributes(dpy, window, &mi->window_attributes);
  XSelectInput(dpy, window,
               mi->window_attributes.your_event_mask | PointerMotionMask);

  allocate_fixed_color(mi, 0, "black", &mi->background_pixel);
  allocate_fixed_color(mi, 65535, "white", &mi->foreground_pixel);
  setup_colors(mi);

  XGCValues gcv = {};
  gcv.foreground = mi->foreground_pixel;
  gcv.background = mi->background_pixel;
  mi->draw_gc = XCreateGC(dpy, window, GCForeground | GCBackground, &gcv);
}

void modeshim_window_clear(ModeContext *mi) {
  XClearWindow(mi->display, mi->window);
}

bool modeshim_window_on_root(const ModeContext *mi) {
  return mi->window == RootWindowOfScreen(context_screen(mi));
}

void modeshim_window_close(ModeContext *mi) {
  XFreeGC(mi->display, mi->draw_gc);
  // The two-colour set holds no cells (see use_two_colors).
  if (mi->color_count >= 3)
    free_colors(context_screen(mi), context_colormap(mi), mi->color_list,
                mi->color_count);
}
