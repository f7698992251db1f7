// Texture fonts: opening with fallbacks, the string markup and its metrics,
// rendering a string into a pixmap and uploading it as an intensity texture.
#include "text/texfont.h"

#include "gl/gl_setup.h"
#include "host/base/host.h"
#include "host/base/resources.h"
#include "text/xft_font.h"

#include <GL/glu.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr const char *FPS_FONT_RESOURCE = "fpsFont";
constexpr const char *FPS_DEFAULT_FONT = "monospace bold 18";
constexpr const char *DEFAULT_FONT = "sans-serif 18";

} // namespace

namespace {

struct XftLayout {
  TextureFontRecord *font;
  XftDraw *draw;
  XftColor *color;
  int x0, y0;
};

void xft_extents(void *closure, const char *text, int length, XGlyphInfo *out) {
  auto *layout = static_cast<XftLayout *>(closure);
  *out = XGlyphInfo{};
  if (length > 0)
    XftTextExtentsUtf8(layout->font->display, layout->font->xft_font,
                       reinterpret_cast<const FcChar8 *>(text), length, out);
}

void xft_draw(void *closure, const char *text, int length, int x, int y) {
  auto *layout = static_cast<XftLayout *>(closure);
  XftDrawStringUtf8(layout->draw, layout->color, layout->font->xft_font,
                    layout->x0 + x, layout->y0 + y,
                    reinterpret_cast<const FcChar8 *>(text), length);
}

// Measures string and, when draw is given, draws it in color with the first
// baseline at (x, y) of the drawable.
void layout_string_segments(TextureFontRecord *font, const char *string, int x,
                            int y, XftDraw *draw, XftColor *color,
                            XCharStruct *metrics) {
  XftLayout layout = {font, draw, color, x, y};
  TextureLayoutOps ops = {&layout, xft_extents, draw ? xft_draw : nullptr};
  int line_height = font->xft_font->ascent + font->xft_font->descent;
  XCharStruct m = texture_layout_markup(string, line_height, ops);
  if (metrics)
    *metrics = m;
}

} // namespace

TextureFontRecord *load_texture_font(Display *display,
                                     const char *resource_name) {
  if (!resource_name || !*resource_name)
    abort();
  bool is_fps = strcmp(resource_name, FPS_FONT_RESOURCE) == 0;
  const char *default_list = is_fps ? FPS_DEFAULT_FONT : DEFAULT_FONT;

  char *resource = get_string_resource(display, resource_name, "Font");
  int cache_size = get_integer_resource(display, "texFontCacheSize", "Integer");

  XftFont *xft_font = load_xft_font_or_exit(display, DefaultScreen(display),
                                            resource, default_list);
  free(resource);

  auto *font = new TextureFontRecord{};
  font->display = display;
  font->xft_font = xft_font;
  font->cache_limit =
      is_fps ? 0 : (cache_size > 0 ? cache_size : TEXTURE_FONT_DEFAULT_CACHE);
  font->cache = nullptr;
  font->drop_shadow =
      !get_boolean_resource(display, "texFontOmitDropShadow", "Boolean");
  font->prefers_glsl = get_boolean_resource(display, "prefersGLSL", "PrefersGLSL");
  font->coord_location = font->tex_location = -1;
  font->proj_location = font->color_location = font->sampler_location = -1;
  return font;
}

void free_texture_font(TextureFontRecord *font) {
  if (!font)
    return;
  for (TextureCacheEntry *entry = font->cache; entry;) {
    TextureCacheEntry *next = entry->next;
    if (entry->texture)
      glDeleteTextures(1, &entry->texture);
    delete entry;
    entry = next;
  }
  font->cache = nullptr;
  if (font->xft_font)
    XftFontClose(font->display, font->xft_font);
  if (font->shaders_active && font->shader_tried && font->program) {
    glUseProgram(0);
    glDeleteProgram(font->program);
  }
  // The buffers and the vertex array are made whenever the shader set-up
  // got that far, even if the program then lacked a name and was dropped.
  GLuint buffers[3] = {font->position_buffer, font->texcoord_buffer,
                       font->index_buffer};
  for (GLuint buffer : buffers)
    if (buffer)
      glDeleteBuffers(1, &buffer);
  if (font->has_vertex_array && font->vertex_array)
    glDeleteVertexArrays(1, &font->vertex_array);
  delete font;
}

void texture_string_metrics(TextureFontRecord *font, const char *string,
                            XCharStruct *metrics, int *font_ascent,
                            int *font_descent) {
  if (metrics)
    layout_string_segments(font, string, 0, 0, nullptr, nullptr, metrics);
  if (font_ascent)
    *font_ascent = font->xft_font->ascent;
  if (font_descent)
    *font_descent = font->xft_font->descent;
}

namespace {

// X pixmaps and drawing coordinates are 16-bit: a string's picture is cut
// to this many pixels a side.
constexpr int PIXMAP_SIDE_MAX = 32767;
// A huge string's picture is read back this many bytes at a time: whole,
// its image would be a reply beyond 2 GiB, which the client library cannot
// take in (the connection is lost), and as much memory again here.
constexpr long BAND_BYTES_MAX = 16L << 20;

// The picture's size for the metrics: each side at least 1.
void string_picture_size(const XCharStruct &m, int *w, int *h) {
  *w = std::clamp(m.rbearing - m.lbearing, 1, PIXMAP_SIDE_MAX);
  *h = std::clamp(m.ascent + m.descent, 1, PIXMAP_SIDE_MAX);
}

} // namespace

Pixmap render_string_pixmap(TextureFontRecord *font, const char *string,
                            XCharStruct *metrics, int *width, int *height) {
  Display *dpy = font->display;
  XCharStruct m;
  layout_string_segments(font, string, 0, 0, nullptr, nullptr, &m);
  int w, h;
  string_picture_size(m, &w, &h);

  Window root = RootWindow(dpy, 0);
  XWindowAttributes root_attributes;
  XGetWindowAttributes(dpy, root, &root_attributes);
  Pixmap pixmap = XCreatePixmap(dpy, root, static_cast<unsigned>(w),
                                static_cast<unsigned>(h),
                                static_cast<unsigned>(root_attributes.depth));

  XGCValues gcv;
  gcv.foreground = BlackPixel(dpy, 0);
  GC gc = XCreateGC(dpy, pixmap, GCForeground, &gcv);
  XFillRectangle(dpy, pixmap, gc, 0, 0, static_cast<unsigned>(w),
                 static_cast<unsigned>(h));

  XRenderColor white = {65535, 65535, 65535, 65535};
  XftColor color;
  XftColorAllocValue(dpy, root_attributes.visual, root_attributes.colormap,
                     &white, &color);
  XftDraw *draw = XftDrawCreate(dpy, pixmap, root_attributes.visual,
                                root_attributes.colormap);
  layout_string_segments(font, string, -m.lbearing, m.ascent, draw, &color,
                         nullptr);
  XftDrawDestroy(draw);
  XftColorFree(dpy, root_attributes.visual, root_attributes.colormap, &color);
  XFreeGC(dpy, gc);

  if (metrics)
    *metrics = m;
  if (width)
    *width = w;
  if (height)
    *height = h;
  return pixmap;
}

void string_to_texture(TextureFontRecord *font, const char *string,
                       XCharStruct *metrics, int32_t *tex_width,
                       int32_t *tex_height) {
  Display *dpy = font->display;
  XCharStruct m;
  int w, h;
  Pixmap pixmap = render_string_pixmap(font, string, &m, &w, &h);

  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  TextureSize size = texture_size_for(w, h, max_size);
  std::vector<unsigned char> texels(
      static_cast<size_t>(size.tw) * static_cast<size_t>(size.th), 0);

  // Every string but a huge one is a single band.
  const int band_rows = static_cast<int>(
      std::clamp(BAND_BYTES_MAX / (4L * w), 1L, static_cast<long>(h)));
  Window root = RootWindow(dpy, 0);
  XWindowAttributes root_attributes;
  XGetWindowAttributes(dpy, root, &root_attributes);
  XImage *image =
      XCreateImage(dpy, root_attributes.visual,
                   static_cast<unsigned>(root_attributes.depth), ZPixmap, 0,
                   nullptr, static_cast<unsigned>(w),
                   static_cast<unsigned>(band_rows), 32, 0);
  image->data = static_cast<char *>(calloc(
      static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(band_rows),
      1));

  for (int top = 0; top < h; top += band_rows) {
    int rows = std::min(band_rows, h - top);
    XGetSubImage(dpy, pixmap, 0, top, static_cast<unsigned>(w),
                 static_cast<unsigned>(rows), AllPlanes, ZPixmap, image, 0, 0);
    // The texel rows whose source row lies in this band.
    int32_t first = static_cast<int32_t>((top + size.scale - 1) / size.scale);
    for (int32_t j = first; j < size.th; ++j) {
      int64_t sy = static_cast<int64_t>(j) * size.scale;
      if (sy >= top + rows)
        break;
      for (int32_t i = 0; i < size.tw; ++i) {
        int64_t sx = static_cast<int64_t>(i) * size.scale;
        if (sx >= w)
          break;
        unsigned long v = XGetPixel(image, static_cast<int>(sx),
                                    static_cast<int>(sy - top)) &
                          image->red_mask;
        texels[static_cast<size_t>(j) * static_cast<size_t>(size.tw) +
               static_cast<size_t>(i)] =
            static_cast<unsigned char>((v >> 24) | (v >> 16) | (v >> 8) | v);
      }
    }
  }

  GLint alignment = 4, row_length = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (font->shaders_active) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, size.tw, size.th, 0, GL_RED,
                 GL_UNSIGNED_BYTE, texels.data());
    glGenerateMipmap(GL_TEXTURE_2D);
  } else {
    gluBuild2DMipmaps(GL_TEXTURE_2D, GL_INTENSITY, size.tw, size.th,
                      GL_LUMINANCE, GL_UNSIGNED_BYTE, texels.data());
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);

  char label[100];
  snprintf(label, sizeof label, "texture font %s (%d x %d)",
           "gluBuild2DMipmaps", size.tw, size.th);
  check_gl_error(label);

  XDestroyImage(image);
  XFreePixmap(dpy, pixmap);

  if (metrics)
    *metrics = m;
  if (tex_width)
    *tex_width = size.tw * size.scale;
  if (tex_height)
    *tex_height = size.th * size.scale;
}

void enable_texture_string_parameters(TextureFontRecord *font) {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (font->shaders_active)
    return;
  glEnable(GL_TEXTURE_2D);
  // Sharper text when minified; older contexts may refuse the parameter.
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, 0.25f);
  clear_gl_error();
  glAlphaFunc(GL_GREATER, 0.01f);
  glEnable(GL_ALPHA_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
}
