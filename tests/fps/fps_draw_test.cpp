/*
 * Draws the meter into a real X window and judges the result from pixels read back. Each test
 * calls open before fps_init, because the meter takes its settings from the resources, then maps a
 * window, draws, grabs the contents and looks for the bounding box of matching colours. Expected
 * edges are computed from the meter's own font metrics, so they don't depend on which font was
 * loaded. The display and the global progname are shared between tests.
 */
#include <gtest/gtest.h>

#include "base/host.h"
#include "fps/fps.h"
#include "tests/fps/fps_support.h"
#include "tests/support/xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdio>
#include <memory>

namespace {

struct MeterDeleter {
  // Frees the meter even when an ASSERT leaves the test early; unique_ptr skips the call for a
  // null meter.
  void operator()(FpsMeter *m) const { fps_free(m); }
};
using Meter = std::unique_ptr<FpsMeter, MeterDeleter>;

constexpr int WIDTH = 400, HEIGHT = 300;

// A mapped black window of its own on the test's display.
Window map_window(Display *dpy) {
  Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, WIDTH,
                                 HEIGHT, 0, 0, BlackPixel(dpy, 0));
  // Must come before XMapWindow, or MapNotify could be missed and the loop below would block
  // forever. Drawing before the window is mapped would be lost.
  XSelectInput(dpy, w, StructureNotifyMask | ExposureMask);
  XMapWindow(dpy, w);
  XEvent e;
  do
    XWindowEvent(dpy, w, StructureNotifyMask, &e);
  while (e.type != MapNotify);
  return w;
}

// Bounding box of the pixels whose channel values pass the test.
struct Box {
  // Inverted start values let the first matching pixel set all four edges. Edges are inclusive;
  // with no match, right stays below left and count is 0.
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  int count = 0;
};

template <typename Pred> Box find_pixels(XImage *image, Pred pred) {
  Box box;
  for (int y = 0; y < image->height; y++)
    for (int x = 0; x < image->width; x++) {
      unsigned long p = XGetPixel(image, x, y);
      int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      if (!pred(r, g, b))
        continue;
      box.count++;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  return box;
}

struct FpsDrawTest : testing::Test {
  FpsTestDisplay &tk = fps_test_display();
  Window window = 0;
  void open(std::initializer_list<const char *> resources) {
    ASSERT_NE(tk.dpy, nullptr);
    tk.set_resources(resources);
  }
  // Runs after the test body, so a local Meter is already freed when its window goes.
  void TearDown() override {
    if (window)
      XDestroyWindow(tk.dpy, window);
  }
  // Without the ::, the name would find this member instead of the free function.
  Window map_window() { return window = ::map_window(tk.dpy); }
  XImage *grab(Window w) {
    XSync(tk.dpy, False);
    return XGetImage(tk.dpy, w, 0, 0, WIDTH, HEIGHT, AllPlanes, ZPixmap);
  }
};

bool bright(int r, int g, int b) { return r > 128 && g > 128 && b > 128; }

} // namespace

TEST_F(FpsDrawTest, OffWithoutDoFps) {
  open({"engine.doFPS: false"});
  Window w = map_window();
  EXPECT_EQ(fps_init(tk.dpy, w), nullptr);
}

TEST_F(FpsDrawTest, NeverForFaultpage) {
  open({"*doFPS: true"}); // resources are looked up under progname
  Window w = map_window();
  // The name is matched whatever its case, but as a whole: "faultpages" below still gets a meter.
  for (const char *name : {"faultpage", "FaultPage", "FAULTPAGE"}) {
    progname = name;
    EXPECT_EQ(fps_init(tk.dpy, w), nullptr) << name;
  }
  progname = "faultpages";
  Meter m(fps_init(tk.dpy, w));
  EXPECT_NE(m, nullptr);
  progname = "engine";
}

TEST_F(FpsDrawTest, BottomTextWithXft) {
  open({});
  Window w = map_window();
  Meter m(fps_init(tk.dpy, w));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->display, tk.dpy);
  EXPECT_EQ(m->window, w);
  EXPECT_EQ(m->x, 10);
  EXPECT_EQ(m->y, 10);
  EXPECT_GT(m->m_advance, 5);
  EXPECT_STREQ(m->text, "FPS: ... ");
  EXPECT_EQ(m->solid, 0);
  EXPECT_EQ(m->gl_data, nullptr);
  int ascent = m->font->ascent, descent = m->font->descent;
  int lh = ascent + descent;

  snprintf(m->text, sizeof m->text, "%s", "FPS:  60.0 \nLoad: 30.0% ");
  fps_draw(m.get());
  XImage *image = grab(w);
  ASSERT_NE(image, nullptr);
  Box text = find_pixels(image, bright);
  XDestroyImage(image);

  ASSERT_GT(text.count, 100);
  // Two lines whose last descent ends 10 pixels above the bottom edge.
  int first_baseline = HEIGHT - 10 - lh - descent;
  // With ascent 17 and descent 4, lh is 21 and the baselines are 265 and 286. The top must then
  // lie in 248..257 and the bottom in 282..290.
  EXPECT_GE(text.left, 10);
  EXPECT_LE(text.left, 14);
  EXPECT_GE(text.top, first_baseline - ascent);
  EXPECT_LE(text.top, first_baseline - ascent / 2);
  EXPECT_LE(text.bottom, HEIGHT - 10);
  EXPECT_GE(text.bottom, first_baseline + lh - descent / 2 - 2);
  // "Load: 30.0% " is 12 cells wide in a monospace font.
  EXPECT_LE(text.right, 10 + 12 * m->m_advance);
  EXPECT_GE(text.right, 10 + 10 * m->m_advance);
}

TEST_F(FpsDrawTest, TopTextWithSolidBoxAndColours) {
  open({"engine.fpsTop: true", "engine.fpsSolid: true",
        "engine.foreground: #00ff00", "engine.background: #ff0000"});
  Window w = map_window();
  Meter m(fps_init(tk.dpy, w));
  ASSERT_NE(m, nullptr);
  int ascent = m->font->ascent, descent = m->font->descent;
  int lh = ascent + descent;
  // A negative y means placement from the top: ascent 17 and descent 4 give -31, and the baseline
  // is 27.
  EXPECT_EQ(m->y, -lh - 10);
  EXPECT_EQ(m->solid, 1);

  fps_draw(m.get()); // the initial text, one line
  XImage *image = grab(w);
  ASSERT_NE(image, nullptr);
  Box green = find_pixels(image,
                          [](int r, int g, int b) { return g > 128 && r < 64; });
  Box red = find_pixels(image,
                        [](int r, int g, int b) { return r > 200 && g < 64; });
  XDestroyImage(image);

  int baseline = ascent + 10;
  ASSERT_GT(green.count, 50);
  EXPECT_GE(green.top, baseline - ascent);
  EXPECT_LE(green.bottom, baseline + descent);
  EXPECT_GE(green.left, 10);
  // The box: from (x - descent, baseline - lh), 12 "m" plus two descents
  // wide, one line plus two descents high.
  EXPECT_EQ(red.left, 10 - descent);
  EXPECT_EQ(red.top, baseline - lh);
  // With descent 4 and advance 9, the box starts at 6 and is 108 + 8 = 116 wide, so its last
  // column is 121.
  EXPECT_EQ(red.right, 10 - descent + 12 * m->m_advance + 2 * descent - 1);
  EXPECT_EQ(red.bottom, baseline - lh + lh + 2 * descent - 1);
}

TEST_F(FpsDrawTest, DefaultHookMeasuresAndDraws) {
  open({});
  Window w = map_window();
  Meter m(fps_init(tk.dpy, w));
  ASSERT_NE(m, nullptr);
  host_default_fps_hook(tk.dpy, w, m.get(), nullptr);
  // The first call only takes a starting time and counts one frame, so the initial text is what
  // gets drawn.
  EXPECT_EQ(m->frame_count, 1);
  EXPECT_NE(m->last_time.tv_sec, 0);
  EXPECT_STREQ(m->text, "FPS: ... ");
  XImage *image = grab(w);
  ASSERT_NE(image, nullptr);
  Box text = find_pixels(image, bright);
  XDestroyImage(image);
  EXPECT_GT(text.count, 50);
  EXPECT_GT(text.top, HEIGHT / 2);
}
