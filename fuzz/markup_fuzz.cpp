// The text markup (line breaks, tab stops, lowered digit runs) and its
// metrics. The first four bytes of an input choose the font's ascent,
// descent, advance and "m" advance of a measuring function with fixed
// numbers; the rest is the string. When the top bit of the first byte is
// set and a server is there, a real Xft font measures instead.
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "text/texfont.h"
#include "text/xft_font.h"

namespace {

Display *dpy;
XftFont *real_font;

struct Layout {
  const std::string *text;
  int ascent, descent, advance, m_advance;
  XftFont *font; // measures instead of the fixed numbers when set
  bool tab_measured;
  struct Segment {
    int begin, length, x, y;
  };
  std::vector<Segment> drawn;
};

void measure(void *closure, const char *text, int length, XGlyphInfo *out) {
  Layout *l = static_cast<Layout *>(closure);
  const char *base = l->text->c_str();
  bool inside = text >= base && text + length <= base + l->text->size();
  FUZZ_CHECK(length >= 0, "segment of length %d measured", length);
  if (!inside) {
    // Only the tab-stop measure may ask about text of its own.
    FUZZ_CHECK(length == 1 && text[0] == 'm' && !l->tab_measured,
               "measured %d bytes outside the string", length);
    l->tab_measured = true;
  }
  if (l->font) {
    XftTextExtentsUtf8(dpy, l->font, reinterpret_cast<const FcChar8 *>(text),
                       length, out);
    return;
  }
  *out = XGlyphInfo{};
  if (length == 0)
    return;
  int advance = inside ? l->advance : l->m_advance;
  out->width = static_cast<unsigned short>(length * advance);
  out->height = static_cast<unsigned short>(l->ascent + l->descent);
  out->x = 0;
  out->y = static_cast<short>(l->ascent);
  out->xOff = static_cast<short>(length * advance);
}

void draw(void *closure, const char *text, int length, int x, int y) {
  Layout *l = static_cast<Layout *>(closure);
  const char *base = l->text->c_str();
  FUZZ_CHECK(text >= base && length > 0 &&
                 text + length <= base + l->text->size(),
             "drew %d bytes outside the string", length);
  l->drawn.push_back({static_cast<int>(text - base), length, x, y});
}

bool digit(char c) { return c >= '0' && c <= '9'; }

int16_t clamp16(long v) {
  return static_cast<int16_t>(std::clamp(v, -32768L, 32767L));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_keep_report_fd();
  fuzz_set_program_names();
  dpy = XOpenDisplay(nullptr);
  if (dpy)
    real_font = load_xft_font_retry(dpy, DefaultScreen(dpy), "sans-serif 18");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4)
    return 0;
  // Longer strings would overflow the 16-bit extents of the fixed font.
  const std::string text = fuzz_text(data + 4, std::min<size_t>(size - 4, 512));
  Layout l = {&text,        data[0] & 63,
              data[1] & 63, data[2] & 63,
              data[3] & 63, (data[0] & 0x80) ? real_font : nullptr,
              false,        {}};
  const int H =
      l.font ? l.font->ascent + l.font->descent : l.ascent + l.descent;
  const int S = static_cast<int>(H * 0.3);

  TextureLayoutOps ops = {&l, measure, draw};
  XCharStruct m = texture_layout_markup(text.c_str(), H, ops);
  const std::string q = fuzz_quote(text);

  // Which bytes are drawn, at what height, read from the markup rules.
  std::vector<int> y_of(text.size(), -1); // -1: markup, not drawn
  std::vector<int> line_of(text.size(), 0);
  int lines = 1, tabs = 0, py = 0, max_py = 0;
  bool lowered = false;
  for (size_t k = 0; k < text.size(); k++) {
    char c = text[k];
    line_of[k] = lines - 1;
    if (c == '\n') {
      py += (k > 0 && text[k - 1] == '\n') ? H / 2 : H;
      max_py = std::max(max_py, py);
      lowered = false;
      lines++;
    } else if (c == '\t') {
      tabs++;
    } else if (c == '[' && k + 1 < text.size() && digit(text[k + 1])) {
      lowered = true;
    } else if (c == ']' && lowered) {
      lowered = false;
    } else {
      y_of[k] = py + (lowered ? S : 0);
    }
  }

  // Drawn segments: in order, never overlapping, at the heights above, and
  // together exactly the bytes that are not markup.
  size_t next = 0;
  int last_line = -1, line_end_x = 0;
  for (const Layout::Segment &s : l.drawn) {
    FUZZ_CHECK(static_cast<size_t>(s.begin) >= next,
               "segments out of order or overlapping in %s", q.c_str());
    for (size_t k = next; k < static_cast<size_t>(s.begin); k++)
      FUZZ_CHECK(y_of[k] < 0, "byte %zu of %s was not drawn", k, q.c_str());
    for (int k = s.begin; k < s.begin + s.length; k++)
      FUZZ_CHECK(y_of[k] == s.y, "byte %d of %s drawn at y %d, not %d", k,
                 q.c_str(), s.y, y_of[k]);
    FUZZ_CHECK(s.x >= 0, "segment at x %d in %s", s.x, q.c_str());
    if (!l.font) {
      // Along a line the pen only moves right, by at least each advance.
      if (line_of[s.begin] == last_line)
        FUZZ_CHECK(s.x >= line_end_x, "segment at x %d before the pen %d in %s",
                   s.x, line_end_x, q.c_str());
      line_end_x = s.x + s.length * l.advance;
      last_line = line_of[s.begin];
    }
    next = static_cast<size_t>(s.begin + s.length);
  }
  for (size_t k = next; k < text.size(); k++)
    FUZZ_CHECK(y_of[k] < 0, "byte %zu of %s was not drawn", k, q.c_str());

  FUZZ_CHECK(m.attributes == 0, "attributes %d for %s", m.attributes,
             q.c_str());
  FUZZ_CHECK(m.width >= 0 && m.ascent >= 0 && m.descent >= 0 &&
                 m.lbearing <= 0 && m.rbearing >= 0,
             "metrics w %d a %d d %d l %d r %d for %s", m.width, m.ascent,
             m.descent, m.lbearing, m.rbearing, q.c_str());

  if (l.font) {
    // Without markup the layout is one measured segment.
    if (std::all_of(y_of.begin(), y_of.end(), [](int y) { return y == 0; })) {
      XGlyphInfo g;
      XftTextExtentsUtf8(dpy, l.font,
                         reinterpret_cast<const FcChar8 *>(text.c_str()),
                         static_cast<int>(text.size()), &g);
      FUZZ_CHECK(m.ascent == clamp16(std::max(0, int{g.y})) &&
                     m.descent == clamp16(std::max(0, g.height - g.y)) &&
                     m.lbearing == clamp16(std::min(0, -g.x)) &&
                     m.rbearing == clamp16(std::max(0, g.width - g.x)) &&
                     m.width == clamp16(std::max(0, int{g.xOff})),
                 "plain %s measured unlike its extents", q.c_str());
    }
    return 0;
  }

  // The fixed font: ink is the advance box, so the bounds are exact.
  long drawn_bytes = 0;
  long widest_line = 0, line_bytes = 0;
  for (size_t k = 0; k <= text.size(); k++) {
    if (k == text.size() || text[k] == '\n') {
      widest_line = std::max(widest_line, line_bytes);
      line_bytes = 0;
    } else if (y_of[k] >= 0) {
      drawn_bytes++;
      line_bytes++;
    }
  }
  const long T = l.m_advance > 0 ? 7L * l.m_advance : 7;
  FUZZ_CHECK(m.width <= clamp16(drawn_bytes * l.advance + tabs * T) &&
                 m.width >= clamp16(widest_line * l.advance),
             "width %d for %s (%ld bytes drawn, %d tabs)", m.width, q.c_str(),
             drawn_bytes, tabs);
  FUZZ_CHECK(m.lbearing == 0 && m.rbearing == m.width,
             "bearings %d %d for width %d of %s", m.lbearing, m.rbearing,
             m.width, q.c_str());
  FUZZ_CHECK(m.ascent <= l.ascent, "ascent %d above the font's %d for %s",
             m.ascent, l.ascent, q.c_str());
  FUZZ_CHECK(m.descent <= clamp16(l.descent + max_py + S),
             "descent %d beyond %d lines of %d for %s", m.descent, lines, H,
             q.c_str());
  FUZZ_CHECK(max_py <= (lines - 1) * H, "lines %d of %d reach %d", lines, H,
             max_py);
  if (drawn_bytes > 0 && l.advance > 0 && H > 0)
    FUZZ_CHECK(m.width > 0 && m.ascent + m.descent > 0,
               "visible %s measured empty", q.c_str());
  return 0;
}
