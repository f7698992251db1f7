// Texture fonts on X: the font opened with Xft, and a string's picture
// drawn white on black by the server into a pixmap and read back.
#include "text/texfont.h"
#include "text/texfont_internal.h"

#include "base/host.h"
#include "text/xft_font.h"

#include <X11/Xutil.h>

#include <cstdlib>

// visual, colormap and depth are the root window's, kept because reading back and freeing the
// colour need the ones the picture was made with. The picture owns the pixmap until
// text_picture_release_pixmap takes it.
struct TextPicture {
  TextureFontRecord *font;
  Pixmap pixmap;
  int width, height;
  XftDraw *draw;
  XftColor color;
  Visual *visual;
  Colormap colormap;
  int depth;
};

void text_face_open(TextureFontRecord *font, const char *font_list,
                    const char *default_list) {
  Display *display = font->display;
  font->xft_font = load_xft_font_or_exit(display, DefaultScreen(display),
                                         font_list, default_list);
  font->ascent = font->xft_font->ascent;
  font->descent = font->xft_font->descent;
}

void text_face_close(TextureFontRecord *font) {
  if (font->xft_font)
    XftFontClose(font->display, font->xft_font);
  // Null afterwards, so that a second close does nothing.
  font->xft_font = nullptr;
}

// An X font serves one screen at one resolution for its whole life.
bool text_face_refresh(TextureFontRecord *) { return false; }

void text_face_extents(TextureFontRecord *font, const char *text, int length,
                       XGlyphInfo *out) {
  XftTextExtentsUtf8(font->display, font->xft_font,
                     reinterpret_cast<const FcChar8 *>(text), length, out);
}

TextPicture *text_picture_new(TextureFontRecord *font, int w, int h) {
  Display *dpy = font->display;
  auto *p = new TextPicture{};
  p->font = font;
  p->width = w;
  p->height = h;
  Window root = RootWindow(dpy, 0);
  XWindowAttributes root_attributes;
  XGetWindowAttributes(dpy, root, &root_attributes);
  p->visual = root_attributes.visual;
  p->colormap = root_attributes.colormap;
  p->depth = root_attributes.depth;
  p->pixmap = XCreatePixmap(dpy, root, static_cast<unsigned>(w),
                            static_cast<unsigned>(h),
                            static_cast<unsigned>(p->depth));
  XGCValues gcv;
  gcv.foreground = BlackPixel(dpy, 0);
  GC gc = XCreateGC(dpy, p->pixmap, GCForeground, &gcv);
  // A new pixmap's contents are undefined, so it must be painted black before text goes on it.
  XFillRectangle(dpy, p->pixmap, gc, 0, 0, static_cast<unsigned>(w),
                 static_cast<unsigned>(h));
  XFreeGC(dpy, gc);
  XRenderColor white = {65535, 65535, 65535, 65535};
  XftColorAllocValue(dpy, p->visual, p->colormap, &white, &p->color);
  p->draw = XftDrawCreate(dpy, p->pixmap, p->visual, p->colormap);
  return p;
}

void text_picture_draw(TextPicture *p, const char *text, int length, int x,
                       int y) {
  XftDrawStringUtf8(p->draw, &p->color, p->font->xft_font, x, y,
                    reinterpret_cast<const FcChar8 *>(text), length);
}

void text_picture_rows(TextPicture *p, int top, int rows, unsigned char *out) {
  Display *dpy = p->font->display;
  // Reads back only the strip asked for. bytes_per_line is passed as 0, so Xlib works it out, and
  // the data can be allocated only once the image exists.
  XImage *image =
      XCreateImage(dpy, p->visual, static_cast<unsigned>(p->depth), ZPixmap, 0,
                   nullptr, static_cast<unsigned>(p->width),
                   static_cast<unsigned>(rows), 32, 0);
  // Must come from malloc or calloc, since XDestroyImage frees it along with the image.
  image->data = static_cast<char *>(calloc(
      static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(rows),
      1));
  XGetSubImage(dpy, p->pixmap, 0, top, static_cast<unsigned>(p->width),
               static_cast<unsigned>(rows), AllPlanes, ZPixmap, image, 0, 0);
  for (int y = 0; y < rows; y++)
    for (int x = 0; x < p->width; x++) {
      // Red alone stands for the intensity. The shifts bring the mask's byte down to the lowest:
      // with mask 0xff0000, pixel 0xabcdef leaves 0xab0000, and the shift by 16 puts 0xab in the
      // low byte while the others put 0 there.
      unsigned long v = XGetPixel(image, x, y) & image->red_mask;
      out[static_cast<size_t>(y) * static_cast<size_t>(p->width) +
          static_cast<size_t>(x)] =
          static_cast<unsigned char>((v >> 24) | (v >> 16) | (v >> 8) | v);
    }
  XDestroyImage(image);
}

// The caller owns the pixmap from here on; None makes text_picture_free leave it alone.
Pixmap text_picture_release_pixmap(TextPicture *p) {
  Pixmap pixmap = p->pixmap;
  p->pixmap = None;
  return pixmap;
}

void text_picture_free(TextPicture *p) {
  Display *dpy = p->font->display;
  // The draw object refers to the pixmap, so it goes first.
  XftDrawDestroy(p->draw);
  XftColorFree(dpy, p->visual, p->colormap, &p->color);
  if (p->pixmap)
    XFreePixmap(dpy, p->pixmap);
  delete p;
}

Pixmap render_string_pixmap(TextureFontRecord *font, const char *string,
                            XCharStruct *metrics, int *width, int *height) {
  // Local results let the caller pass null for the ones it does not want.
  XCharStruct m;
  int w, h;
  TextPicture *picture = texture_string_picture(font, string, &m, &w, &h);
  // Released before the picture is freed, or the pixmap would go with it.
  Pixmap pixmap = text_picture_release_pixmap(picture);
  text_picture_free(picture);
  if (metrics)
    *metrics = m;
  if (width)
    *width = w;
  if (height)
    *height = h;
  return pixmap;
}
