#include <gtest/gtest.h>

#include "base/host.h"
#include "tests/text/text_support.h"
#include "text/xft_font.h"

#include <fontconfig/fontconfig.h>

#include <string>
#include <vector>

namespace {

std::string family_of(XftFont *font) {
  FcChar8 *family = nullptr;
  if (FcPatternGetString(font->pattern, FC_FAMILY, 0, &family) != FcResultMatch)
    return "";
  return reinterpret_cast<const char *>(family);
}

struct XftFontTest : testing::Test {
  Display *dpy = nullptr;
  void SetUp() override {
    ASSERT_TRUE(text_world().ok);
    dpy = text_world().tk.dpy;
    progname = "engine";
  }
  // Loads list and returns the opened family ("" for none) and stderr.
  std::string load(const char *list, std::string *err = nullptr,
                   double *pixel_size = nullptr) {
    testing::internal::CaptureStderr();
    XftFont *font = load_xft_font_retry(dpy, 0, list);
    std::string captured = testing::internal::GetCapturedStderr();
    if (err)
      *err = captured;
    if (!font)
      return "";
    std::string family = family_of(font);
    if (pixel_size)
      FcPatternGetDouble(font->pattern, FC_PIXEL_SIZE, 0, pixel_size);
    XftFontClose(dpy, font);
    return family;
  }
};

TEST_F(XftFontTest, ExactFamilyWinsAtOnce) {
  std::string err;
  EXPECT_EQ(load("DejaVu Sans Mono 12, DejaVu Serif 12", &err), "DejaVu Sans Mono");
  EXPECT_EQ(err, "");
  // A later exact family beats an earlier substitute.
  EXPECT_EQ(load("nosuchfamily 12, DejaVu Serif 12", &err), "DejaVu Serif");
  EXPECT_EQ(err, "");
}

TEST_F(XftFontTest, LastSubstituteIsTheFallback) {
  // Neither generic name is a family of its own: the font of the last entry
  // that opened is kept.
  std::string mono = load("monospace 12");
  ASSERT_NE(mono, "");
  std::string sans = load("nosuchfamily 12");
  ASSERT_NE(sans, "");
  ASSERT_NE(mono, sans);
  EXPECT_EQ(load("nosuchfamily 12, monospace 12"), mono);
  EXPECT_EQ(load("monospace 12, nosuchfamily 12"), sans);
}

TEST_F(XftFontTest, SizeAndStyleReachFontconfig) {
  double small = 0, large = 0;
  load("DejaVu Sans 10.5", nullptr, &small);
  load("DejaVu Sans 20", nullptr, &large);
  EXPECT_GT(small, 0);
  EXPECT_NEAR(large / small, 2.0, 0.01); // 10.5 asks for 10

  testing::internal::CaptureStderr();
  XftFont *bold = load_xft_font_retry(dpy, 0, "DejaVu-Sans-Bold-14");
  testing::internal::GetCapturedStderr();
  ASSERT_NE(bold, nullptr);
  int weight = 0;
  FcPatternGetInteger(bold->pattern, FC_WEIGHT, 0, &weight);
  EXPECT_EQ(weight, FC_WEIGHT_BOLD);
  XftFontClose(dpy, bold);
}

TEST_F(XftFontTest, UnparsableEntriesAreReportedOneByOne) {
  std::string err;
  EXPECT_EQ(load("-*-helvetica-*-r-*-*-12-*, sans 12pt,, \t ,DejaVu Sans 12", &err),
            "DejaVu Sans");
  EXPECT_EQ(err, "engine: XFT: unparsable: \"-*-helvetica-*-r-*-*-12-*\"\n"
                 "engine: XFT: unparsable: \"sans 12pt\"\n"
                 "engine: XFT: unparsable: \"\"\n");

  EXPECT_EQ(load("sans 0, sans", &err), "");
  EXPECT_EQ(err, "engine: XFT: unparsable: \"sans 0\"\n"
                 "engine: XFT: unparsable: \"sans\"\n");

  EXPECT_EQ(load(nullptr, &err), "");
  EXPECT_EQ(err, "engine: XFT: unparsable: \"<null>\"\n");
}

TEST_F(XftFontTest, FixedOpensAtTwelve) {
  std::string err;
  double size = 0, twelve = 0;
  EXPECT_NE(load("fixed", &err, &size), "");
  EXPECT_EQ(err, "");
  load("fixed 12", nullptr, &twelve);
  EXPECT_EQ(size, twelve);
}

// Each glyph goes to the server in one request: the request grows with
// the glyph's rows, padded to 32 bits, and its pixel format.
TEST(XftGlyphRequest, GrowsWithRowsPaddedToWords) {
  struct Case {
    long width, height;
    XftGlyphFormat format;
    long bytes;
  } cases[] = {
      {1, 1, XFT_GLYPH_A8, 4 + 32},
      {4, 10, XFT_GLYPH_A8, 40 + 32},
      {5, 10, XFT_GLYPH_A8, 80 + 32},
      {5, 10, XFT_GLYPH_ARGB32, 200 + 32},
      {33, 10, XFT_GLYPH_A1, 80 + 32},
      {4096, 4096, XFT_GLYPH_A8, 4096L * 4096 + 32},
  };
  for (const Case &c : cases)
    EXPECT_EQ(xft_glyph_request_bytes(c.width, c.height, c.format), c.bytes)
        << c.width << "x" << c.height << " format " << c.format;
}

int trapped_error = 0;
int trap_error(Display *, XErrorEvent *e) {
  if (!trapped_error)
    trapped_error = e->error_code;
  return 0;
}

// Draws every printable ASCII character of the font into a pixmap; the X
// error that came of it, or 0.
int draw_error(Display *dpy, XftFont *font) {
  Pixmap pixmap = XCreatePixmap(dpy, DefaultRootWindow(dpy), 16, 16,
                                static_cast<unsigned>(DefaultDepth(dpy, 0)));
  XftDraw *draw = XftDrawCreate(dpy, pixmap, DefaultVisual(dpy, 0),
                                DefaultColormap(dpy, 0));
  XRenderColor white = {65535, 65535, 65535, 65535};
  XftColor color;
  XftColorAllocValue(dpy, DefaultVisual(dpy, 0), DefaultColormap(dpy, 0),
                     &white, &color);
  XSync(dpy, False);
  trapped_error = 0;
  XErrorHandler previous = XSetErrorHandler(trap_error);
  for (int c = 32; c < 127; c++) {
    FcChar8 text = static_cast<FcChar8>(c);
    XftDrawStringUtf8(draw, &color, font, 0, 8, &text, 1);
    XSync(dpy, False);
  }
  XSetErrorHandler(previous);
  XftColorFree(dpy, DefaultVisual(dpy, 0), DefaultColormap(dpy, 0), &color);
  XftDrawDestroy(draw);
  XFreePixmap(dpy, pixmap);
  return trapped_error;
}

// The check agrees with the server on both sides of the limit: what it
// takes draws without an error, what it refuses would have ended the
// program (the server's largest request is 16 MiB; DejaVu Sans's "@" needs
// about 0.76 x the square of the pixel size, so the limit is near 4700).
TEST_F(XftFontTest, DrawableFontsAreThoseTheServerCanTake) {
  struct Case {
    const char *name;
    bool drawable;
  } cases[] = {
      {"DejaVu Sans:pixelsize=18", true},
      {"DejaVu Sans Mono:bold:pixelsize=400", true},
      {"DejaVu Sans:pixelsize=4600", true},
      {"DejaVu Sans:pixelsize=4800", false},
      {"DejaVu Serif:italic:pixelsize=6000", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    XftFont *font = XftFontOpenName(dpy, 0, c.name);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(xft_font_drawable(dpy, font), c.drawable);
    int error = draw_error(dpy, font);
    if (c.drawable)
      EXPECT_EQ(error, 0);
    else
      EXPECT_EQ(error, BadLength);
    XftFontClose(dpy, font);
  }
}

// A size beyond what the server can draw is a malformed entry: reported,
// skipped, and the next entry is used.
TEST_F(XftFontTest, TooLargeToDrawIsReportedAndSkipped) {
  std::string err;
  EXPECT_EQ(load("DejaVu Sans 8000, DejaVu Serif 12", &err), "DejaVu Serif");
  EXPECT_EQ(err, "engine: XFT: too large to draw: \"DejaVu Sans 8000\"\n");
  EXPECT_EQ(load("DejaVu Sans 8000", &err), "");
  EXPECT_EQ(err, "engine: XFT: too large to draw: \"DejaVu Sans 8000\"\n");
}

// A list that opens nothing falls back to the default list, then to the
// last resorts, one line per step.
TEST_F(XftFontTest, FallbackChainReportsEachStep) {
  struct Case {
    const char *list, *default_list;
    std::vector<std::string> lines;
  } cases[] = {
      {"DejaVu Serif 12", "monospace bold 18", {}},
      {nullptr, "monospace bold 18", {}},
      {"sans", "monospace bold 18",
       {"engine: XFT: unparsable: \"sans\"",
        "engine: unable to load font \"sans\", using \"monospace bold 18\""}},
      {"DejaVu Sans 8000", "sans-serif 18",
       {"engine: XFT: too large to draw: \"DejaVu Sans 8000\"",
        "engine: unable to load font \"DejaVu Sans 8000\", using "
        "\"sans-serif 18\""}},
      // A broken default goes on to the last resort.
      {"***", "sans 0",
       {"engine: XFT: unparsable: \"***\"",
        "engine: unable to load font \"***\", using \"sans 0\"",
        "engine: XFT: unparsable: \"sans 0\"",
        "engine: unable to load font \"sans 0\", using \"sans-serif 14\""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.list ? c.list : "(unset)");
    testing::internal::CaptureStderr();
    XftFont *font = load_xft_font_or_exit(dpy, 0, c.list, c.default_list);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(font, nullptr);
    XftFontClose(dpy, font);
    std::string expected;
    for (const std::string &line : c.lines)
      expected += line + "\n";
    EXPECT_EQ(err, expected);
  }
}

} // namespace
