// The meter's X side: its font, colour and drawable, and drawing the text
// into the window with Xft.
#include "fps/fps.h"

#include "base/host.h"
#include "base/resources.h"
#include "text/xft_font.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr const char *FPS_DEFAULT_FONT = "monospace bold 18";

} // namespace

// Needs display and window already set in m; y holds the bottom margin on entry and is replaced
// only for a meter at the top.
void fps_open_drawing(FpsMeter *m, bool top) {
  Display *dpy = m->display;
  Window window = m->window;
  char *font_list = get_string_resource(dpy, "fpsFont", "Font");
  XWindowAttributes xgwa;
  XGetWindowAttributes(dpy, window, &xgwa);
  m->font = load_xft_font_or_exit(dpy, XScreenNumberOfScreen(xgwa.screen),
                                  font_list, FPS_DEFAULT_FONT);
  free(font_list);

  char *fg = get_string_resource(dpy, "foreground", "Foreground");
  // An unallocatable name is not reported: the colour stays as Xft left it.
  XftColorAllocName(dpy, xgwa.visual, xgwa.colormap, fg ? fg : "white",
                    &m->text_color);
  free(fg);

  m->xft_draw = XftDrawCreate(dpy, window, xgwa.visual, xgwa.colormap);

  XGCValues gcv;
  // Only the foreground is filled in, and the GCForeground mask keeps Xlib from reading the other
  // fields.
  gcv.foreground =
      get_pixel_resource(dpy, xgwa.colormap, "background", "Background");
  m->background_gc = XCreateGC(dpy, window, GCForeground, &gcv);

  // The sign of y selects the edge in fps_first_baseline. With ascent 20 and descent 5, y is -35
  // and the first baseline 35 - 5 = 30, so the text starts 10 below the top.
  if (top)
    m->y = -(m->font->ascent + m->font->descent) - FPS_MARGIN;

  XGlyphInfo glyph;
  XftTextExtentsUtf8(dpy, m->font, reinterpret_cast<const FcChar8 *>("m"), 1,
                     &glyph);
  m->m_advance = glyph.xOff;
}

void fps_close_drawing(FpsMeter *m) {
  // fps_init zeroes the meter, so a null member here was never opened.
  if (m->xft_draw)
    XftDrawDestroy(m->xft_draw);
  if (m->background_gc)
    XFreeGC(m->display, m->background_gc);
  if (m->font)
    XftFontClose(m->display, m->font);
}

void fps_draw(FpsMeter *m) {
  int ascent = m->font->ascent, descent = m->font->descent;
  int line_height = ascent + descent;
  XWindowAttributes xgwa;
  // Asked anew at each draw, so bottom text follows a resized window.
  XGetWindowAttributes(m->display, m->window, &xgwa);

  int lines = 1;
  for (const char *s = m->text; *s; s++)
    lines += *s == '\n';

  // In a window 600 high with y 10, ascent 20, descent 5 and three lines, this gives 600 - 10 - 50
  // - 5 = 535.
  int baseline = fps_first_baseline(m->y, ascent, descent, xgwa.height, lines);

  // Starting a full line height above the baseline leaves one descent of padding over the ascent,
  // matching the other sides.
  if (m->solid)
    XFillRectangle(m->display, m->window, m->background_gc, m->x - descent,
                   baseline - line_height, 12 * m->m_advance + 2 * descent,
                   lines * line_height + 2 * descent);

  const char *line = m->text;
  while (true) {
    const char *end = strchr(line, '\n');
    int length = end ? static_cast<int>(end - line) : static_cast<int>(strlen(line));
    XftDrawStringUtf8(m->xft_draw, &m->text_color, m->font, m->x, baseline,
                      reinterpret_cast<const FcChar8 *>(line), length);
    if (!end)
      break;
    baseline += line_height;
    line = end + 1;
  }
}

void host_default_fps_hook(Display *dpy, Window window, FpsMeter *m,
                           void *closure) {
  // Zero polygons and a negative depth leave those lines out of the text. Measuring first lets
  // fps_draw show a new rate at once.
  fps_compute(m, 0, -1.0);
  fps_draw(m);
}
