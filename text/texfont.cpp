// Texture fonts: opening with fallbacks, the string markup and its metrics,
// and a string's picture sampled into an intensity texture. The picture
// itself (font opening, measuring and drawing) is the window system's
// (texfont_x11.cpp with Xft, texfont_wayland.cpp with FreeType).
#include "text/texfont.h"
#include "text/texfont_internal.h"

#include "base/host.h"
#include "base/resources.h"
#include "gl/gl_setup.h"

#include <GL/glu.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr const char *FPS_FONT_RESOURCE = "fpsFont";
constexpr const char *FPS_DEFAULT_FONT = "monospace bold 18";
constexpr const char *DEFAULT_FONT = "sans-serif 18";

// The closure handed through TextureLayoutOps to the two callbacks below. x0 and y0 are the pen
// origin inside the picture, and picture is null while only measuring.
struct FaceLayout {
  TextureFontRecord *font;
  TextPicture *picture;
  int x0, y0;
};

// The result is zeroed first, so an empty segment, such as one between two newlines, has no ink
// and no advance and never reaches the font code.
void face_extents(void *closure, const char *text, int length, XGlyphInfo *out) {
  auto *layout = static_cast<FaceLayout *>(closure);
  *out = XGlyphInfo{};
  if (length > 0)
    text_face_extents(layout->font, text, length, out);
}

void face_draw(void *closure, const char *text, int length, int x, int y) {
  auto *layout = static_cast<FaceLayout *>(closure);
  text_picture_draw(layout->picture, text, length, layout->x0 + x,
                    layout->y0 + y);
}

// A huge string's picture is read this many bytes (at four a pixel) at a
// time.
constexpr long BAND_BYTES_MAX = 16L << 20;

} // namespace

// Measuring and drawing run the same layout, so the metrics from a first pass fit what a second
// pass draws. A null picture leaves the draw callback null, which makes the pass measure only.
void texture_layout_string(TextureFontRecord *font, const char *string, int x,
                           int y, TextPicture *picture, XCharStruct *metrics) {
  FaceLayout layout = {font, picture, x, y};
  TextureLayoutOps ops = {&layout, face_extents,
                          picture ? face_draw : nullptr};
  XCharStruct m =
      texture_layout_markup(string, font->ascent + font->descent, ops);
  if (metrics)
    *metrics = m;
}

// An lbearing of -2 with an rbearing of 50 gives a width of 52. A string without ink would give 0
// and is raised to 1, which string_to_texture relies on when it divides by the width.
void texture_picture_size(const XCharStruct &m, int *w, int *h) {
  *w = std::clamp(m.rbearing - m.lbearing, 1, TEXTURE_PICTURE_SIDE_MAX);
  *h = std::clamp(m.ascent + m.descent, 1, TEXTURE_PICTURE_SIDE_MAX);
}

TextureFontRecord *load_texture_font(Display *display,
                                     const char *resource_name) {
  if (!resource_name || !*resource_name)
    abort();
  bool is_fps = strcmp(resource_name, FPS_FONT_RESOURCE) == 0;
  const char *default_list = is_fps ? FPS_DEFAULT_FONT : DEFAULT_FONT;

  char *resource = get_string_resource(display, resource_name, "Font");
  int cache_size = get_integer_resource(display, "texFontCacheSize", "Integer");

  // Value-initialised, so GL names and flags start at 0, which free_texture_font takes as "nothing
  // to delete".
  auto *font = new TextureFontRecord{};
  font->display = display;
  text_face_open(font, resource, default_list);
  free(resource);

  // The cache holds one entry more than the limit: the FPS font keeps a single string, a resource
  // value of 10 keeps 11, and 0 or a negative value falls back to the default.
  font->cache_limit =
      is_fps ? 0 : (cache_size > 0 ? cache_size : TEXTURE_FONT_DEFAULT_CACHE);
  font->cache = nullptr;
  font->drop_shadow =
      !get_boolean_resource(display, "texFontOmitDropShadow", "Boolean");
  font->prefers_glsl = get_boolean_resource(display, "prefersGLSL", "PrefersGLSL");
  // 0 is a valid shader location, so "not found" has to be -1, the value GL itself returns for it.
  font->coord_location = font->tex_location = -1;
  font->proj_location = font->color_location = font->sampler_location = -1;
  return font;
}

void free_texture_font(TextureFontRecord *font) {
  if (!font)
    return;
  for (TextureCacheEntry *entry = font->cache; entry;) {
    // Read before the entry is deleted, since the link lives inside it.
    TextureCacheEntry *next = entry->next;
    if (entry->texture)
      glDeleteTextures(1, &entry->texture);
    delete entry;
    entry = next;
  }
  font->cache = nullptr;
  text_face_close(font);
  // GL puts off deleting a program that is in use, so it is unbound first.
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

namespace {

// A face opened again leaves every cached string picture stale; the
// entries keep their textures and are filled anew on their next use.
void refresh_face(TextureFontRecord *font) {
  if (!text_face_refresh(font))
    return;
  for (TextureCacheEntry *entry = font->cache; entry; entry = entry->next) {
    // An empty text marks the entry as holding no string, so a lookup by text no longer finds the
    // old picture.
    entry->text.clear();
    entry->metrics = XCharStruct{};
    entry->tex_width = entry->tex_height = 0;
  }
}

} // namespace

void texture_string_metrics(TextureFontRecord *font, const char *string,
                            XCharStruct *metrics, int *font_ascent,
                            int *font_descent) {
  // Comes before any measuring, because reopening the face can change the ascent and descent that
  // the layout and the outputs use.
  refresh_face(font);
  if (metrics)
    texture_layout_string(font, string, 0, 0, nullptr, metrics);
  if (font_ascent)
    *font_ascent = font->ascent;
  if (font_descent)
    *font_descent = font->descent;
}

// Works in two passes: one measures from the origin, the other draws with the pen moved so that
// the ink starts at column 0 and row 0. With an lbearing of -3 and an ascent of 14, the pen starts
// at x = 3 on row 14. metrics, width and height must not be null here, and the caller frees the
// picture.
TextPicture *texture_string_picture(TextureFontRecord *font, const char *string,
                                    XCharStruct *metrics, int *width,
                                    int *height) {
  texture_layout_string(font, string, 0, 0, nullptr, metrics);
  texture_picture_size(*metrics, width, height);
  TextPicture *picture = text_picture_new(font, *width, *height);
  texture_layout_string(font, string, -metrics->lbearing, metrics->ascent,
                        picture, nullptr);
  return picture;
}

void string_to_texture(TextureFontRecord *font, const char *string,
                       XCharStruct *metrics, int32_t *tex_width,
                       int32_t *tex_height) {
  refresh_face(font);
  XCharStruct m;
  int w, h;
  TextPicture *picture = texture_string_picture(font, string, &m, &w, &h);

  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  // A scale above 1 shrinks the string by point sampling: at scale 2, texel (3, 5) takes pixel (6,
  // 10).
  TextureSize size = texture_size_for(w, h, max_size);
  std::vector<unsigned char> texels(
      static_cast<size_t>(size.tw) * static_cast<size_t>(size.th), 0);

  // Every string but a huge one is a single band.
  const int band_rows = static_cast<int>(
      std::clamp(BAND_BYTES_MAX / (4L * w), 1L, static_cast<long>(h)));
  // One byte a pixel, reused for each band. A width of 8192 allows 16 MiB / 32768 = 512 rows; a
  // width of 300 would allow 13981, so a string 40 pixels high is read in one go.
  std::vector<unsigned char> band(static_cast<size_t>(w) *
                                  static_cast<size_t>(band_rows));
  for (int top = 0; top < h; top += band_rows) {
    int rows = std::min(band_rows, h - top);
    text_picture_rows(picture, top, rows, band.data());
    // The texel rows whose source row lies in this band.
    int32_t first = static_cast<int32_t>((top + size.scale - 1) / size.scale);
    // first is top / scale rounded up. With top 512 and scale 3 it is 171, whose source row 513 is
    // the first sampled one in this band; row 510 belonged to the band before.
    for (int32_t j = first; j < size.th; ++j) {
      int64_t sy = static_cast<int64_t>(j) * size.scale;
      // The last band is cut at the picture's height, so this also ends the copy at the bottom
      // edge. Texels below it, and those right of the width, keep their initial 0 as padding.
      if (sy >= top + rows)
        break;
      for (int32_t i = 0; i < size.tw; ++i) {
        int64_t sx = static_cast<int64_t>(i) * size.scale;
        if (sx >= w)
          break;
        texels[static_cast<size_t>(j) * static_cast<size_t>(size.tw) +
               static_cast<size_t>(i)] =
            band[static_cast<size_t>(sy - top) * static_cast<size_t>(w) +
                 static_cast<size_t>(sx)];
      }
    }
  }
  text_picture_free(picture);

  // Texel rows are packed without gaps, so the default alignment of 4 would misread textures 1 or
  // 2 texels wide. The caller's values are saved here and put back after the upload.
  GLint alignment = 4, row_length = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // Intensity textures do not exist in core profiles, so shaders get the value in the red channel
  // only. The fixed pipeline needs GL_INTENSITY, which copies it into alpha as well, where
  // blending and the alpha test read it.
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

  if (metrics)
    *metrics = m;
  // Converts texels back to string pixels: 256 texels at scale 2 are reported as 512. The padding
  // is included, so the size can exceed that of the string.
  if (tex_width)
    *tex_width = size.tw * size.scale;
  if (tex_height)
    *tex_height = size.th * size.scale;
}

// Acts on the bound texture and on global state without saving any of it, so a caller that must
// preserve its state saves it first.
void enable_texture_string_parameters(TextureFontRecord *font) {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // This filter needs a full set of mipmaps, which string_to_texture builds.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // What follows is fixed-function state, which core contexts and ES 3 reject with errors.
  if (font->shaders_active)
    return;
  glEnable(GL_TEXTURE_2D);
  // Sharper text when minified; older contexts may refuse the parameter.
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, 0.25f);
  // Drops the error a refused LOD bias leaves, so that a later check does not blame another call.
  clear_gl_error();
  // Fragments with almost no alpha are discarded, so the empty part of a quad does not write depth
  // either.
  glAlphaFunc(GL_GREATER, 0.01f);
  glEnable(GL_ALPHA_TEST);
  glDisable(GL_LIGHTING);
  // Generated texture coordinates would replace the ones given with the quad.
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
}
