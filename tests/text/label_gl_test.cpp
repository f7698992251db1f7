/*
 * Draws texture-font labels through a real X display and GL context and compares the result with
 * independent evidence: the X pixmap of the same string, the string metrics, the pixels of the
 * frame, or GL state read before and after. The LabelTest fixture makes the context current,
 * resets the resources, frees the font and reports leftover GL errors. A test changes resources
 * first, then calls open(), then uploads or prints; the helpers between the tests turn frames,
 * feedback data and GL state into values that can be compared.
 */
#include <gtest/gtest.h>

#include "tests/text/text_gl_support.h"
#include "text/texfont.h"

#include <GL/glu.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = 640, HEIGHT = 480;

// Starts inside out, with left at 640 and right at -1, so the first add() sets all four edges. An
// empty box is recognised by count 0. As the edges are inclusive, the width is right - left + 1.
struct Box {
  int left = WIDTH, bottom = HEIGHT, right = -1, top = -1; // inclusive
  int count = 0;
  void add(int x, int y) {
    left = std::min(left, x);
    right = std::max(right, x);
    bottom = std::min(bottom, y);
    top = std::max(top, y);
    ++count;
  }
};

// Pixels whose grey level differs from the background's by more than 40,
// split into brighter and darker ones.
void changed_pixels(const std::vector<unsigned char> &frame, int background,
                    Box *brighter, Box *darker) {
  // Antialiased fringes near the background level are left out. On a background of 127, grey must
  // be above 167 or below 87 to count; on 0, nothing can count as darker.
  for (int y = 0; y < HEIGHT; ++y)
    for (int x = 0; x < WIDTH; ++x) {
      const unsigned char *p = &frame[(static_cast<size_t>(y) * WIDTH + x) * 4];
      int grey = (p[0] + p[1] + p[2]) / 3;
      if (grey > background + 40)
        brighter->add(x, y);
      else if (grey < background - 40)
        darker->add(x, y);
    }
}

// Holds at most one font per test and owns it. A test that frees the font itself must open another
// or set the pointer to null, because TearDown frees whatever is still there.
struct LabelTest : testing::Test {
  TextGlWorld *world = &text_gl_world();
  TextureFontRecord *font = nullptr;

  void SetUp() override {
    // A fatal failure here keeps the test body from running.
    ASSERT_TRUE(world->ok);
    world->make_current();
    // These lines replace values a previous test may have put in the same database, such as a huge
    // font size or the GLSL preference.
    XrmDatabase db = XtDatabase(world->tk.dpy);
    XrmPutLineResource(&db, "engine.titleFont: DejaVu Sans 18");
    XrmPutLineResource(&db, "engine.texFontCacheSize: 30");
    XrmPutLineResource(&db, "engine.texFontOmitDropShadow: false");
    XrmPutLineResource(&db, "engine.prefersGLSL: false");
  }
  void TearDown() override {
    if (font) {
      world->make_current();
      free_texture_font(font);
    }
    // Also catches errors raised anywhere in the test body that were not fetched there.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  // Overwrites the pointer without freeing the old font, so free that one before opening a second.
  TextureFontRecord *open(const char *resource = "titleFont") {
    font = load_texture_font(world->tk.dpy, resource);
    return font;
  }
  void clear(float grey) {
    glViewport(0, 0, WIDTH, HEIGHT);
    glClearColor(grey, grey, grey, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  // Where the quad of string must lie at a position, in window pixels.
  Box expected_box(const char *string, int position) {
    XCharStruct m;
    int ascent = 0;
    texture_string_metrics(font, string, &m, &ascent, nullptr);
    int x = 0, y = 0;
    texture_label_origin(position, WIDTH, HEIGHT, m, ascent, &x, &y);
    Box box;
    // The bearings bound the ink from the origin, with the right one exclusive, hence the -1. With
    // x = 100, lbearing 1 and rbearing 9 the box covers columns 101 to 108. Rows count upwards
    // from the baseline y: with y = 50, ascent 10 and descent 3 they are 47 to 59.
    box.left = x + m.lbearing;
    box.right = x + m.rbearing - 1;
    box.bottom = y - m.descent;
    box.top = y + m.ascent - 1;
    return box;
  }
};


// Compares edge by edge, so a label of the right size in the wrong place fails too.
void expect_near_box(const Box &seen, const Box &expected, int slack) {
  EXPECT_NEAR(seen.left, expected.left, slack);
  EXPECT_NEAR(seen.right, expected.right, slack);
  EXPECT_NEAR(seen.bottom, expected.bottom, slack);
  EXPECT_NEAR(seen.top, expected.top, slack);
}

// Renders the string once as a pixmap for reference and once as a texture, then compares them
// texel by texel, first checking the reported sizes, the mipmaps and the internal format.
TEST_F(LabelTest, UploadMatchesThePixmap) {
  open();
  const char *text = "Texture, fonts!";
  int w = 0, h = 0;
  XCharStruct pm;
  Pixmap pixmap = render_string_pixmap(font, text, &pm, &w, &h);
  // The picture is copied to the client before the pixmap goes; the pixmap is freed ahead of the
  // assertion so that a failed read does not leak it.
  XImage *image = XGetImage(world->tk.dpy, pixmap, 0, 0, w, h, AllPlanes, ZPixmap);
  XFreePixmap(world->tk.dpy, pixmap);
  ASSERT_NE(image, nullptr);

  GLuint texture;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Deliberately odd unpack settings. The upload has to work in spite of them, as a row length of
  // 7 would scramble the picture, and must put them back afterwards.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 7);
  XCharStruct m;
  int32_t tw = 0, th = 0;
  string_to_texture(font, text, &m, &tw, &th);
  EXPECT_EQ(m.width, pm.width);
  EXPECT_EQ(tw, to_pow2(w));
  EXPECT_EQ(th, to_pow2(h));
  GLint alignment = 0, row_length = -1;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
  EXPECT_EQ(alignment, 2);
  EXPECT_EQ(row_length, 7);
  // Back to the GL defaults, for the uploads that follow.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);

  GLint level0 = 0, level1 = 0, format = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &level0);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &level1);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  EXPECT_EQ(level0, tw);
  EXPECT_EQ(level1, tw / 2); // mipmapped
  EXPECT_TRUE(format == GL_INTENSITY || format == GL_INTENSITY8) << format;

  // Texel (i, j) is pixel (i, j) of the rendering, its red channel; black
  // outside it.
  std::vector<unsigned char> texels(static_cast<size_t>(tw) * th);
  // Rows are then exactly tw bytes apart, which the index j * tw + i relies on.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels.data());
  const unsigned long red = DefaultVisual(world->tk.dpy, 0)->red_mask;
  int mismatches = 0, lit = 0;
  for (int j = 0; j < th; ++j)
    for (int i = 0; i < tw; ++i) {
      // The shift expects red in bits 16 to 23: pixel 0x804020 masked with 0xff0000 and shifted
      // gives 0x80, or 128. Rows are not flipped, so texture row 0 is the top of the picture.
      unsigned expected = (i < w && j < h) ? (XGetPixel(image, i, j) & red) >> 16 : 0;
      unsigned got = texels[static_cast<size_t>(j) * tw + i];
      mismatches += got != expected;
      lit += got == 255;
    }
  EXPECT_EQ(mismatches, 0);
  // Guards against a hollow success: a blank picture would match a blank texture perfectly.
  EXPECT_GT(lit, 50);
  XDestroyImage(image);

  // The programmable path uploads one red channel with generated mipmaps.
  font->shaders_active = 1;
  // The flag is set by hand, so only the upload format switches and no program is built. The new
  // image replaces the one in the bound texture, and the null arguments show that the metrics and
  // the height are optional outputs.
  string_to_texture(font, text, nullptr, &tw, nullptr);
  font->shaders_active = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &level1);
  EXPECT_EQ(format, GL_R8);
  EXPECT_EQ(level1, tw / 2);
  glDeleteTextures(1, &texture);
}

// Texels of the string's texture that differ from its whole picture read
// back in one piece (point-sampled when scaled down), and texels lit.
struct UploadCheck {
  // scale is the reported width divided by the stored width: 1 for a full-size texture, 2 when
  // only every second pixel was kept. It stays 0 when the picture could not be read, so a caller
  // expecting 1 fails instead of seeing zero mismatches and passing.
  int mismatches = 0, lit = 0, scale = 0;
};
// Leaves the pack alignment at 1 but deletes its own texture. The font stays with the caller.
UploadCheck check_upload(TextureFontRecord *font, const char *text) {
  Display *dpy = font->display;
  UploadCheck out;
  int w = 0, h = 0;
  Pixmap pixmap = render_string_pixmap(font, text, nullptr, &w, &h);
  XImage *image = XGetImage(dpy, pixmap, 0, 0, w, h, AllPlanes, ZPixmap);
  XFreePixmap(dpy, pixmap);
  if (!image)
    return out;
  GLuint texture;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  int32_t reported_w = 0;
  string_to_texture(font, text, nullptr, &reported_w, nullptr);
  GLint tw = 0, th = 0;
  // The size is asked of GL because string_to_texture reports the size before any scaling down.
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
  out.scale = tw > 0 ? reported_w / tw : 0;
  std::vector<unsigned char> texels(static_cast<size_t>(tw) * th);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels.data());
  const unsigned long red = DefaultVisual(dpy, 0)->red_mask;
  for (int j = 0; j < th; ++j)
    for (int i = 0; i < tw; ++i) {
      // With scale 2, texel (3, 5) must equal pixel (6, 10); anything beyond the picture must be
      // black padding.
      int x = i * out.scale, y = j * out.scale;
      unsigned expected =
          (x < w && y < h) ? (XGetPixel(image, x, y) & red) >> 16 : 0;
      unsigned got = texels[static_cast<size_t>(j) * tw + i];
      out.mismatches += got != expected;
      out.lit += got == 255;
    }
  XDestroyImage(image);
  glDeleteTextures(1, &texture);
  return out;
}

// A picture of more than 16 MiB is read back a band of rows at a time; the
// texture is the same as from the whole picture read at once.
TEST_F(LabelTest, LargeStringIsUploadedInBandsUnchanged) {
  // Overrides the size from SetUp, and has to come before open(), which loads the font.
  XrmDatabase db = XtDatabase(world->tk.dpy);
  XrmPutLineResource(&db, "engine.titleFont: DejaVu Sans 400");
  open();
  const char *text = "Texture fonts in bands\nrow after row\nof the\npicture\n"
                     "[2] lowered";
  XCharStruct m;
  // The metrics give the size of the picture at 4 bytes a pixel. Over 48 MiB means more than
  // 12582912 pixels; a smaller picture could pass without ever crossing the seams between bands.
  texture_string_metrics(font, text, &m, nullptr, nullptr);
  // Several bands.
  ASSERT_GT(4L * (m.rbearing - m.lbearing) * (m.ascent + m.descent),
            3 * (16L << 20));
  // A row lost, repeated or shifted at a seam would show up as mismatches.
  UploadCheck c = check_upload(font, text);
  EXPECT_EQ(c.scale, 1);
  EXPECT_EQ(c.mismatches, 0);
  EXPECT_GT(c.lit, 10000);
}

// Lines of the meter's text in the largest monospace font the server can
// draw make a picture of more than 2 GiB: read back whole, the reply cannot
// be taken in and the connection is lost. In bands it becomes a
// scaled-down texture like any other. (Each line stays within the 16-bit
// coordinates of a glyph run: the server silently draws no longer run.)
TEST_F(LabelTest, HugeStringKeepsTheConnection) {
  XrmDatabase db = XtDatabase(world->tk.dpy);
  XrmPutLineResource(&db, "engine.fpsFont: DejaVu Sans Mono Bold 4200");
  open("fpsFont");
  const char *text = "FPS: 60.0\nLoad: 30%\nPolys: 1";
  XCharStruct m;
  // The size check below begins with 4.0 so that the product is computed in double. The limit of
  // 2147483648 bytes is 536870912 pixels.
  texture_string_metrics(font, text, &m, nullptr, nullptr);
  ASSERT_GT(4.0 * (m.rbearing - m.lbearing) * (m.ascent + m.descent),
            2147483648.0);
  GLuint texture;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  int32_t tw = 0, th = 0;
  // The reported size is the unscaled power of two, 32768. The stored texture is half that, as the
  // level width checked further down implies.
  string_to_texture(font, text, nullptr, &tw, &th);
  EXPECT_EQ(tw, 32768);
  EXPECT_EQ(th, 32768);
  // Still connected, and the texture shows the text (seen in a small mipmap
  // level: the driver cannot read back a level of 2^28 texels).
  XSync(world->tk.dpy, False);
  // Level 4 of a 16384-wide texture is 16384 >> 4 = 1024 wide, small enough to read back. The
  // XSync before it needs a reply from the server, so a broken connection ends the test there.
  const int level = 4;
  GLint level_w = 0, level_h = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &level_w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &level_h);
  EXPECT_EQ(level_w, 16384 >> level);
  std::vector<unsigned char> texels(static_cast<size_t>(level_w) * level_h);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, level, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                texels.data());
  size_t lit = 0;
  // A texel at this level stands for a block of 16 by 16, so strokes come out blurred; above half
  // brightness counts as lit, where a full-size check could ask for 255.
  for (unsigned char t : texels)
    lit += t > 128;
  // For 1024 by 1024 texels this asks for more than 20971 lit ones, so a texture with only a few
  // stray marks fails.
  EXPECT_GT(lit, texels.size() / 50);
  glDeleteTextures(1, &texture);
}

// Calls the setup function once per path, each time with the switches preset to the opposite of
// what that path should leave, so that an unchanged value cannot pass by luck.
TEST_F(LabelTest, EnableParametersOnBothPaths) {
  open();
  GLuint texture;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Lighting and texture coordinate generation would alter the colour and the coordinates of the
  // quad, so the fixed-function path has to switch them off.
  glEnable(GL_LIGHTING);
  glEnable(GL_TEXTURE_GEN_S);
  enable_texture_string_parameters(font);
  GLint mag, min, wrap_s, wrap_t, src, dst, alpha_func;
  GLfloat alpha_ref, bias;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap_s);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap_t);
  glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, &bias);
  glGetIntegerv(GL_BLEND_SRC, &src);
  glGetIntegerv(GL_BLEND_DST, &dst);
  glGetIntegerv(GL_ALPHA_TEST_FUNC, &alpha_func);
  glGetFloatv(GL_ALPHA_TEST_REF, &alpha_ref);
  EXPECT_EQ(mag, GL_LINEAR);
  EXPECT_EQ(min, GL_LINEAR_MIPMAP_LINEAR);
  EXPECT_EQ(wrap_s, GL_REPEAT);
  EXPECT_EQ(wrap_t, GL_REPEAT);
  EXPECT_FLOAT_EQ(bias, 0.25f);
  EXPECT_EQ(src, GL_SRC_ALPHA);
  EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(alpha_func, GL_GREATER);
  EXPECT_NEAR(alpha_ref, 0.01f, 1e-6);
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));

  // The programmable path leaves the fixed-function switches alone.
  glDisable(GL_BLEND);
  // Blending was switched off just above, so finding it on afterwards shows that this path enables
  // it itself.
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_ALPHA_TEST);
  glEnable(GL_LIGHTING);
  font->shaders_active = 1;
  enable_texture_string_parameters(font);
  font->shaders_active = 0;
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  // The second half switched lighting and blending on; later drawing must not inherit them.
  glDisable(GL_LIGHTING);
  glDisable(GL_BLEND);
  glDeleteTextures(1, &texture);
}

TEST_F(LabelTest, PlacementInAllThreePositions) {
  open();
  // Without the shadow, only the text itself can light pixels.
  font->drop_shadow = 0;
  const char *text = "Engine 42";
  for (int position : {TEXTURE_LABEL_CENTER, TEXTURE_LABEL_TOP_LEFT,
                       TEXTURE_LABEL_BOTTOM_LEFT}) {
    SCOPED_TRACE(position);
    clear(0);
    glColor4f(1, 1, 1, 1);
    print_texture_label(world->tk.dpy, font, WIDTH, HEIGHT, position, text);
    Box bright, dark;
    changed_pixels(read_frame(WIDTH, HEIGHT), 0, &bright, &dark);
    // Fatal on purpose: the edges of an empty box would only produce misleading distances.
    ASSERT_GT(bright.count, 100);
    // The metrics describe the ink, while faint edge pixels fall below the threshold and filtering
    // blurs the outline, hence the slack of 2.
    expect_near_box(bright, expected_box(text, position), 2);
  }
  // Top left: the first baseline 2 ascents below the top, 1 from the left.
  XCharStruct m;
  // This ascent belongs to the font, not to the ink of the string. With a font ascent of 17 and an
  // ink descent of 4, the baseline is at 480 - 34 = 446 and the box ends at row 442.
  int ascent = 0;
  texture_string_metrics(font, text, &m, &ascent, nullptr);
  Box top_left = expected_box(text, TEXTURE_LABEL_TOP_LEFT);
  EXPECT_EQ(top_left.left, ascent + m.lbearing);
  EXPECT_EQ(top_left.bottom, HEIGHT - 2 * ascent - m.descent);
}

// The label's quads in window coordinates, through GL feedback: the box of
// every vertex drawn.
struct FeedbackBox {
  // Inside out until the first vertex arrives, so test vertices before using the edges.
  double left = 1e9, bottom = 1e9, right = -1e9, top = -1e9;
  int vertices = 0;
};
FeedbackBox label_feedback(Display *dpy, TextureFontRecord *font, int width,
                           int height, int position, const char *text) {
  // The buffer must be registered before the switch to GL_FEEDBACK, which GL otherwise refuses. In
  // this mode nothing reaches the frame.
  std::vector<GLfloat> buffer(1 << 16);
  glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_2D, buffer.data());
  glRenderMode(GL_FEEDBACK);
  print_texture_label(dpy, font, width, height, position, text);
  // Leaving feedback mode returns the number of values written, or a negative number if the buffer
  // was too small; the loop is then skipped and vertices stays 0.
  GLint n = glRenderMode(GL_RENDER);
  FeedbackBox box;
  // A polygon record is the token, a vertex count and, for GL_2D, two floats per vertex: 10 values
  // for a quad. Any other token has a different length, so parsing stops there instead of losing
  // its place.
  for (GLint i = 0; i < n;) {
    GLint token = static_cast<GLint>(buffer[i++]);
    if (token != GL_POLYGON_TOKEN) {
      ADD_FAILURE() << "unexpected feedback token " << token;
      break;
    }
    GLint count = static_cast<GLint>(buffer[i++]);
    for (GLint k = 0; k < count; k++, i += 2) {
      box.left = std::min<double>(box.left, buffer[i]);
      box.right = std::max<double>(box.right, buffer[i]);
      box.bottom = std::min<double>(box.bottom, buffer[i + 1]);
      box.top = std::max<double>(box.top, buffer[i + 1]);
      ++box.vertices;
    }
  }
  return box;
}

// A window larger than the driver's largest viewport: the label keeps its
// size and its place at the window's corner, where the driver's clamp of a
// whole-window viewport would squeeze it and move it down.
TEST_F(LabelTest, WindowBeyondTheLargestViewportKeepsLabelsInPlace) {
  open();
  font->drop_shadow = 0;
  GLint dims[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
  const char *text = "Engine 42";
  // The reference from an ordinary window. Later sizes are only passed as arguments; the real
  // window is never resized.
  FeedbackBox small =
      label_feedback(world->tk.dpy, font, WIDTH, HEIGHT, TEXTURE_LABEL_TOP_LEFT,
                     text);
  ASSERT_GT(small.vertices, 0);
  // Beyond the limit in width alone, in height alone, and in both, so that a clamp on either axis
  // is noticed.
  struct Case {
    int w, h, position;
  } cases[] = {
      {dims[0] + 3616, 600, TEXTURE_LABEL_TOP_LEFT},
      {1000, dims[1] + 3616, TEXTURE_LABEL_TOP_LEFT},
      {dims[0] + 3616, dims[1] + 3616, TEXTURE_LABEL_BOTTOM_LEFT},
      {dims[0] + 3616, dims[1] + 3616, TEXTURE_LABEL_CENTER},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " +
                 std::to_string(c.position));
    XCharStruct m;
    int ascent = 0;
    texture_string_metrics(font, text, &m, &ascent, nullptr);
    int x = 0, y = 0;
    texture_label_origin(c.position, c.w, c.h, m, ascent, &x, &y);
    FeedbackBox big =
        label_feedback(world->tk.dpy, font, c.w, c.h, c.position, text);
    // Fewer vertices would mean that part of the label was clipped away.
    ASSERT_EQ(big.vertices, small.vertices);
    // The same size as in a small window...
    EXPECT_NEAR(big.right - big.left, small.right - small.left, 0.01);
    EXPECT_NEAR(big.top - big.bottom, small.top - small.bottom, 0.01);
    // ...and where the origin says, as in the small window.
    int sx = 0, sy = 0;
    texture_label_origin(TEXTURE_LABEL_TOP_LEFT, WIDTH, HEIGHT, m, ascent, &sx,
                         &sy);
    // Compares distances from the origin, not absolute positions. The quad lies at the same offset
    // from its origin wherever the label is placed, so the top-left reference serves the other
    // positions too.
    EXPECT_NEAR(big.left - x, small.left - sx, 0.01);
    EXPECT_NEAR(big.bottom - y, small.bottom - sy, 0.01);
  }
}

// Runs the two contrast cases on mid-grey, then repeats white text with the shadow off.
TEST_F(LabelTest, DropShadowContrastsWithTheText) {
  open();
  const char *text = "Shadow";
  Box plain = expected_box(text, TEXTURE_LABEL_CENTER);
  struct Case {
    GLfloat r, g, b;
    bool shadow_dark;
  };
  // White text gets a black shadow, dark blue text a white one.
  for (Case c : {Case{1, 1, 1, true}, Case{0, 0, 0.5f, false}}) {
    SCOPED_TRACE(c.shadow_dark);
    // Mid-grey leaves room on both sides. A half-alpha black shadow comes to about 63, below 87,
    // and a white one to about 191, above 167.
    clear(0.5f);
    glColor4f(c.r, c.g, c.b, 1);
    print_texture_label(world->tk.dpy, font, WIDTH, HEIGHT, TEXTURE_LABEL_CENTER, text);
    std::vector<unsigned char> frame = read_frame(WIDTH, HEIGHT);
    Box bright, dark;
    changed_pixels(frame, 127, &bright, &dark);
    // Dark blue averages about 127 / 3 = 42 and so counts as dark, as white text counts as bright;
    // the shadow is always in the other box.
    const Box &shadow = c.shadow_dark ? dark : bright;
    ASSERT_GT(shadow.count, 20);
    // The shadow reaches one pixel beyond the text on every side.
    expect_near_box(shadow, Box{plain.left - 1, plain.bottom - 1, plain.right + 1,
                                plain.top + 1},
                    2);
    // At half alpha: a shadow pixel is halfway between background and black
    // or white.
    if (const char *path = getenv("NOCTURNE_TEXT_SCREENSHOT"); path && c.shadow_dark)
      write_ppm(path, frame, WIDTH, HEIGHT);
  }
  // The current colour is the text colour again.
  GLfloat color[4];
  // The last case drew with blue 0.5 and alpha 1. Drawing the shadow needs another colour, which
  // must not stay behind.
  glGetFloatv(GL_CURRENT_COLOR, color);
  EXPECT_FLOAT_EQ(color[2], 0.5f);
  EXPECT_FLOAT_EQ(color[3], 1);

  // Without the shadow only the text itself changes pixels.
  font->drop_shadow = 0;
  // The frame is cleared because the previous one still holds a label.
  clear(0.5f);
  glColor4f(1, 1, 1, 1);
  print_texture_label(world->tk.dpy, font, WIDTH, HEIGHT, TEXTURE_LABEL_CENTER, text);
  Box bright, dark;
  changed_pixels(read_frame(WIDTH, HEIGHT), 127, &bright, &dark);
  EXPECT_GT(bright.count, 20);
  EXPECT_EQ(dark.count, 0);
}

// The GL state print_texture_label promises to keep or to leave.
struct GlState {
  // Switches are kept as GL reports them, so that a state before and one after can be compared
  // field by field.
  GLboolean cull, depth, blend, alpha, lighting, texture_2d, gen_s, gen_t, fog;
  GLint polygon_mode[2];
  GLint viewport[4];
  GLfloat projection[16], modelview[16], texture_matrix[16];
  // Depths are kept besides the matrices because a push without its pop can leave an equal matrix
  // on top and still use up the stack.
  GLint projection_depth, modelview_depth, texture_depth;
  GLint texture_binding, front_face, matrix_mode, program, array_buffer;
  GLint blend_src, blend_dst;
  GLfloat normal[3];

  // Only queries GL, so taking a snapshot does not disturb the state being tested. The matrix
  // queries return the top of each stack whatever the current matrix mode is.
  static GlState read(bool fixed) {
    GlState s = {};
    s.cull = glIsEnabled(GL_CULL_FACE);
    s.depth = glIsEnabled(GL_DEPTH_TEST);
    s.blend = glIsEnabled(GL_BLEND);
    s.alpha = glIsEnabled(GL_ALPHA_TEST);
    s.lighting = glIsEnabled(GL_LIGHTING);
    s.texture_2d = glIsEnabled(GL_TEXTURE_2D);
    s.gen_s = glIsEnabled(GL_TEXTURE_GEN_S);
    s.gen_t = glIsEnabled(GL_TEXTURE_GEN_T);
    s.fog = glIsEnabled(GL_FOG);
    glGetIntegerv(GL_POLYGON_MODE, s.polygon_mode);
    glGetIntegerv(GL_VIEWPORT, s.viewport);
    glGetFloatv(GL_PROJECTION_MATRIX, s.projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, s.modelview);
    glGetFloatv(GL_TEXTURE_MATRIX, s.texture_matrix);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &s.projection_depth);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &s.modelview_depth);
    glGetIntegerv(GL_TEXTURE_STACK_DEPTH, &s.texture_depth);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture_binding);
    glGetIntegerv(GL_FRONT_FACE, &s.front_face);
    glGetIntegerv(GL_MATRIX_MODE, &s.matrix_mode);
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.array_buffer);
    glGetIntegerv(GL_BLEND_SRC, &s.blend_src);
    glGetIntegerv(GL_BLEND_DST, &s.blend_dst);
    glGetFloatv(GL_CURRENT_NORMAL, s.normal);
    (void)fixed;
    return s;
  }
};

// Allows a few units in the last place, so a restored matrix need not be bit-identical.
void expect_matrix_eq(const GLfloat *a, const GLfloat *b) {
  for (int i = 0; i < 16; ++i)
    EXPECT_FLOAT_EQ(a[i], b[i]) << "element " << i;
}

// A busy caller state: every switch the label touches set the other way.
void set_caller_state(bool on, GLuint texture, GLuint buffer) {
  // Callers run this with on and off: code that ends by always enabling or always disabling a
  // switch would survive one of the runs but not both.
  auto set = [on](GLenum cap) { on ? glEnable(cap) : glDisable(cap); };
  for (GLenum cap : {GL_CULL_FACE, GL_DEPTH_TEST, GL_BLEND, GL_ALPHA_TEST,
                     GL_LIGHTING, GL_TEXTURE_2D, GL_TEXTURE_GEN_S,
                     GL_TEXTURE_GEN_T, GL_FOG})
    set(cap);
  // Neither mode is GL_FILL, which a solid label needs, so the label has to change it and restore
  // it.
  glPolygonMode(GL_FRONT_AND_BACK, on ? GL_LINE : GL_POINT);
  // Offset and smaller than the window, so a viewport put back as the whole window is detected.
  glViewport(10, 20, 300, 200);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(30, 1.5, 1, 100);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  // The matrices are all different from the identity, so resetting instead of restoring is caught.
  glScalef(2, 3, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(1, 2, -10);
  glRotatef(33, 0, 1, 0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glFrontFace(GL_CW);
  // A function the label cannot use. The fixed-function path leaves its own in place, and
  // check_restored expects that.
  glBlendFunc(GL_ONE, GL_ZERO);
  glNormal3f(1, 0, 0);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glColor4f(1, 1, 0, 1);
}

// Puts back the state that would spoil later drawing and drops the bindings before the objects are
// deleted. The viewport, colour, normal and blend function stay as they are; clear() sets the
// viewport again.
void reset_caller_state() {
  for (GLenum cap : {GL_CULL_FACE, GL_DEPTH_TEST, GL_BLEND, GL_ALPHA_TEST,
                     GL_LIGHTING, GL_TEXTURE_2D, GL_TEXTURE_GEN_S,
                     GL_TEXTURE_GEN_T, GL_FOG})
    glDisable(cap);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glFrontFace(GL_CCW);
}

// Spells out the contract of print_texture_label: what is restored, and what is knowingly changed.
// Pass drew as false for an empty string, which issues no quad and so leaves the caller's normal
// alone.
void check_restored(const GlState &before, const GlState &after, bool programmable,
                    bool drew = true) {
  EXPECT_EQ(after.cull, before.cull);
  EXPECT_EQ(after.depth, before.depth);
  EXPECT_EQ(after.lighting, before.lighting);
  EXPECT_EQ(after.texture_2d, before.texture_2d);
  EXPECT_EQ(after.gen_s, before.gen_s);
  EXPECT_EQ(after.gen_t, before.gen_t);
  EXPECT_EQ(after.fog, before.fog);
  EXPECT_EQ(after.alpha, before.alpha);
  EXPECT_EQ(after.polygon_mode[0], before.polygon_mode[0]);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(after.viewport[i], before.viewport[i]);
  expect_matrix_eq(after.projection, before.projection);
  expect_matrix_eq(after.modelview, before.modelview);
  expect_matrix_eq(after.texture_matrix, before.texture_matrix);
  EXPECT_EQ(after.projection_depth, before.projection_depth);
  EXPECT_EQ(after.modelview_depth, before.modelview_depth);
  EXPECT_EQ(after.texture_depth, before.texture_depth);
  EXPECT_EQ(after.texture_binding, before.texture_binding);
  EXPECT_EQ(after.front_face, before.front_face);
  EXPECT_EQ(after.array_buffer, before.array_buffer);
  // Not compared with the state before: either path ends with no program bound and with the
  // model-view matrix mode, whatever the caller had.
  EXPECT_EQ(after.program, 0);
  EXPECT_EQ(after.matrix_mode, GL_MODELVIEW);
  if (programmable) {
    // The programmable path ends with blending off even if the caller had it on, so such a caller
    // has to enable it again.
    EXPECT_FALSE(after.blend);
  } else {
    // The fixed-function path restores the switch but not the function, which stays at ordinary
    // alpha blending.
    EXPECT_EQ(after.blend, before.blend);
    EXPECT_EQ(after.blend_src, GL_SRC_ALPHA);
    EXPECT_EQ(after.blend_dst, GL_ONE_MINUS_SRC_ALPHA);
    if (drew) { // the quad's normal
      EXPECT_FLOAT_EQ(after.normal[0], 0);
      EXPECT_FLOAT_EQ(after.normal[2], 1);
    }
  }
}

TEST_F(LabelTest, FixedFunctionPathRestoresState) {
  open();
  GLuint texture, buffer;
  glGenTextures(1, &texture);
  glGenBuffers(1, &buffer);
  for (bool on : {true, false}) {
    // A tab takes the drawing route; the empty string checks that returning without a quad still
    // leaves everything balanced.
    for (const char *text : {"State\tkept", ""}) {
      SCOPED_TRACE(testing::Message() << "switches " << on << " text \"" << text << "\"");
      set_caller_state(on, texture, buffer);
      glMatrixMode(GL_PROJECTION); // left at model-view afterwards
      GlState before = GlState::read(true);
      print_texture_label(world->tk.dpy, font, WIDTH, HEIGHT, TEXTURE_LABEL_TOP_LEFT, text);
      // Checked inside the loop so that the trace tells which combination raised the error.
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
      GlState after = GlState::read(true);
      check_restored(before, after, false, *text != '\0');
      // With prefersGLSL false, no attempt to build a program may have been made.
      EXPECT_FALSE(font->shader_tried);
    }
  }
  reset_caller_state();
  glDeleteTextures(1, &texture);
  glDeleteBuffers(1, &buffer);
}

// Draws one label through each path and compares the frames, then repeats the state check and
// finally tests that the GL objects are released.
TEST_F(LabelTest, ProgrammablePathDrawsTheSameAndRestoresState) {
  open();
  const char *text = "GLSL label";
  font->drop_shadow = 0;
  clear(0);
  glColor4f(1, 1, 1, 1);
  print_texture_label(world->tk.dpy, font, WIDTH, HEIGHT, TEXTURE_LABEL_BOTTOM_LEFT, text);
  std::vector<unsigned char> fixed_frame = read_frame(WIDTH, HEIGHT);
  // Freed here because open() replaces the pointer. A new font is needed for the changed
  // preference.
  free_texture_font(font);

  XrmDatabase db = XtDatabase(world->tk.dpy);
  XrmPutLineResource(&db, "engine.prefersGLSL: true");
  open();
  font->drop_shadow = 0;
  clear(0);
  glColor4f(1, 1, 1, 1);
  print_texture_label(world->tk.dpy, font, WIDTH, HEIGHT, TEXTURE_LABEL_BOTTOM_LEFT, text);
  // Set once the first print has tried to build the program, so this can only be tested after
  // drawing.
  ASSERT_TRUE(font->shader_tried);
  ASSERT_TRUE(font->shaders_active);
  EXPECT_NE(font->program, 0u);
  EXPECT_FALSE(font->has_vertex_array); // Mesa gives a compatibility context
  std::vector<unsigned char> glsl_frame = read_frame(WIDTH, HEIGHT);
  Box fixed_bright, glsl_bright, dark;
  changed_pixels(fixed_frame, 0, &fixed_bright, &dark);
  changed_pixels(glsl_frame, 0, &glsl_bright, &dark);
  ASSERT_GT(glsl_bright.count, 100);
  expect_near_box(glsl_bright, fixed_bright, 1);
  // The two paths may filter slightly differently: with 500 lit pixels, the counts may differ by
  // 50.
  EXPECT_NEAR(glsl_bright.count, fixed_bright.count, fixed_bright.count / 10);

  GLuint texture, buffer;
  glGenTextures(1, &texture);
  glGenBuffers(1, &buffer);
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    set_caller_state(on, texture, buffer);
    GlState before = GlState::read(false);
    print_texture_label(world->tk.dpy, font, WIDTH, HEIGHT, TEXTURE_LABEL_CENTER, text);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    check_restored(before, GlState::read(false), true);
  }
  reset_caller_state();
  glDeleteTextures(1, &texture);
  glDeleteBuffers(1, &buffer);

  // Releasing the font releases its program and buffers.
  GLuint program = font->program, position_buffer = font->position_buffer;
  // The names were copied out first because the record is gone after this call.
  free_texture_font(font);
  // Keeps TearDown from freeing the same font twice.
  font = nullptr;
  // No program is current at this point, so a deletion takes effect at once instead of being put
  // off.
  EXPECT_FALSE(glIsProgram(program));
  EXPECT_FALSE(glIsBuffer(position_buffer));
}

// The cache is a singly linked list with the most recently used entry at its head.
int cache_size(const TextureFontRecord *font) {
  int n = 0;
  for (const TextureCacheEntry *e = font->cache; e; e = e->next)
    ++n;
  return n;
}

TEST_F(LabelTest, MostRecentlyUsedCache) {
  open();
  ASSERT_EQ(font->cache_limit, 30);
  // Printing is what fills the cache, so entries are made through the public call and not by hand.
  auto print = [this](const std::string &s) {
    print_texture_label(world->tk.dpy, font, WIDTH, HEIGHT, TEXTURE_LABEL_TOP_LEFT, s.c_str());
  };
  print("title");
  print("title");
  // The second print of the same text must be a hit, not a new entry.
  ASSERT_EQ(cache_size(font), 1);
  GLuint title_texture = font->cache->texture;
  EXPECT_EQ(font->cache->text, "title");

  // 31 entries at most; the least recently used is recycled with its
  // texture, a hit moves to the front.
  for (int i = 0; i < 30; ++i)
    print("s" + std::to_string(i));
  // "title" and s0 to s29 make 31 entries: the cache may hold one more than its limit of 30.
  EXPECT_EQ(cache_size(font), 31);
  // By now the oldest entry. The hit keeps its texture and moves it to the front, which leaves s0
  // at the tail as the next to go.
  print("title");
  EXPECT_EQ(font->cache->text, "title");
  EXPECT_EQ(font->cache->texture, title_texture);
  print("s30"); // evicts s0, the least recently used
  EXPECT_EQ(cache_size(font), 31);
  EXPECT_EQ(font->cache->text, "s30");
  for (const TextureCacheEntry *e = font->cache; e; e = e->next)
    EXPECT_NE(e->text, "s0");
  // The new entry took over a texture from the tail, not the one "title" is still using.
  EXPECT_NE(font->cache->texture, title_texture);

  // The frame-rate font keeps one entry and one texture.
  TextureFontRecord *fps = load_texture_font(world->tk.dpy, "fpsFont");
  // This font lives beside the one in the fixture, which TearDown does not know about, so the test
  // frees it itself.
  print_texture_label(world->tk.dpy, fps, WIDTH, HEIGHT, TEXTURE_LABEL_BOTTOM_LEFT, "FPS: 1");
  GLuint fps_texture = fps->cache->texture;
  print_texture_label(world->tk.dpy, fps, WIDTH, HEIGHT, TEXTURE_LABEL_BOTTOM_LEFT, "FPS: 2");
  EXPECT_EQ(cache_size(fps), 1);
  EXPECT_EQ(fps->cache->text, "FPS: 2");
  // The texture name is reused for the new text, so a frequently changing reading does not pile up
  // textures.
  EXPECT_EQ(fps->cache->texture, fps_texture);
  free_texture_font(fps);
}

TEST_F(LabelTest, BadPositionEndsTheProcess) {
  open();
  // The call runs in a child process. This process keeps its font and its connection, and TearDown
  // still works as usual.
  EXPECT_DEATH(print_texture_label(world->tk.dpy, font, WIDTH, HEIGHT, 3, "x"), "");
}

} // namespace
