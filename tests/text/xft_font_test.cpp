#include <gtest/gtest.h>

#include "host/host.h"
#include "tests/text/text_support.h"
#include "text/xft_font.h"

#include <fontconfig/fontconfig.h>

#include <string>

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

} // namespace
