/*
 * These tests run the texture-font code against a real X display, Xft and fontconfig, without GL.
 * A test puts resource lines into the shared display's database, loads a font record by resource
 * name, then checks the record's fields, its string metrics or the pixmap drawn from it. Expected
 * metrics are built from separate Xft measurements of the same font, so they hold for whichever
 * face is opened. The display and its resource database are shared between tests, so a resource
 * set by one test is still there for the next.
 */
#include <gtest/gtest.h>

#include "tests/text/text_support.h"
#include "text/texfont.h"

#include <X11/Xutil.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

struct TexFontTest : testing::Test {
  TextToolkitDisplay &tk = text_world().tk;
  TextureFontRecord *font = nullptr;

  void SetUp() override { ASSERT_TRUE(text_world().ok); }
  // Lines stay in the database after the test, and a later line for the same name replaces the
  // earlier one. A test therefore has to set each resource whose value it depends on.
  void put(std::initializer_list<const char *> resources) {
    XrmDatabase db = XtDatabase(tk.dpy);
    for (const char *line : resources)
      XrmPutLineResource(&db, line);
  }
  // Call this once per test: a second call would overwrite font and lose the first record. The
  // assertion leaves only this helper, not the calling test.
  void open(std::initializer_list<const char *> resources,
            const char *resource_name = "titleFont") {
    put(resources);
    font = load_texture_font(tk.dpy, resource_name);
    ASSERT_NE(font, nullptr);
  }
  void TearDown() override {
    if (font)
      free_texture_font(font); // no GL objects yet
  }
  // Measures the raw bytes with no markup handling, which makes it an independent yardstick for
  // metrics().
  XGlyphInfo extents(const char *text) {
    XGlyphInfo g = {};
    XftTextExtentsUtf8(tk.dpy, font->xft_font,
                       reinterpret_cast<const FcChar8 *>(text),
                       static_cast<int>(strlen(text)), &g);
    return g;
  }
  XCharStruct metrics(const char *text) {
    XCharStruct m;
    // The fill pattern makes a field that the call leaves unwritten show up as a wrong value
    // instead of a plausible zero.
    memset(&m, 0x55, sizeof m);
    texture_string_metrics(font, text, &m, nullptr, nullptr);
    return m;
  }
  int line_height() { return font->xft_font->ascent + font->xft_font->descent; }
};



std::string family_of(XftFont *f) {
  FcChar8 *family = nullptr;
  FcPatternGetString(f->pattern, FC_FAMILY, 0, &family);
  return family ? reinterpret_cast<const char *>(family) : "";
}

TEST_F(TexFontTest, RecordFromResources) {
  open({"engine.titleFont: DejaVu Serif 20", "engine.texFontCacheSize: 5",
        "engine.prefersGLSL: true", "engine.texFontOmitDropShadow: false"});
  EXPECT_EQ(family_of(font->xft_font), "DejaVu Serif");
  EXPECT_EQ(font->display, tk.dpy);
  EXPECT_EQ(font->cache_limit, 5);
  EXPECT_EQ(font->cache, nullptr);
  EXPECT_EQ(font->drop_shadow, 1);
  EXPECT_EQ(font->prefers_glsl, 1);
  EXPECT_EQ(font->shader_tried, 0);
  EXPECT_EQ(font->shaders_active, 0);
  EXPECT_EQ(font->program, 0u);
  // GL's own value for a location that was not found, so 0 stays free as a valid one.
  EXPECT_EQ(font->coord_location, -1);
  EXPECT_EQ(font->tex_location, -1);
  EXPECT_EQ(font->proj_location, -1);
  EXPECT_EQ(font->color_location, -1);
  EXPECT_EQ(font->sampler_location, -1);
}

TEST_F(TexFontTest, CacheSizeAndShadowDefaults) {
  open({"engine.titleFont: DejaVu Sans 12", "engine.texFontCacheSize: -3",
        "engine.texFontOmitDropShadow: true", "engine.prefersGLSL: false"});
  // The negative size is not taken over; 30 replaces it.
  EXPECT_EQ(font->cache_limit, 30);
  EXPECT_EQ(font->drop_shadow, 0);
  EXPECT_EQ(font->prefers_glsl, 0);
  // A second record on the same display. The fixture frees only font, so this one is freed by hand
  // below.
  TextureFontRecord *fps = load_texture_font(tk.dpy, "fpsFont");
  EXPECT_EQ(fps->cache_limit, 0); // whatever the resource says
  // Unset: "monospace bold 18", whose substitute is a bold face.
  int weight = 0;
  FcPatternGetInteger(fps->xft_font->pattern, FC_WEIGHT, 0, &weight);
  EXPECT_EQ(weight, FC_WEIGHT_BOLD);
  free_texture_font(fps);
}

TEST_F(TexFontTest, FallsBackWithAMessage) {
  put({"engine.titleFont: nonsense"});
  testing::internal::CaptureStderr();
  font = load_texture_font(tk.dpy, "titleFont");
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(err, "engine: XFT: unparsable: \"nonsense\"\n"
                 "engine: unable to load font \"nonsense\", using \"sans-serif 18\"\n");
}

// If the child cannot open its own display it leaves with status 0, so that failure cannot pass
// for the expected status 1.
TEST_F(TexFontTest, NoFontsAtAllEndTheProcess) {
  put({"engine.titleFont: sans-serif 18"});
  // The dying child talks to the server on a connection of its own, so that
  // this process's connection stays in step. Having no font is a failure of
  // the machine, not of the program: status 1, not an abort.
  EXPECT_EXIT(
      {
        TextToolkitDisplay own;
        if (!own.open(text_world().server.display()))
          _exit(0);
        // A configuration that knows no fonts: every list fails.
        FcConfigSetCurrent(FcConfigCreate());
        load_texture_font(own.dpy, "titleFont");
      },
      testing::ExitedWithCode(1),
      "engine: unable to load font \"sans-serif 18\", using \"sans-serif 14\"\n"
      "engine: unable to load font \"sans-serif 14\", using \"monospace 12\"\n"
      "engine: unable to load fallback font \"monospace 12\" either!\n");
  // The empty pattern matches whatever is printed; only the abnormal end counts.
  EXPECT_DEATH(load_texture_font(tk.dpy, ""), "");
  EXPECT_DEATH(load_texture_font(tk.dpy, nullptr), "");
}

TEST_F(TexFontTest, MarkupMetricsWithARealFont) {
  open({"engine.titleFont: DejaVu Sans 18"});
  const int H = line_height();
  int ascent = 0, descent = 0;
  XCharStruct empty = {};
  memset(&empty, 0x55, sizeof empty);
  texture_string_metrics(font, "", &empty, &ascent, &descent);
  EXPECT_EQ(empty.lbearing, 0);
  EXPECT_EQ(empty.rbearing, 0);
  EXPECT_EQ(empty.width, 0);
  EXPECT_EQ(empty.ascent, 0);
  EXPECT_EQ(empty.descent, 0);
  EXPECT_EQ(empty.attributes, 0);
  EXPECT_EQ(ascent, font->xft_font->ascent);
  EXPECT_EQ(descent, font->xft_font->descent);

  XGlyphInfo b = extents("b");
  XCharStruct m = metrics("a\n\nb");
  // The ink below the baseline is height - y. The half line is an integer division: a line height
  // of 21 gives 21 + 10 = 31.
  EXPECT_EQ(m.descent, b.height - b.y + H + H / 2); // one and a half lines
  m = metrics("\nb");
  EXPECT_EQ(m.descent, b.height - b.y + H);
  EXPECT_EQ(m.ascent, 0);

  // Brackets around a digit vanish and lower it; other brackets stay.
  XCharStruct water = metrics("H[2]O");
  XGlyphInfo h = extents("H"), two = extents("2"), o = extents("O");
  EXPECT_EQ(water.width, h.xOff + two.xOff + o.xOff);
  // The drop is truncated: a line height of 21 gives 6.3, so 6 pixels. The lowered digit is what
  // reaches deepest here.
  EXPECT_EQ(water.descent, two.height - two.y + static_cast<int>(H * 0.3));
  XCharStruct plain = metrics("x[a]");
  EXPECT_EQ(plain.width, extents("x[a]").xOff);

  XCharStruct tabbed = metrics("\tb");
  // A tab at 0 goes to the first stop, seven "m" advances along: with an advance of 18, "b" starts
  // at 126 and its own advance is added.
  EXPECT_EQ(tabbed.width, 7 * extents("m").xOff + b.xOff);
}

// Images read from pixmaps carry no colour masks; the root visual's apply.
unsigned long red_mask(Display *dpy) { return DefaultVisual(dpy, 0)->red_mask; }

// The lowest lit row in a column range of an image.
int lowest_lit_row(XImage *image, unsigned long red, int x0, int x1) {
  // Stays -1 if nothing in columns x0 up to, but not including, x1 is lit. Rows count downwards,
  // so the lowest row is the largest y.
  int lowest = -1;
  for (int y = 0; y < image->height; ++y)
    for (int x = x0; x < x1; ++x)
      if ((XGetPixel(image, x, y) & red) != 0)
        lowest = std::max(lowest, y);
  return lowest;
}

TEST_F(TexFontTest, PixmapSizeAndContent) {
  open({"engine.titleFont: DejaVu Sans 18"});
  int w = 0, h = 0;
  XCharStruct m;
  // The metrics of an empty string are all zero, but X refuses a pixmap without width or height,
  // hence 1 x 1.
  Pixmap empty = render_string_pixmap(font, "", &m, &w, &h);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);
  XFreePixmap(tk.dpy, empty);

  Pixmap pixmap = render_string_pixmap(font, "H[2]O", &m, &w, &h);
  // The pixmap spans the ink from left to right bearing, not the advance width.
  EXPECT_EQ(w, m.rbearing - m.lbearing);
  EXPECT_EQ(h, m.ascent + m.descent);
  Window root;
  int gx, gy;
  unsigned gw, gh, border, depth;
  // Asks the server for the real size, so the reported w and h are not merely compared with the
  // metrics.
  XGetGeometry(tk.dpy, pixmap, &root, &gx, &gy, &gw, &gh, &border, &depth);
  EXPECT_EQ(static_cast<int>(gw), w);
  EXPECT_EQ(static_cast<int>(gh), h);
  EXPECT_EQ(static_cast<int>(depth), DefaultDepth(tk.dpy, 0));

  XImage *image = XGetImage(tk.dpy, pixmap, 0, 0, gw, gh, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  // White text on black: some pixels at full red, the corner black.
  const unsigned long red = red_mask(tk.dpy);
  // With a mask of 0 the test for full red below would hold for any pixel, even on a blank image.
  ASSERT_NE(red, 0u);
  bool full = false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      full |= (XGetPixel(image, x, y) & red) == red;
  EXPECT_TRUE(full);
  EXPECT_EQ(XGetPixel(image, 0, 0), BlackPixel(tk.dpy, 0));
  // The digit's ink reaches lower than the letters' baseline.
  int advance_h = extents("H").xOff, advance_2 = extents("2").xOff;
  int x_origin = -m.lbearing;
  int letters = lowest_lit_row(image, red, x_origin, x_origin + advance_h);
  // One column is left off at each side to keep the neighbouring letters' edges out of the digit's
  // range.
  int digit = lowest_lit_row(image, red, x_origin + advance_h + 1,
                             x_origin + advance_h + advance_2 - 1);
  // The baseline lies m.ascent rows down, so the last row above it is one less: an ascent of 14
  // fills rows 0 to 13.
  EXPECT_EQ(letters, m.ascent - 1); // H sits on the baseline
  // Allows some slack for the digit's own shape and smoothing: with a line height of 21 the drop
  // is 6, and a digit 5 rows below the letters passes.
  EXPECT_GT(digit, letters + static_cast<int>(line_height() * 0.3) - 2);
  // The image is a client-side copy, so it is released separately from the server's pixmap.
  XDestroyImage(image);
  XFreePixmap(tk.dpy, pixmap);
}

} // namespace
