// Texture fonts on Wayland: font lists matched by fontconfig and opened
// with FreeType, glyphs loaded, rendered and placed as Xft does it (the
// same load flags from the matched pattern, the same bitmap metrics, the
// same OVER of white through each glyph's coverage onto black), so that
// a string's picture comes out as it does on X.
#include "text/texfont.h"
#include "text/texfont_internal.h"
#include "text/texfont_wayland.h"

#include "base/host.h"
#include "base/host_wayland.h"
#include "text/xft_font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

double text_scale = 1.0;
FT_Library ft_library = nullptr;

// The face and the pattern are owned here and released together by close_face. load_flags and
// render_mode must come from the same pattern, since the flags choose the hinting that suits the
// mode.
struct FtFont {
  FT_Face face;
  FT_Int32 load_flags;
  FT_Render_Mode render_mode;
  bool embolden;
  FcPattern *pattern;
};

// A value-initialised glyph is blank with no advance, and a glyph that fails to load stays that
// way.
struct FtGlyph {
  bool loaded;
  int left, top;  // bitmap origin from the pen: bitmap_left, bitmap_top
  int width, rows;
  int advance;
  std::vector<unsigned char> coverage; // width x rows
};

// Only the face in use has a non-empty kept: text_face_refresh moves the list from the old face to
// the new one, so closing the face in use closes them all.
struct FtFace {
  FtFont font;
  std::string fc_name; // the list entry it was opened from
  double scale;        // and the scale it was opened at
  std::vector<FtGlyph> glyphs; // by glyph index, loaded on first use
  // The same face opened at other scales, kept for the way back: a span
  // draws its outputs at their own scales, one after another, each frame.
  std::vector<FtFace *> kept;
};

// Scales a font keeps its faces at besides the one in use.
constexpr size_t FACES_KEPT = 3;

double resource_dpi() {
  XrmDatabase db = host_wayland_database;
  char *type = nullptr;
  XrmValue value;
  if (db && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) &&
      value.addr) {
    double dpi = atof(value.addr);
    if (dpi > 0 && dpi < 10000)
      return dpi;
  }
  return TEXT_WAYLAND_DEFAULT_DPI;
}

// What Xft adds to a pattern that fontconfig's configuration left open.
void default_substitute(FcPattern *p) {
  FcValue v;
  // Only a missing value is filled in, so what the font name or the configuration set is kept.
  if (FcPatternGet(p, FC_ANTIALIAS, 0, &v) == FcResultNoMatch)
    FcPatternAddBool(p, FC_ANTIALIAS, FcTrue);
  if (FcPatternGet(p, FC_HINTING, 0, &v) == FcResultNoMatch)
    FcPatternAddBool(p, FC_HINTING, FcTrue);
  if (FcPatternGet(p, FC_HINT_STYLE, 0, &v) == FcResultNoMatch)
    FcPatternAddInteger(p, FC_HINT_STYLE, FC_HINT_FULL);
  if (FcPatternGet(p, FC_AUTOHINT, 0, &v) == FcResultNoMatch)
    FcPatternAddBool(p, FC_AUTOHINT, FcFalse);
  if (FcPatternGet(p, FC_RGBA, 0, &v) == FcResultNoMatch)
    FcPatternAddInteger(p, FC_RGBA, FC_RGBA_UNKNOWN);
  if (FcPatternGet(p, FC_LCD_FILTER, 0, &v) == FcResultNoMatch)
    FcPatternAddInteger(p, FC_LCD_FILTER, FC_LCD_DEFAULT);
  if (FcPatternGet(p, FC_MINSPACE, 0, &v) == FcResultNoMatch)
    FcPatternAddBool(p, FC_MINSPACE, FcFalse);
  // Resolution and scale must be in place before FcDefaultSubstitute, which works out the pixel
  // size from them. A 12 point font at 96 dpi and scale 2 comes to 12 * 2 * 96 / 72 = 32 pixels.
  if (FcPatternGet(p, FC_DPI, 0, &v) == FcResultNoMatch)
    FcPatternAddDouble(p, FC_DPI, resource_dpi());
  if (FcPatternGet(p, FC_SCALE, 0, &v) == FcResultNoMatch)
    FcPatternAddDouble(p, FC_SCALE, text_scale);
  FcDefaultSubstitute(p);
}

FcBool pattern_bool(FcPattern *p, const char *object, FcBool otherwise) {
  FcBool b = otherwise;
  FcPatternGetBool(p, object, 0, &b);
  return b;
}

int pattern_int(FcPattern *p, const char *object, int otherwise) {
  int i = otherwise;
  FcPatternGetInteger(p, object, 0, &i);
  return i;
}

// Load flags and render mode from the matched pattern, as Xft sets them.
void fill_flags(FtFont *f) {
  FcPattern *p = f->pattern;
  bool antialias = pattern_bool(p, FC_ANTIALIAS, FcTrue);
  bool hinting = pattern_bool(p, FC_HINTING, FcTrue);
  int hint_style = pattern_int(p, FC_HINT_STYLE, FC_HINT_FULL);
  bool bitmap = pattern_bool(p, FC_EMBEDDED_BITMAP, FcFalse);
  bool autohint = pattern_bool(p, FC_AUTOHINT, FcFalse);
  bool global_advance = pattern_bool(p, FC_GLOBAL_ADVANCE, FcTrue);
  f->embolden = pattern_bool(p, FC_EMBOLDEN, FcFalse);
  FT_Int32 flags = FT_LOAD_DEFAULT | FT_LOAD_COLOR;
  if (!bitmap && antialias)
    flags |= FT_LOAD_NO_BITMAP;
  if (!hinting)
    flags |= FT_LOAD_NO_HINTING;
  // The hint style counts only for antialiased text, where medium and full both end in the default
  // case.
  if (antialias) {
    switch (hint_style) {
    case FC_HINT_NONE:
      flags |= FT_LOAD_NO_HINTING;
      break;
    case FC_HINT_SLIGHT:
      flags |= FT_LOAD_TARGET_LIGHT;
      break;
    default:
      flags |= FT_LOAD_TARGET_NORMAL;
      break;
    }
  } else {
    flags |= FT_LOAD_TARGET_MONO;
  }
  if (autohint)
    flags |= FT_LOAD_FORCE_AUTOHINT;
  if (!global_advance)
    flags |= FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH;
  f->load_flags = flags;
  f->render_mode = antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;
}

// The matched pattern opened at its pixel size, or null.
FtFace *open_match(FcPattern *match) {
  // On success the returned face owns match; on null it is still the caller's to destroy. A
  // failure after FT_New_Face has to release the face first.
  FcChar8 *file = nullptr;
  int index = 0;
  double pixel_size = 0;
  if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch ||
      FcPatternGetDouble(match, FC_PIXEL_SIZE, 0, &pixel_size) !=
          FcResultMatch)
    return nullptr;
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  // FreeType takes sizes in 26.6 with 16 bits of integer part.
  if (!(pixel_size >= 1.0 && pixel_size <= 16384.0))
    return nullptr;
  if (!ft_library && FT_Init_FreeType(&ft_library))
    return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(ft_library, reinterpret_cast<const char *>(file), index,
                  &face))
    return nullptr;
  // With both resolutions 0 FreeType takes 72 dpi, where a point is a pixel, so the pixel size
  // goes in directly: 13.5 pixels become 13.5 * 64 = 864.
  FT_F26Dot6 size = static_cast<FT_F26Dot6>(pixel_size * 64.0);
  if (FT_Set_Char_Size(face, size, size, 0, 0)) {
    FT_Done_Face(face);
    return nullptr;
  }
  auto *f = new FtFace{};
  f->font.face = face;
  f->font.pattern = match;
  fill_flags(&f->font);
  // One blank slot a glyph, sized once here, so references returned by glyph_at stay good while
  // the face is open.
  f->glyphs.resize(static_cast<size_t>(face->num_glyphs));
  return f;
}

void close_face(FtFace *f) {
  if (!f)
    return;
  for (FtFace *k : f->kept)
    close_face(k);
  FT_Done_Face(f->font.face);
  FcPatternDestroy(f->font.pattern);
  delete f;
}

void *ft_open(void *, const XftFontEntry &entry) {
  FcPattern *work =
      FcNameParse(reinterpret_cast<const FcChar8 *>(entry.fc_name.c_str()));
  if (!work)
    return nullptr;
  // The configuration's rules run before default_substitute, so that they win over its defaults;
  // both must come before the match.
  FcConfigSubstitute(nullptr, work, FcMatchPattern);
  default_substitute(work);
  FcResult result;
  FcPattern *match = FcFontMatch(nullptr, work, &result);
  FcPatternDestroy(work);
  FtFace *font = match ? open_match(match) : nullptr;
  if (match && !font)
    FcPatternDestroy(match);
  // text_face_refresh needs the name to open the same entry again and the scale to tell whether it
  // must.
  if (font) {
    font->fc_name = entry.fc_name;
    font->scale = text_scale;
  }
  return font;
}

bool ft_same_family(void *, const XftFontEntry &entry, void *font) {
  // FcFontMatch returns the nearest font even when the family asked for is not installed, so the
  // name asked for is compared with the matched pattern.
  return font_pattern_same_family(
      FcNameParse(reinterpret_cast<const FcChar8 *>(entry.fc_name.c_str())),
      static_cast<FtFace *>(font)->font.pattern);
}

void ft_close(void *, void *font) { close_face(static_cast<FtFace *>(font)); }

FtFace *face_of(TextureFontRecord *font) {
  return static_cast<FtFace *>(font->ft_face);
}

const FtGlyph &glyph_at(FtFace *f, FT_UInt index) {
  static const FtGlyph missing = {};
  if (index >= f->glyphs.size())
    return missing;
  FtGlyph &g = f->glyphs[index];
  if (g.loaded)
    return g;
  // Set before loading, so that a glyph that fails is tried once and stays blank.
  g.loaded = true;
  FT_Face face = f->font.face;
  if (FT_Load_Glyph(face, index, f->font.load_flags))
    return g;
  FT_GlyphSlot slot = face->glyph;
  // Emboldening reshapes the outline and widens the advance, so it comes before rendering and
  // before the advance is read.
  if (f->font.embolden && slot->format == FT_GLYPH_FORMAT_OUTLINE)
    FT_GlyphSlot_Embolden(slot);
  if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
      FT_Render_Glyph(slot, f->font.render_mode))
    return g;
  // Rounds 26.6 to the nearest pixel: an advance of 608 (9.5 pixels) gives 640 >> 6 = 10, and 600
  // gives 632 >> 6 = 9.
  g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
  const FT_Bitmap &b = slot->bitmap;
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  g.width = static_cast<int>(b.width);
  g.rows = static_cast<int>(b.rows);
  g.coverage.assign(static_cast<size_t>(g.width) * static_cast<size_t>(g.rows),
                    0);
  // The next load overwrites the slot, so the pixels are copied out. Rows start pitch bytes apart,
  // which can differ from the width.
  for (int y = 0; y < g.rows; y++) {
    const unsigned char *row = b.buffer + static_cast<long>(y) * b.pitch;
    for (int x = 0; x < g.width; x++) {
      unsigned char c;
      // Monochrome bitmaps hold eight pixels a byte, leftmost in the high bit: pixel 10 is in byte
      // 1 under mask 0x80 >> 2 = 0x20.
      if (b.pixel_mode == FT_PIXEL_MODE_MONO)
        c = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      else
        c = row[x];
      g.coverage[static_cast<size_t>(y) * static_cast<size_t>(g.width) +
                 static_cast<size_t>(x)] = c;
    }
  }
  return g;
}

// The glyph indices of UTF-8 text; malformed bytes are skipped, as Xft's
// decoder stops at them.
std::vector<FT_UInt> glyph_indices(FtFace *f, const char *text, int length) {
  std::vector<FT_UInt> out;
  const FcChar8 *p = reinterpret_cast<const FcChar8 *>(text);
  int left = length;
  while (left > 0) {
    FcChar32 ucs = 0;
    int n = FcUtf8ToUcs4(p, &ucs, left);
    // Text before the malformed byte keeps its glyphs; all after it is dropped.
    if (n <= 0)
      break;
    out.push_back(FT_Get_Char_Index(f->font.face, ucs));
    p += n;
    left -= n;
  }
  return out;
}

// pixman's rounding of a product of two 8-bit values.
unsigned char mul_un8(unsigned a, unsigned b) {
  // Gives a * b / 255 to the nearest integer without dividing: 255 * 200 + 128 = 51128, then (199
  // + 51128) >> 8 = 200.
  unsigned t = a * b + 0x80;
  return static_cast<unsigned char>(((t >> 8) + t) >> 8);
}

} // namespace

// Defined outside the unnamed namespace because text/texfont_internal.h declares it at global
// scope. font is borrowed and must outlive the picture.
struct TextPicture {
  TextureFontRecord *font;
  int width, height;
  std::vector<unsigned char> pixels;
};

namespace {

void set_face(TextureFontRecord *font, FtFace *f) {
  font->ft_face = f;
  const FT_Size_Metrics &m = f->font.face->size->metrics;
  // The shift rounds down, so a negative descender gives a descent rounded up: -200 >> 6 is -4 and
  // gives 4, though 200 / 64 is 3.125.
  font->ascent = static_cast<int>(m.ascender >> 6);
  font->descent = static_cast<int>(-(m.descender >> 6));
}

} // namespace

void text_wayland_set_scale(double scale) {
  // Only records the scale; an open font changes at its next text_face_refresh.
  text_scale = scale > 0 ? scale : 1.0;
}

void text_face_open(TextureFontRecord *font, const char *font_list,
                    const char *default_list) {
  FontListOps ops = {nullptr, ft_open, ft_same_family, ft_close};
  auto *f = static_cast<FtFace *>(
      font_list_load_or_exit(font_list, default_list, ops));
  set_face(font, f);
}

bool text_face_refresh(TextureFontRecord *font) {
  FtFace *f = face_of(font);
  if (!f || f->scale == text_scale)
    return false;
  // The list is taken off the old face before that face joins it, so that no face holds the list
  // it is in.
  std::vector<FtFace *> kept = std::move(f->kept);
  f->kept.clear();
  FtFace *fresh = nullptr;
  for (auto k = kept.begin(); k != kept.end(); ++k)
    if ((*k)->scale == text_scale) {
      fresh = *k;
      kept.erase(k);
      break;
    }
  if (!fresh) {
    XftFontEntry entry;
    entry.fc_name = f->fc_name;
    fresh = static_cast<FtFace *>(ft_open(nullptr, entry));
  }
  if (!fresh) {
    // The face opened once; keep it at its old size rather than lose it.
    f->kept = std::move(kept);
    // Taking the new scale stops another attempt at every draw; the next try comes when the scale
    // changes again.
    f->scale = text_scale;
    return false;
  }
  // The old face goes to the back, so the front has been out of use longest. With scales 1, 2, 3,
  // 4 and 5 used in turn, the move to 5 makes four kept faces and closes the one of scale 1.
  kept.push_back(f);
  if (kept.size() > FACES_KEPT) {
    close_face(kept.front());
    kept.erase(kept.begin());
  }
  fresh->kept = std::move(kept);
  set_face(font, fresh);
  return true;
}

void text_face_close(TextureFontRecord *font) {
  close_face(face_of(font));
  font->ft_face = nullptr;
}

void text_face_extents(TextureFontRecord *font, const char *text, int length,
                       XGlyphInfo *out) {
  FtFace *f = face_of(font);
  *out = XGlyphInfo{};
  std::vector<FT_UInt> indices = glyph_indices(f, text, length);
  if (indices.empty())
    return;
  int x = 0;
  int left = 0, top = 0, right = 0, bottom = 0;
  bool first = true;
  // Walks the pen along the text and joins the glyphs' boxes, y downwards from the baseline. Two
  // glyphs of left 1, top 9, width 7, rows 11 and advance 9 span x 1 to 17 and y -9 to 2.
  for (FT_UInt index : indices) {
    const FtGlyph &g = glyph_at(f, index);
    int l = x + g.left, t = -g.top;
    int r = l + g.width, b = t + g.rows;
    if (first) {
      left = l, top = t, right = r, bottom = b;
      first = false;
    } else {
      left = std::min(left, l);
      top = std::min(top, t);
      right = std::max(right, r);
      bottom = std::max(bottom, b);
    }
    x += g.advance;
  }
  // XGlyphInfo gives x and y as the distance from the box's top left corner to the origin, hence
  // the signs. The two glyphs above give x -1, y 9, width 16, height 11 and xOff 18.
  out->x = static_cast<short>(-left);
  out->y = static_cast<short>(-top);
  out->width = static_cast<unsigned short>(right - left);
  out->height = static_cast<unsigned short>(bottom - top);
  out->xOff = static_cast<short>(x);
  out->yOff = 0;
}

TextPicture *text_picture_new(TextureFontRecord *font, int w, int h) {
  auto *p = new TextPicture{};
  p->font = font;
  p->width = w;
  p->height = h;
  p->pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  return p;
}

void text_picture_draw(TextPicture *p, const char *text, int length, int x,
                       int y) {
  // The face held now is used, so a string must be measured and drawn without a text_face_refresh
  // in between.
  FtFace *f = face_of(p->font);
  for (FT_UInt index : glyph_indices(f, text, length)) {
    const FtGlyph &g = glyph_at(f, index);
    int gx = x + g.left, gy = y - g.top;
    for (int row = 0; row < g.rows; row++) {
      int py = gy + row;
      if (py < 0 || py >= p->height)
        continue;
      for (int col = 0; col < g.width; col++) {
        int px = gx + col;
        if (px < 0 || px >= p->width)
          continue;
        // Overlapping glyphs add up without passing 255: 128 over 128 gives 128 + mul_un8(128,
        // 127) = 128 + 64 = 192.
        unsigned m = g.coverage[static_cast<size_t>(row) *
                                    static_cast<size_t>(g.width) +
                                static_cast<size_t>(col)];
        unsigned char &d =
            p->pixels[static_cast<size_t>(py) * static_cast<size_t>(p->width) +
                      static_cast<size_t>(px)];
        // White OVER the picture through the glyph's coverage.
        d = static_cast<unsigned char>(
            std::min(255u, m + mul_un8(d, 255u - m)));
      }
    }
    x += g.advance;
  }
}

void text_picture_rows(TextPicture *p, int top, int rows, unsigned char *out) {
  // One copy will do because rows have no padding. Nothing is checked: top + rows must not pass
  // height, and out must hold rows * width bytes.
  memcpy(out,
         p->pixels.data() + static_cast<size_t>(top) * static_cast<size_t>(p->width),
         static_cast<size_t>(rows) * static_cast<size_t>(p->width));
}

void text_picture_free(TextPicture *p) { delete p; }
