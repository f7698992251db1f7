// Opening a font list with Xft: entry by entry, preferring a font whose
// family is the one asked for, else the last one that opened at all; a
// font whose glyphs the server cannot take is refused like a malformed
// entry. Also the chain of fallback lists every font of the program uses.
#include "text/xft_font.h"

#include "base/host.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>

namespace {

// The program's texts (titles, the meter) are printable ASCII.
constexpr int FIRST_TEXT_CHAR = 32, LAST_TEXT_CHAR = 126;
// xRenderAddGlyphsReq, the big-request length word, one glyph id and its
// xGlyphInfo.
constexpr long ADD_GLYPHS_OVERHEAD = 12 + 4 + 4 + 12;
// Pixels a rendered glyph may have beyond its outline's box: rounding
// out, and the filter of sub-pixel anti-aliasing.
constexpr long GLYPH_MARGIN = 4;

long floor_26_6(FT_Pos v) { return v >= 0 ? v / 64 : -((-v + 63) / 64); }
long ceil_26_6(FT_Pos v) { return -floor_26_6(-v); }

XftGlyphFormat glyph_format(FcPattern *pattern) {
  FcBool antialias = FcTrue;
  FcPatternGetBool(pattern, FC_ANTIALIAS, 0, &antialias);
  if (!antialias)
    return XFT_GLYPH_A1;
  int rgba = FC_RGBA_UNKNOWN;
  FcPatternGetInteger(pattern, FC_RGBA, 0, &rgba);
  switch (rgba) {
  case FC_RGBA_RGB:
  case FC_RGBA_BGR:
  case FC_RGBA_VRGB:
  case FC_RGBA_VBGR:
    return XFT_GLYPH_ARGB32;
  default:
    return XFT_GLYPH_A8;
  }
}

struct GlyphBox {
  long width, height;
};

// The rendered box of one character's glyph, from its outline at the
// font's size; synthetic bold and a slant make it larger.
GlyphBox glyph_box(FT_Face face, FcPattern *pattern, unsigned long c) {
  if (FT_Load_Char(face, c, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING))
    return {0, 0};
  const FT_Glyph_Metrics &m = face->glyph->metrics;
  double w = ceil_26_6(m.horiBearingX + m.width) - floor_26_6(m.horiBearingX);
  double h = ceil_26_6(m.horiBearingY) - floor_26_6(m.horiBearingY - m.height);
  FcBool embolden = FcFalse;
  FcPatternGetBool(pattern, FC_EMBOLDEN, 0, &embolden);
  if (embolden && face->size) {
    // As FreeType emboldens: a 24th of the em in each direction.
    double strength =
        FT_MulFix(face->units_per_EM, face->size->metrics.y_scale) / 24 / 64.0;
    w += strength + 1;
    h += strength + 1;
  }
  FcMatrix *matrix = nullptr;
  if (FcPatternGetMatrix(pattern, FC_MATRIX, 0, &matrix) == FcResultMatch &&
      matrix) {
    double tw = std::fabs(matrix->xx) * w + std::fabs(matrix->xy) * h;
    double th = std::fabs(matrix->yx) * w + std::fabs(matrix->yy) * h;
    w = tw;
    h = th;
  }
  return {static_cast<long>(std::ceil(w)) + GLYPH_MARGIN,
          static_cast<long>(std::ceil(h)) + GLYPH_MARGIN};
}

} // namespace

long xft_glyph_request_bytes(long width, long height, XftGlyphFormat format) {
  long stride = 0;
  switch (format) {
  case XFT_GLYPH_A1:
    stride = (width + 31) / 32 * 4;
    break;
  case XFT_GLYPH_A8:
    stride = (width + 3) / 4 * 4;
    break;
  case XFT_GLYPH_ARGB32:
    stride = width * 4;
    break;
  }
  return stride * height + ADD_GLYPHS_OVERHEAD;
}

bool xft_font_drawable(Display *display, XftFont *font) {
  long words = XExtendedMaxRequestSize(display);
  if (words == 0)
    words = XMaxRequestSize(display);
  const long limit = words * 4;
  XftGlyphFormat format = glyph_format(font->pattern);

  FT_Face face = XftLockFace(font);
  if (!face) {
    // Nothing to measure: the font's cell bounds its glyphs.
    long w = font->max_advance_width + GLYPH_MARGIN;
    long h = font->ascent + font->descent + GLYPH_MARGIN;
    return w <= INT16_MAX && h <= INT16_MAX &&
           xft_glyph_request_bytes(w, h, format) <= limit;
  }
  bool fits = true;
  for (int c = FIRST_TEXT_CHAR; c <= LAST_TEXT_CHAR && fits; c++) {
    GlyphBox box = glyph_box(face, font->pattern, static_cast<unsigned long>(c));
    // A glyph's metrics travel as 16-bit numbers.
    fits = box.width <= INT16_MAX && box.height <= INT16_MAX &&
           xft_glyph_request_bytes(box.width, box.height, format) <= limit;
  }
  XftUnlockFace(font);
  return fits;
}

namespace {

struct XftOpen {
  Display *display;
  int screen;
};

void *xft_open(void *closure, const XftFontEntry &entry) {
  auto *o = static_cast<XftOpen *>(closure);
  FcPattern *requested = XftNameParse(entry.fc_name.c_str());
  if (!requested)
    return nullptr;
  XftResult match_result;
  FcPattern *match = XftFontMatch(o->display, o->screen, requested, &match_result);
  FcPatternDestroy(requested);
  XftFont *font = match ? XftFontOpenPattern(o->display, match) : nullptr;
  if (match && !font)
    FcPatternDestroy(match); // opening takes the pattern only on success
  if (font && !xft_font_drawable(o->display, font)) {
    fprintf(stderr, "%s: XFT: too large to draw: \"%s\"\n", progname,
            entry.entry.c_str());
    XftFontClose(o->display, font);
    font = nullptr;
  }
  return font;
}

bool xft_same_family(void *, const XftFontEntry &entry, void *font) {
  return font_pattern_same_family(XftNameParse(entry.fc_name.c_str()),
                                  static_cast<XftFont *>(font)->pattern);
}

void xft_close(void *closure, void *font) {
  XftFontClose(static_cast<XftOpen *>(closure)->display,
               static_cast<XftFont *>(font));
}

} // namespace

XftFont *load_xft_font_retry(Display *display, int screen,
                             const char *font_list) {
  XftOpen o = {display, screen};
  FontListOps ops = {&o, xft_open, xft_same_family, xft_close};
  return static_cast<XftFont *>(font_list_load(font_list, ops));
}

XftFont *load_xft_font_or_exit(Display *display, int screen,
                               const char *font_list,
                               const char *default_list) {
  XftOpen o = {display, screen};
  FontListOps ops = {&o, xft_open, xft_same_family, xft_close};
  return static_cast<XftFont *>(
      font_list_load_or_exit(font_list, default_list, ops));
}
