#include <gtest/gtest.h>

#include "fps/fps.h"
#include "fps/fps_gl.h"
#include "host/base/host.h"
#include "host/modeshim/modeshim.h"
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
