#include <gtest/gtest.h>

#include "text/texfont.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// A fake font: every byte advances 10 pixels, ink 8 above and 2 below the
// baseline; "m" may be given another advance.
struct FakeFont {
  int m_advance = 10;
  int m_queries = 0;
  struct Drawn {
    std::string text;
    int x, y;
  };
  std::vector<Drawn> drawn;
};

void fake_extents(void *closure, const char *text, int length, XGlyphInfo *out) {
  auto *font = static_cast<FakeFont *>(closure);
  *out = XGlyphInfo{};
  if (length == 0)
    return;
  int advance = 10 * length;
  if (length == 1 && text[0] == 'm') {
    ++font->m_queries;
    advance = font->m_advance;
  }
  out->width = static_cast<unsigned short>(advance);
  out->height = 10;
  out->x = 0;
  out->y = 8;
  out->xOff = static_cast<short>(advance);
}

void fake_draw(void *closure, const char *text, int length, int x, int y) {
  static_cast<FakeFont *>(closure)->drawn.push_back({std::string(text, length), x, y});
}

XCharStruct layout(FakeFont *font, const char *s, int line_height = 20) {
  TextureLayoutOps ops = {font, fake_extents, fake_draw};
  return texture_layout_markup(s, line_height, ops);
}

TEST(TextMarkup, EmptyStringMeasuresZero) {
  FakeFont f;
  XCharStruct m = layout(&f, "");
  EXPECT_EQ(m.lbearing, 0);
  EXPECT_EQ(m.rbearing, 0);
  EXPECT_EQ(m.width, 0);
  EXPECT_EQ(m.ascent, 0);
  EXPECT_EQ(m.descent, 0);
  EXPECT_EQ(m.attributes, 0);
  EXPECT_TRUE(f.drawn.empty());
}

TEST(TextMarkup, LineBreaks) {
  struct Case {
    const char *text;
    std::vector<FakeFont::Drawn> drawn;
    int width, ascent, descent;
  };
  const Case cases[] = {
      {"ab", {{"ab", 0, 0}}, 20, 8, 2},
      {"a\nbc", {{"a", 0, 0}, {"bc", 0, 20}}, 20, 8, 22},
      // A second newline in a row is half a line.
      {"a\n\nb", {{"a", 0, 0}, {"b", 0, 30}}, 10, 8, 32},
      // A leading newline is a whole line; nothing stands above the first
      // baseline then.
      {"\nb", {{"b", 0, 20}}, 10, 0, 22},
      {"\n\nb", {{"b", 0, 30}}, 10, 0, 32},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    FakeFont f;
    XCharStruct m = layout(&f, c.text);
    ASSERT_EQ(f.drawn.size(), c.drawn.size());
    for (size_t i = 0; i < c.drawn.size(); ++i) {
      EXPECT_EQ(f.drawn[i].text, c.drawn[i].text);
      EXPECT_EQ(f.drawn[i].x, c.drawn[i].x);
      EXPECT_EQ(f.drawn[i].y, c.drawn[i].y);
    }
    EXPECT_EQ(m.width, c.width);
    EXPECT_EQ(m.rbearing, c.width);
    EXPECT_EQ(m.ascent, c.ascent);
    EXPECT_EQ(m.descent, c.descent);
  }
}

TEST(TextMarkup, LoweredDigitRuns) {
  FakeFont f;
  // Lowered by 30 percent of a 20-pixel line: 6 pixels.
  XCharStruct m = layout(&f, "H[2]O");
  ASSERT_EQ(f.drawn.size(), 3u);
  EXPECT_EQ(f.drawn[0].text, "H");
  EXPECT_EQ(f.drawn[1].text, "2");
  EXPECT_EQ(f.drawn[1].x, 10);
  EXPECT_EQ(f.drawn[1].y, 6);
  EXPECT_EQ(f.drawn[2].text, "O");
  EXPECT_EQ(f.drawn[2].x, 20);
  EXPECT_EQ(f.drawn[2].y, 0);
  EXPECT_EQ(m.width, 30);
  EXPECT_EQ(m.descent, 8);
  EXPECT_EQ(m.ascent, 8);

  // Line height 25: 7.5 truncates to 7.
  FakeFont g;
  layout(&g, "a[1", 25);
  ASSERT_EQ(g.drawn.size(), 2u);
  EXPECT_EQ(g.drawn[1].y, 7);
}

TEST(TextMarkup, BracketsThatAreOrdinaryCharacters) {
  const char *cases[] = {"x[a]", "a]b", "ab[", "[", "]", "[]", "[ 1]"};
  for (const char *text : cases) {
    SCOPED_TRACE(text);
    FakeFont f;
    XCharStruct m = layout(&f, text);
    ASSERT_EQ(f.drawn.size(), 1u);
    EXPECT_EQ(f.drawn[0].text, text);
    EXPECT_EQ(f.drawn[0].y, 0);
    EXPECT_EQ(m.width, 10 * static_cast<int>(strlen(text)));
  }
}

TEST(TextMarkup, NewlineEndsTheLoweredRunButCloseDoesNotReopen) {
  FakeFont f;
  layout(&f, "[1a\nb]c");
  ASSERT_EQ(f.drawn.size(), 2u);
  EXPECT_EQ(f.drawn[0].text, "1a");
  EXPECT_EQ(f.drawn[0].y, 6);
  // After the newline "]" is an ordinary character again.
  EXPECT_EQ(f.drawn[1].text, "b]c");
  EXPECT_EQ(f.drawn[1].y, 20);
}

TEST(TextMarkup, TabStops) {
  FakeFont f; // "m" advance 10: stops every 70 pixels
  layout(&f, "\tb\tc");
  ASSERT_EQ(f.drawn.size(), 2u);
  EXPECT_EQ(f.drawn[0].x, 70); // a tab at 0 goes to the first stop
  EXPECT_EQ(f.drawn[1].x, 140);
  EXPECT_EQ(f.m_queries, 1); // measured once per call

  FakeFont g;
  layout(&g, "abcdefg\tx"); // exactly on a stop: the next one
  EXPECT_EQ(g.drawn.back().x, 140);

  FakeFont h;
  h.m_advance = 0; // no usable "m": stops every 7 pixels
  layout(&h, "a\tb");
  EXPECT_EQ(h.drawn.back().x, 14);

  FakeFont none;
  layout(&none, "no tab");
  EXPECT_EQ(none.m_queries, 0);
}

TEST(TextMarkup, MeasureWithoutDrawing) {
  FakeFont f;
  TextureLayoutOps ops = {&f, fake_extents, nullptr};
  XCharStruct m = texture_layout_markup("ab\ncde", 20, ops);
  EXPECT_EQ(m.width, 30);
  EXPECT_EQ(m.descent, 22);
  EXPECT_TRUE(f.drawn.empty());
}

TEST(TextureSize, PowersOfTwo) {
  const int32_t cases[][2] = {{0, 1}, {1, 1}, {2, 2}, {5, 8}, {8, 8},
                              {9, 16}, {300, 512}, {65535, 65536}};
  for (const auto &c : cases)
    EXPECT_EQ(to_pow2(c[0]), c[1]) << c[0];
}

TEST(TextureSize, ScaledDownPastTheLimit) {
  struct Case {
    int32_t w, h, limit, tw, th, scale;
  };
  const Case cases[] = {
      {300, 20, 16384, 512, 32, 1},
      {300, 20, 512, 512, 32, 1},
      {300, 20, 256, 256, 16, 2},
      {300, 20, 128, 128, 8, 4},
      {20, 300, 128, 8, 128, 4},
      {1, 1, 64, 1, 1, 1},
      // A nonsensical limit ends at 1 x 1 rather than looping.
      {300, 20, 0, 1, 1, 512},
      {300, 20, -5, 1, 1, 512},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " limit " << c.limit);
    TextureSize s = texture_size_for(c.w, c.h, c.limit);
    EXPECT_EQ(s.tw, c.tw);
    EXPECT_EQ(s.th, c.th);
    EXPECT_EQ(s.scale, c.scale);
  }
  // The size in string pixels stays that of the unscaled texture.
  TextureSize s = texture_size_for(300, 20, 128);
  EXPECT_EQ(s.tw * s.scale, 512);
  EXPECT_EQ(s.th * s.scale, 32);
}

TEST(LabelPlacement, ThreePositions) {
  XCharStruct m = {};
  m.width = 200;
  m.ascent = 15;
  m.descent = 5;
  int x = -1, y = -1;
  ASSERT_TRUE(texture_label_origin(TEXTURE_LABEL_TOP_LEFT, 800, 600, m, 15, &x, &y));
  EXPECT_EQ(x, 15);
  EXPECT_EQ(y, 570);
  ASSERT_TRUE(texture_label_origin(TEXTURE_LABEL_CENTER, 801, 600, m, 15, &x, &y));
  EXPECT_EQ(x, 300); // (801 - 200) / 2
  EXPECT_EQ(y, 295); // (600 + 20) / 2 - 15
  ASSERT_TRUE(texture_label_origin(TEXTURE_LABEL_BOTTOM_LEFT, 800, 600, m, 15, &x, &y));
  EXPECT_EQ(x, 15);
  EXPECT_EQ(y, 20);
  EXPECT_FALSE(texture_label_origin(3, 800, 600, m, 15, &x, &y));
  EXPECT_FALSE(texture_label_origin(-1, 800, 600, m, 15, &x, &y));
}

TEST(LabelPlacement, ViewportAroundTheAnchorBeyondTheLimit) {
  struct Case {
    int w, h, max_w, max_h, ax, ay;
    TextureLabelViewport v;
  } cases[] = {
      // Within the limit: the whole window, as always.
      {800, 600, 16384, 16384, 15, 570, {0, 0, 800, 600}},
      {16384, 16384, 16384, 16384, 15, 16354, {0, 0, 16384, 16384}},
      {800, 600, 0, 0, 15, 570, {0, 0, 800, 600}},
      // Taller: the top of the window for a label at the top.
      {1000, 20000, 16384, 16384, 100, 19960, {0, 3616, 1000, 16384}},
      // Wider: the left of the window for a label at the left.
      {20000, 2000, 16384, 16384, 100, 1960, {0, 0, 16384, 2000}},
      // Both, with a label at the bottom left.
      {30000, 30000, 16384, 16384, 100, 40, {0, 0, 16384, 16384}},
      // A centred label: the viewport centred on it.
      {30000, 30000, 16384, 16384, 15000, 15000, {6808, 6808, 16384, 16384}},
      // Anchors outside the window still give a viewport inside it.
      {20000, 20000, 16384, 16384, -50, 99999, {0, 3616, 16384, 16384}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    TextureLabelViewport v =
        texture_label_viewport(c.w, c.h, c.max_w, c.max_h, c.ax, c.ay);
    EXPECT_EQ(v.x, c.v.x);
    EXPECT_EQ(v.y, c.v.y);
    EXPECT_EQ(v.width, c.v.width);
    EXPECT_EQ(v.height, c.v.height);
  }
}

} // namespace
