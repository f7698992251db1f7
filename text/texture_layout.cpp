// The pure side of texture fonts: the markup layout and its metrics, the
// texture-size arithmetic and the label placement.
#include "text/texfont.h"

#include <algorithm>

namespace {

// Tab stops are this many "m" widths apart.
constexpr int TAB_STOP_EMS = 7;
// Lowered digit runs sit this share of the line height lower.
constexpr double LOWERED_SHARE = 0.3;

int16_t clamp16(int v) {
  return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

} // namespace

int32_t to_pow2(int32_t n) {
  // Texture sides come from 16-bit metrics; 2^30 is far beyond any of them.
  int32_t p = 1;
  while (p < n && p < (1 << 30))
    p <<= 1;
  return p;
}

XCharStruct texture_layout_markup(const char *string, int line_height,
                                  const TextureLayoutOps &ops) {
  const int lowering = static_cast<int>(line_height * LOWERED_SHARE);
  int ascent = 0, descent = 0, lbearing = 0, rbearing = 0, width = 0;
  int px = 0, py = 0;
  bool lowered = false;
  int tab_width = 0; // measured when the first tab is met

  const char *segment = string;
  auto finish_segment = [&](const char *end) {
    int length = static_cast<int>(end - segment);
    XGlyphInfo g = {};
    ops.extents(ops.closure, segment, length, &g);
    int y = py + (lowered ? lowering : 0);
    ascent = std::max(ascent, g.y - y);
    descent = std::max(descent, g.height - g.y + y);
    lbearing = std::min(lbearing, px - g.x);
    rbearing = std::max(rbearing, px + g.width - g.x);
    width = std::max(width, px + g.xOff);
    if (ops.draw && length > 0)
      ops.draw(ops.closure, segment, length, px, y);
    px += g.xOff;
  };

  for (const char *p = string;; ++p) {
    char c = *p;
    if (c == '\0') {
      finish_segment(p);
      break;
    }
    if (c == '\n') {
      finish_segment(p);
      if (p == string)
        py += line_height;
      else if (p[-1] == '\n')
        py += line_height / 2;
      else
        py += line_height;
      px = 0;
      lowered = false;
    } else if (c == '\t') {
      finish_segment(p);
      if (tab_width == 0) {
        XGlyphInfo m = {};
        ops.extents(ops.closure, "m", 1, &m);
        tab_width = m.xOff > 0 ? TAB_STOP_EMS * m.xOff : TAB_STOP_EMS;
      }
      px = ((px + tab_width) / tab_width) * tab_width;
    } else if (c == '[' && p[1] >= '0' && p[1] <= '9') {
      finish_segment(p);
      lowered = true;
    } else if (c == ']' && lowered) {
      finish_segment(p);
      lowered = false;
    } else {
      continue;
    }
    segment = p + 1;
  }

  XCharStruct metrics = {};
  metrics.lbearing = clamp16(lbearing);
  metrics.rbearing = clamp16(rbearing);
  metrics.width = clamp16(width);
  metrics.ascent = clamp16(ascent);
  metrics.descent = clamp16(descent);
  metrics.attributes = 0;
  return metrics;
}

TextureSize texture_size_for(int32_t w, int32_t h, int32_t max_texture_size) {
  TextureSize size = {to_pow2(w), to_pow2(h), 1};
  // Halving stops at 1 x 1, so that a broken limit cannot loop for ever or
  // ask for an empty texture.
  while ((size.tw > max_texture_size || size.th > max_texture_size) &&
         (size.tw > 1 || size.th > 1)) {
    size.tw = std::max(1, size.tw / 2);
    size.th = std::max(1, size.th / 2);
    size.scale *= 2;
  }
  return size;
}

bool texture_label_origin(int position, int window_width, int window_height,
                          const XCharStruct &m, int font_ascent, int *x,
                          int *y) {
  switch (position) {
  case TEXTURE_LABEL_CENTER:
    *x = (window_width - m.width) / 2;
    *y = (window_height + m.ascent + m.descent) / 2 - font_ascent;
    return true;
  case TEXTURE_LABEL_TOP_LEFT:
    *x = font_ascent;
    *y = window_height - 2 * font_ascent;
    return true;
  case TEXTURE_LABEL_BOTTOM_LEFT:
    *x = font_ascent;
    *y = m.ascent + m.descent;
    return true;
  default:
    return false;
  }
}

namespace {

TextureLabelArea label_areas[TEXTURE_LABEL_BOTTOM_LEFT + 1] = {};

} // namespace

void texture_label_set_area(int position, TextureLabelArea area) {
  if (position >= TEXTURE_LABEL_CENTER && position <= TEXTURE_LABEL_BOTTOM_LEFT)
    label_areas[position] = area;
}

bool texture_label_anchor(int position, int window_width, int window_height,
                          const XCharStruct &m, int font_ascent, int *x,
                          int *y) {
  if (position < TEXTURE_LABEL_CENTER || position > TEXTURE_LABEL_BOTTOM_LEFT)
    return false;
  const TextureLabelArea &a = label_areas[position];
  if (a.width <= 0 || a.height <= 0)
    return texture_label_origin(position, window_width, window_height, m,
                                font_ascent, x, y);
  texture_label_origin(position, a.width, a.height, m, font_ascent, x, y);
  *x += a.x;
  *y += a.y;
  return true;
}

namespace {

// One side of texture_label_viewport: its origin and length.
void label_span(int window, int limit, int anchor, int *origin, int *length) {
  if (limit <= 0 || window <= limit) {
    *origin = 0;
    *length = window;
    return;
  }
  int o = anchor - limit / 2;
  if (o > window - limit)
    o = window - limit;
  if (o < 0)
    o = 0;
  *origin = o;
  *length = limit;
}

} // namespace

TextureLabelViewport texture_label_viewport(int window_width,
                                            int window_height, int max_width,
                                            int max_height, int anchor_x,
                                            int anchor_y) {
  TextureLabelViewport v;
  label_span(window_width, max_width, anchor_x, &v.x, &v.width);
  label_span(window_height, max_height, anchor_y, &v.y, &v.height);
  return v;
}
