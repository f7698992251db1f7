#include <gtest/gtest.h>

#include "base/host.h"
#include "fps/fps.h"
#include "fps/fps_gl.h"
#include "modeshim/modeshim.h"
#include "tests/fps/fps_support.h"
#include "tests/support/gl_context.h"
#include "tests/support/xvfb.h"

#include <GL/gl.h>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int WIDTH = 320, HEIGHT = 240;

// Rows (from the bottom) that hold bright pixels, as a range.
struct Rows {
  int lowest = HEIGHT, highest = -1, count = 0;
};

Rows bright_rows() {
  std::vector<unsigned char> px(WIDTH * HEIGHT * 4);
  glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  Rows rows;
  for (int y = 0; y < HEIGHT; y++)
    for (int x = 0; x < WIDTH; x++) {
      const unsigned char *p = &px[4 * (y * WIDTH + x)];
      if (p[0] > 128 && p[1] > 128 && p[2] > 128) {
        rows.count++;
        rows.lowest = std::min(rows.lowest, y);
        rows.highest = std::max(rows.highest, y);
      }
    }
  return rows;
}

void clear_frame() {
  glViewport(0, 0, WIDTH, HEIGHT);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glColor4f(1, 1, 1, 1);
}

// The meter and its fonts live on the program's one toolkit display; the
// GL context is a second connection to the same server.
struct FpsGlTest : testing::Test {
  FpsTestDisplay &tk = fps_test_display();
  std::unique_ptr<ScopedTestGl> gl;
  void start(std::initializer_list<const char *> resources) {
    ASSERT_NE(tk.dpy, nullptr);
    tk.set_resources(resources);
    gl = std::make_unique<ScopedTestGl>(WIDTH, HEIGHT,
                                        tk.server.display());
    ASSERT_TRUE(gl->ok);
  }
};

} // namespace

TEST_F(FpsGlTest, OverlayAtTheBottom) {
  start({});
  FpsMeter *meter = fps_init(tk.dpy, gl->gl.window);
  ASSERT_NE(meter, nullptr);
  ModeContext context = {};
  context.window_attributes.width = WIDTH;
  context.window_attributes.height = HEIGHT;
  context.polygon_count = 4810;
  context.meter_depth = -1.0;

  // Before the host's first hook call there is nothing to draw.
  clear_frame();
  modeshim_gl_draw_fps(&context);
  EXPECT_EQ(bright_rows().count, 0);

  // Through the host descriptor's slot signature.
  void (*hook)(Display *, Window, FpsMeter *, void *) = modeshim_gl_compute_fps;
  hook(tk.dpy, gl->gl.window, meter, &context);
  EXPECT_EQ(context.fps_state, meter);
  ASSERT_NE(meter->gl_data, nullptr);
  EXPECT_NE(meter->gl_data->font, nullptr);
  EXPECT_EQ(meter->gl_data->top, 0);
  EXPECT_GT(meter->gl_data->line_height, 10);
  EXPECT_EQ(meter->frame_count, 1);

  snprintf(meter->text, sizeof meter->text,
           "FPS:   60.0 \nLoad:  30.0%% \nPolys: 4,810 ");
  clear_frame();
  modeshim_gl_draw_fps(&context);
  Rows rows = bright_rows();
  EXPECT_GT(rows.count, 200);
  // Three lines from the bottom edge upwards; nothing in the upper half.
  EXPECT_LT(rows.lowest, meter->gl_data->line_height);
  EXPECT_LT(rows.highest, HEIGHT / 2);
  EXPECT_GT(rows.highest, 2 * meter->gl_data->line_height);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // Later calls measure with the context's figures and keep the data.
  GlFpsData *data = meter->gl_data;
  double rate = modeshim_gl_compute_fps(tk.dpy, gl->gl.window, meter, &context);
  EXPECT_GE(rate, 0);
  EXPECT_EQ(meter->gl_data, data);
  EXPECT_EQ(meter->frame_count == 0 || meter->frame_count == 2, true);

  modeshim_gl_free_fps(meter);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(FpsGlTest, OverlayAtTheTop) {
  start({"engine.fpsTop: true"});
  FpsMeter *meter = fps_init(tk.dpy, gl->gl.window);
  ASSERT_NE(meter, nullptr);
  ModeContext context = {};
  context.window_attributes.width = WIDTH;
  context.window_attributes.height = HEIGHT;
  context.meter_depth = -1.0;
  modeshim_gl_compute_fps(tk.dpy, gl->gl.window, meter, &context);
  ASSERT_NE(meter->gl_data, nullptr);
  EXPECT_EQ(meter->gl_data->top, 1);

  clear_frame();
  modeshim_gl_draw_fps(&context);
  Rows rows = bright_rows();
  EXPECT_GT(rows.count, 50);
  EXPECT_GT(rows.lowest, HEIGHT / 2);
  EXPECT_LT(rows.highest, HEIGHT);
  modeshim_gl_free_fps(meter);
}

// The overlay is placed for the size the context holds (kept current by
// the adapter), not for a size asked of the server every frame: with the
// context at half the window's height, the top line sits in the lower half.
TEST_F(FpsGlTest, OverlayFollowsTheContextSize) {
  start({"engine.fpsTop: true"});
  FpsMeter *meter = fps_init(tk.dpy, gl->gl.window);
  ASSERT_NE(meter, nullptr);
  ModeContext context = {};
  context.window_attributes.width = WIDTH;
  context.window_attributes.height = HEIGHT / 2;
  context.meter_depth = -1.0;
  modeshim_gl_compute_fps(tk.dpy, gl->gl.window, meter, &context);
  ASSERT_NE(meter->gl_data, nullptr);

  clear_frame();
  modeshim_gl_draw_fps(&context);
  Rows rows = bright_rows();
  EXPECT_GT(rows.count, 50);
  EXPECT_LT(rows.highest, HEIGHT / 2);
  EXPECT_GT(rows.highest, HEIGHT / 2 - 2 * meter->gl_data->line_height);
  modeshim_gl_free_fps(meter);
}

namespace {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

std::vector<Rgb> frame_pixels() {
  std::vector<unsigned char> px(WIDTH * HEIGHT * 4);
  glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  std::vector<Rgb> out(WIDTH * HEIGHT);
  for (int i = 0; i < WIDTH * HEIGHT; i++)
    out[i] = {px[4 * i], px[4 * i + 1], px[4 * i + 2]};
  return out;
}

// The smallest rectangle (y from the bottom) holding every pixel for which
// pick is true; empty when there is none.
struct PixelArea {
  int x0 = WIDTH, y0 = HEIGHT, x1 = -1, y1 = -1;
  bool empty() const { return x1 < 0; }
};
template <typename Pick> PixelArea region_of(const std::vector<Rgb> &px, Pick pick) {
  PixelArea r;
  for (int y = 0; y < HEIGHT; y++)
    for (int x = 0; x < WIDTH; x++)
      if (pick(px[y * WIDTH + x])) {
        r.x0 = std::min(r.x0, x);
        r.x1 = std::max(r.x1, x);
        r.y0 = std::min(r.y0, y);
        r.y1 = std::max(r.y1, y);
      }
  return r;
}

constexpr Rgb MODEL = {255, 0, 0};
constexpr Rgb BOX = {0x20, 0x40, 0x80};

// A frame wholly covered by the "model", then the overlay over it; the
// pixels that result.
std::vector<Rgb> overlay_over_a_model(FpsTestDisplay &tk, Window window) {
  FpsMeter *meter = fps_init(tk.dpy, window);
  EXPECT_NE(meter, nullptr);
  if (!meter)
    return {};
  ModeContext context = {};
  context.window_attributes.width = WIDTH;
  context.window_attributes.height = HEIGHT;
  context.meter_depth = -1.0;
  modeshim_gl_compute_fps(tk.dpy, window, meter, &context);
  snprintf(meter->text, sizeof meter->text,
           "FPS:   60.0 \nLoad:  30.0%% \nPolys: 4,810 ");
  glViewport(0, 0, WIDTH, HEIGHT);
  glClearColor(0.5f, 0.5f, 0.5f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // The model: a red quad over the whole frame, drawn as a mode would.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glColor4f(1, 0, 0, 1);
  glRectf(-1, -1, 1, 1);
  glColor4f(1, 1, 1, 1);
  modeshim_gl_draw_fps(&context);
  std::vector<Rgb> px = frame_pixels();
  // The caller's clear colour and scissor state are as they were.
  GLfloat clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_FLOAT_EQ(clear[0], 0.5f);
  EXPECT_FLOAT_EQ(clear[2], 0.5f);
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  modeshim_gl_free_fps(meter);
  return px;
}

bool bright(const Rgb &p) { return p.r > 128 && p.g > 128 && p.b > 128; }

} // namespace

// With fpsSolid the overlay stands on an opaque box of the background
// colour: inside it there is nothing of the model, only the box and the
// glyphs. Without it, the model shows between the glyphs.
TEST_F(FpsGlTest, SolidOverlayHidesTheModelBehindIt) {
  start({"engine.fpsSolid: true", "engine.background: #204080"});
  std::vector<Rgb> px = overlay_over_a_model(tk, gl->gl.window);
  ASSERT_EQ(px.size(), static_cast<size_t>(WIDTH * HEIGHT));
  PixelArea box = region_of(px, [](const Rgb &p) { return p == BOX; });
  PixelArea glyphs = region_of(px, bright);
  ASSERT_FALSE(box.empty());
  ASSERT_FALSE(glyphs.empty());
  // The box holds the whole text, in the lower left.
  EXPECT_LE(box.x0, glyphs.x0);
  EXPECT_GE(box.x1, glyphs.x1);
  EXPECT_LE(box.y0, glyphs.y0);
  EXPECT_GE(box.y1, glyphs.y1);
  EXPECT_LT(box.y1, HEIGHT / 2);
  int box_pixels = 0, model_inside = 0;
  for (int y = box.y0; y <= box.y1; y++)
    for (int x = box.x0; x <= box.x1; x++) {
      const Rgb &p = px[y * WIDTH + x];
      box_pixels += p == BOX;
      // A glyph's edge blends white into the box's colour, never red.
      model_inside += p.r > p.b;
    }
  EXPECT_EQ(model_inside, 0);
  EXPECT_GT(box_pixels, (box.x1 - box.x0 + 1) * (box.y1 - box.y0 + 1) / 2);
  // Outside the box the model is untouched.
  EXPECT_EQ(px[(HEIGHT - 1) * WIDTH + (WIDTH - 1)], MODEL);
  EXPECT_EQ(px[(HEIGHT - 1) * WIDTH], MODEL);
  if (box.x1 + 1 < WIDTH) {
    EXPECT_EQ(px[box.y0 * WIDTH + box.x1 + 1], MODEL);
  }
}

TEST_F(FpsGlTest, OverlayWithoutSolidLetsTheModelShowThrough) {
  start({"engine.background: #204080"});
  std::vector<Rgb> px = overlay_over_a_model(tk, gl->gl.window);
  ASSERT_EQ(px.size(), static_cast<size_t>(WIDTH * HEIGHT));
  PixelArea glyphs = region_of(px, bright);
  ASSERT_FALSE(glyphs.empty());
  EXPECT_TRUE(region_of(px, [](const Rgb &p) { return p == BOX; }).empty());
  int model_inside = 0, total = 0;
  for (int y = glyphs.y0; y <= glyphs.y1; y++)
    for (int x = glyphs.x0; x <= glyphs.x1; x++, total++)
      model_inside += px[y * WIDTH + x] == MODEL;
  EXPECT_GT(model_inside, total / 4);
}

// The box: the text's extent from its first baseline, a margin round it,
// cut to the window.
TEST(FpsGlBox, ExtentMarginAndWindowEdges) {
  auto metrics = [](int lb, int rb, int w, int a, int d) {
    XCharStruct m = {};
    m.lbearing = static_cast<short>(lb);
    m.rbearing = static_cast<short>(rb);
    m.width = static_cast<short>(w);
    m.ascent = static_cast<short>(a);
    m.descent = static_cast<short>(d);
    return m;
  };
  struct Case {
    const char *what;
    int x, y;
    XCharStruct m;
    int margin;
    FpsBox box;
  } cases[] = {
      {"inside", 20, 60, metrics(1, 100, 98, 15, 40), 4, {16, 16, 108, 63}},
      {"advance past the ink", 20, 60, metrics(2, 90, 99, 15, 40), 4,
       {16, 16, 107, 63}},
      {"ink left of the origin", 20, 60, metrics(-3, 50, 50, 15, 40), 0,
       {17, 20, 53, 55}},
      {"cut at the bottom left", 2, 5, metrics(0, 50, 50, 15, 20), 4,
       {0, 0, 56, 24}},
      {"cut at the top right", 300, 230, metrics(0, 50, 50, 15, 5), 4,
       {296, 221, 24, 19}},
      {"wholly outside", 400, 60, metrics(0, 50, 50, 15, 5), 4, {0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    FpsBox b = fps_gl_box(c.x, c.y, c.m, c.margin, WIDTH, HEIGHT);
    EXPECT_EQ(b.x, c.box.x) << c.what;
    EXPECT_EQ(b.y, c.box.y) << c.what;
    EXPECT_EQ(b.width, c.box.width) << c.what;
    EXPECT_EQ(b.height, c.box.height) << c.what;
  }
}
