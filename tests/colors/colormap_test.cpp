/*
 * Runs the colour makers against colormaps with a known number of free cells and checks what they
 * report, return and store. The fixture gives each test a fresh private 8-bit map; leave_free()
 * fills it until the wanted number of cells is left, a maker is called, and then its stderr text,
 * count and writable flag are compared with what the server holds. The server and the connection
 * are shared by the suite, while the map, the random state and the error handler are set up and
 * put back around each test. X errors arrive late, so a handler counts them and TearDown() checks
 * the count after a sync.
 */
#include <gtest/gtest.h>

#include "base/host.h"
#include "base/yarandom.h"
#include "colors/colors.h"
#include "tests/support/modeshim_stderr.h"
#include "tests/support/xvfb.h"

#include <X11/Xlib.h>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Screen 0 is 8-bit PseudoColor (writable cells), screen 1 TrueColor.
constexpr const char *SCREENS = "1024x768x8 640x480x24";
// An 8-bit pixel addresses 2^8 = 256 cells.
constexpr int CELLS = 256;

int x_errors = 0;
// Replaces Xlib's default handler, which would end the process, so that an error becomes a failed
// expectation. Xlib ignores the return value.
int count_error(Display *, XErrorEvent *) {
  x_errors++;
  return 0;
}

class Colormaps : public ::testing::Test {
protected:
  // If the server or the connection fails, dpy stays null and SetUp() reports it for each test.
  static void SetUpTestSuite() {
    server = std::make_unique<ScopedXvfb>(SCREENS);
    if (server->ok)
      dpy = XOpenDisplay(server->display());
  }
  static void TearDownTestSuite() {
    // The connection is closed while its server is still running, and the server is released after
    // that.
    if (dpy)
      XCloseDisplay(dpy);
    dpy = nullptr;
    server.reset();
  }

  void SetUp() override {
    ASSERT_NE(dpy, nullptr) << "no Xvfb";
    progname = "colortest";
    // The generator's state is global: it is saved here and restored in TearDown(). The fixed seed
    // makes the random colours the same on every run.
    saved_random = ya_state;
    ya_rand_init(777);
    screen = ScreenOfDisplay(dpy, 0);
    visual = DefaultVisualOfScreen(screen);
    ASSERT_EQ(visual->c_class, PseudoColor);
    // A private colormap: all 256 cells free, whatever other tests did.
    cmap = XCreateColormap(dpy, RootWindowOfScreen(screen), visual, AllocNone);
    x_errors = 0;
    old_handler = XSetErrorHandler(count_error);
  }

  void TearDown() override {
    // The sync must come first, while the counting handler is still installed, so that errors from
    // the test's last requests are counted.
    XSync(dpy, False);
    EXPECT_EQ(x_errors, 0);
    XSetErrorHandler(old_handler);
    // Freeing the map releases its cells too, so tests need not return what they or leave_free()
    // took.
    XFreeColormap(dpy, cmap);
    ya_state = saved_random;
  }

  // Occupies all but `keep` cells with writable cells of our own, which
  // read-only requests cannot share.
  void leave_free(int keep) {
    std::vector<unsigned long> pixels(CELLS);
    // On a fresh map leave_free(155) takes 256 - 155 = 101 cells. When nothing has to be taken the
    // request is skipped, because asking for zero cells is a protocol error.
    int fill = free_cells() - keep;
    ASSERT_GE(fill, 0);
    if (fill > 0) {
      ASSERT_TRUE(XAllocColorCells(dpy, cmap, False, nullptr, 0,
                                   pixels.data(), fill));
    }
    ASSERT_EQ(free_cells(), keep);
  }

  // Counts the free cells by taking and returning them.
  int free_cells() {
    std::vector<unsigned long> pixels;
    unsigned long pixel;
    // Takes one cell at a time until the server refuses. Xlib turns that refusal into a zero
    // return without calling the error handler, so x_errors stays untouched.
    while (XAllocColorCells(dpy, cmap, False, nullptr, 0, &pixel, 1))
      pixels.push_back(pixel);
    if (!pixels.empty())
      XFreeColors(dpy, cmap, pixels.data(), static_cast<int>(pixels.size()),
                  0);
    return static_cast<int>(pixels.size());
  }

  // The colours as the server holds them, compared at 8 bits.
  void expect_stored(const XColor *colors, int count) {
    // The query overwrites the channels for each pixel, so it works on a copy and the caller's
    // colours remain as the expected values.
    std::vector<XColor> query(colors, colors + count);
    XQueryColors(dpy, cmap, query.data(), count);
    for (int k = 0; k < count; k++) {
      EXPECT_EQ(query[k].red >> 8, colors[k].red >> 8) << k;
      EXPECT_EQ(query[k].green >> 8, colors[k].green >> 8) << k;
      EXPECT_EQ(query[k].blue >> 8, colors[k].blue >> 8) << k;
    }
  }

  // Equal read-only colours may share a cell, so a count of colours isn't a count of cells. This
  // tells the two apart.
  static size_t distinct_pixels(const XColor *colors, int count) {
    std::set<unsigned long> pixels;
    for (int k = 0; k < count; k++)
      pixels.insert(colors[k].pixel);
    return pixels.size();
  }

  static std::unique_ptr<ScopedXvfb> server;
  static Display *dpy;
  Screen *screen = nullptr;
  Visual *visual = nullptr;
  Colormap cmap = 0;
  YaRandomState saved_random;
  XErrorHandler old_handler = nullptr;
};

std::unique_ptr<ScopedXvfb> Colormaps::server;
Display *Colormaps::dpy = nullptr;

TEST_F(Colormaps, ReadOnlyRampClimbsDownTheLadder) {
  // 155 free cells: 200 → 180 → 160 → 150 fits; a finer ladder would have
  // stopped at 155.
  leave_free(155);
  XColor colors[200];
  int count = 200;
  StderrCapture capture;
  make_color_ramp(screen, visual, cmap, 0, 1.0, 1.0, 359, 1.0, 1.0, colors,
                  &count, False, True, nullptr);
  EXPECT_EQ(capture.finish(), "colortest: wanted 200 colors; got 150.\n");
  EXPECT_EQ(count, 150);
  EXPECT_EQ(distinct_pixels(colors, 150), 150u);
  // 155 - 150 = 5: the failed attempts at 200, 180 and 160 must have returned every cell they
  // took.
  EXPECT_EQ(free_cells(), 5);
  expect_stored(colors, 150);

  free_colors(screen, cmap, colors, count);
  EXPECT_EQ(free_cells(), 155);
}

TEST_F(Colormaps, WritableRampShortageKeepsWritableCells) {
  leave_free(50);
  XColor colors[120];
  int count = 120;
  // Passed both ways: True asks for writable cells, and on return it tells whether the colours
  // really are writable.
  Bool writable = True;
  StderrCapture capture;
  make_color_ramp(screen, visual, cmap, 0, 1.0, 1.0, 300, 0.5, 0.5, colors,
                  &count, True, True, &writable);
  // 120, 110, 100, 95 ... 75, 72 ... 51, 48. A closed ramp reports ramp
  // lengths: 61 wanted, 25 got.
  EXPECT_EQ(capture.finish(),
            "colortest: wanted 61 writable colors; got 25.\n");
  EXPECT_EQ(count, 48);
  EXPECT_TRUE(writable);
  EXPECT_EQ(distinct_pixels(colors, 48), 48u);
  expect_stored(colors, 48);
  // Writable: the cells take new colours.
  XColor change = colors[0];
  change.red = change.green = change.blue = 0x1234;
  // Storing into a read-only cell would raise an X error, which the sync delivers before the count
  // is checked.
  XStoreColor(dpy, cmap, &change);
  XSync(dpy, False);
  EXPECT_EQ(x_errors, 0);
}

TEST_F(Colormaps, RampOfNothingLeftIsEmpty) {
  leave_free(0);
  XColor colors[20];
  int count = 20;
  {
    StderrCapture capture;
    make_color_ramp(screen, visual, cmap, 0, 1.0, 1.0, 359, 1.0, 1.0, colors,
                    &count, False, True, nullptr);
    EXPECT_EQ(capture.finish(), "colortest: wanted 20 colors; got 0.\n");
    EXPECT_EQ(count, 0);
  }
  {
    // The first call set count to 0, so the request has to be filled in again. The separate blocks
    // end the first capture before the second begins.
    count = 20;
    Bool writable = True;
    StderrCapture capture;
    make_color_ramp(screen, visual, cmap, 0, 1.0, 1.0, 359, 1.0, 1.0, colors,
                    &count, False, True, &writable);
    EXPECT_EQ(capture.finish(), ""); // silent when writable was asked for
    EXPECT_EQ(count, 0);
  }
}

TEST_F(Colormaps, UniformReportsThroughTheRampAndItself) {
  leave_free(30);
  XColor colors[64];
  int count = 64;
  StderrCapture capture;
  make_uniform_colormap(screen, visual, cmap, colors, &count, True, nullptr,
                        True);
  // 64, 61, ..., 31, 28: the first that fits in 30.
  const std::string line = "colortest: wanted 64 colors; got 28.\n";
  // The same line is expected twice, once from the ramp that ran short and once from the uniform
  // maker that called it.
  EXPECT_EQ(capture.finish(), line + line);
  EXPECT_EQ(count, 28);
  expect_stored(colors, 28);
}

// On a TrueColor visual the request for writable cells is turned down without a message: the flag
// comes back False and all 64 colours are still delivered read-only.
TEST_F(Colormaps, TrueColorHasNoWritableCells) {
  Screen *tc = ScreenOfDisplay(dpy, 1);
  Visual *tcv = DefaultVisualOfScreen(tc);
  ASSERT_EQ(tcv->c_class, TrueColor);
  Colormap tcmap = DefaultColormapOfScreen(tc);
  struct Maker {
    const char *name;
    void (*make)(Screen *, Visual *, Colormap, XColor *, int *, Bool *);
  };
  // Lambdas without captures convert to plain function pointers, which lets makers with different
  // parameter lists run through one loop.
  const Maker makers[] = {
      {"uniform",
       [](Screen *s, Visual *v, Colormap c, XColor *x, int *n, Bool *w) {
         make_uniform_colormap(s, v, c, x, n, True, w, True);
       }},
      {"smooth",
       [](Screen *s, Visual *v, Colormap c, XColor *x, int *n, Bool *w) {
         make_smooth_colormap(s, v, c, x, n, True, w, True);
       }},
      {"random",
       [](Screen *s, Visual *v, Colormap c, XColor *x, int *n, Bool *w) {
         make_random_colormap(s, v, c, x, n, False, True, w, True);
       }},
  };
  for (const Maker &m : makers) {
    XColor colors[64];
    int count = 64;
    // Reset on each pass, because the maker before it has set the flag to False.
    Bool writable = True;
    StderrCapture capture;
    m.make(tc, tcv, tcmap, colors, &count, &writable);
    EXPECT_EQ(capture.finish(), "") << m.name;
    EXPECT_EQ(count, 64) << m.name;
    EXPECT_FALSE(writable) << m.name;
    // The pixels show the colours asked for.
    for (int k = 0; k < count; k += 9) {
      XColor q = colors[k];
      XQueryColor(dpy, tcmap, &q);
      // Allows one step in 256 for rounding to the visual's channel width. Every ninth colour is
      // sampled, from 0 to 63.
      EXPECT_NEAR(q.red >> 8, colors[k].red >> 8, 1) << m.name << " " << k;
      EXPECT_NEAR(q.green >> 8, colors[k].green >> 8, 1) << m.name << " " << k;
      EXPECT_NEAR(q.blue >> 8, colors[k].blue >> 8, 1) << m.name << " " << k;
    }
    free_colors(tc, tcmap, colors, count);
  }
}

TEST_F(Colormaps, SmoothWritableColormapIsStored) {
  XColor colors[64];
  int count = 64;
  Bool writable = True;
  StderrCapture capture;
  make_smooth_colormap(screen, visual, cmap, colors, &count, True, &writable,
                       True);
  EXPECT_EQ(capture.finish(), "");
  EXPECT_EQ(count, 64);
  EXPECT_TRUE(writable);
  EXPECT_EQ(distinct_pixels(colors, 64), 64u);
  EXPECT_EQ(free_cells(), CELLS - 64);
  expect_stored(colors, 64);
}

// Unlike the ramp, which gives back a partial set and tries a smaller size, the random maker keeps
// the 20 colours it got before the cells ran out.
TEST_F(Colormaps, RandomReadOnlyKeepsWhatItGot) {
  leave_free(20);
  XColor colors[64];
  int count = 64;
  StderrCapture capture;
  make_random_colormap(screen, visual, cmap, colors, &count, False, True,
                       nullptr, True);
  EXPECT_EQ(capture.finish(), "colortest: wanted 64 colors; got 20.\n");
  EXPECT_EQ(count, 20);
  EXPECT_EQ(free_cells(), 0); // nothing given back
  expect_stored(colors, 20);
}

TEST_F(Colormaps, WritableCellsComeInHalvingChunks) {
  leave_free(37);
  // 100 fails, 50 fails, 25 fits, 25 fails, 12 fits: 37 and nothing left.
  unsigned long pixels[100];
  int count = 100;
  allocate_writable_colors(screen, cmap, pixels, &count);
  EXPECT_EQ(count, 37);
  std::set<unsigned long> distinct(pixels, pixels + 37);
  EXPECT_EQ(distinct.size(), 37u);
  EXPECT_EQ(free_cells(), 0);
  // Returned so that the random maker below starts from the same 37 free cells and must arrive at
  // the same total.
  XFreeColors(dpy, cmap, pixels, 37, 0);

  XColor colors[100];
  count = 100;
  Bool writable = True;
  StderrCapture capture;
  make_random_colormap(screen, visual, cmap, colors, &count, True, True,
                       &writable, True);
  EXPECT_EQ(capture.finish(), "colortest: wanted 100 writable colors; got 37.\n");
  EXPECT_EQ(count, 37);
  EXPECT_TRUE(writable);
  expect_stored(colors, 37);
}

TEST_F(Colormaps, RandomFallsBackToReadOnlyWhenNoCellIsFree) {
  // Predict the colours, and make the first five of them available as
  // shared read-only cells; every other cell is taken.
  XColor predicted[20];
  int n = 20;
  // The first call just computes colours, without allocating. Rewinding the generator afterwards
  // makes the real call draw the same ones.
  YaRandomState before = ya_state;
  make_random_colormap(screen, visual, cmap, predicted, &n, False, False,
                       nullptr, False);
  ya_state = before;
  for (int k = 0; k < 5; k++) {
    // XAllocColor writes the pixel and the colour actually obtained into its argument, so a copy
    // keeps the prediction intact.
    XColor c = predicted[k];
    ASSERT_TRUE(XAllocColor(dpy, cmap, &c));
  }
  // Must follow the shared allocations, since it takes every cell still free. Writable requests
  // then fail, while the five predicted colours can still be had by sharing, and the sixth finds
  // no cell.
  leave_free(0);

  XColor colors[20];
  int count = 20;
  Bool writable = True;
  StderrCapture capture;
  make_random_colormap(screen, visual, cmap, colors, &count, False, True,
                       &writable, True);
  EXPECT_EQ(capture.finish(),
            "colortest: wanted 20 writable colors; got 5 read-only colors.\n");
  EXPECT_EQ(count, 5);
  EXPECT_FALSE(writable);
  for (int k = 0; k < 5; k++)
    EXPECT_EQ(colors[k].red, predicted[k].red);
}

TEST_F(Colormaps, FreeColorsOfNothingIsNoRequest) {
  XColor colors[1] = {};
  colors[0].pixel = 200; // never allocated: freeing it would be an error
  free_colors(screen, cmap, colors, 0);
  // A negative count is treated like zero.
  free_colors(screen, cmap, colors, -3);
  // Without this round trip an error from a wrongly sent request might not have arrived when the
  // counter is read.
  XSync(dpy, False);
  EXPECT_EQ(x_errors, 0);
}

} // namespace
