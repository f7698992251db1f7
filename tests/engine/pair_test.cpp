// Two windows of one program, as "-pair" gives them: each has its own GL
// context, and the one current is whichever drew last. A size change of
// either window must land in that window's context, and both pictures must
// follow their own window's size.
#include <gtest/gtest.h>

#include "tests/engine/engine_gl_support.h"

#include "base/host.h"
#include "gl/egl.h"
#include "modeshim/modeshim.h"

#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <array>
#include <cstdlib>
#include <string>

namespace {

constexpr int OLD_W = 300, OLD_H = 200, NEW_W = 600, NEW_H = 400;

struct Box {
  int x0, y0, x1, y1; // lit pixels, inclusive; x0 > x1 when none
};

// The lit (not black) pixels of the window's picture.
Box lit_box(Display *dpy, Window w, int width, int height) {
  Box b = {width, height, -1, -1};
  XImage *image = XGetImage(dpy, w, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image)
    return b;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      unsigned long p = XGetPixel(image, x, y);
      if (((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff) > 60) {
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x);
        b.y1 = std::max(b.y1, y);
      }
    }
  XDestroyImage(image);
  return b;
}

// The viewport as the window's own context holds it.
std::array<GLint, 4> viewport_of(ModeContext *mi) {
  auto *c = static_cast<EglWindowContext *>(mi->gl_context);
  std::array<GLint, 4> v = {-1, -1, -1, -1};
  if (c && eglMakeCurrent(c->egl_display, c->egl_surface, c->egl_surface,
                          c->egl_context))
    glGetIntegerv(GL_VIEWPORT, v.data());
  return v;
}

class EnginePair : public ::testing::Test {
protected:
  void SetUp() override {
    TestGlContext *gl = engine_test_gl();
    ASSERT_NE(gl, nullptr) << "no GL context";
    progname = "engine";
    progclass = "Engine";
    dpy = XOpenDisplay(gl->server.name.c_str());
    ASSERT_NE(dpy, nullptr);
    XrmInitialize();
    XrmSetDatabase(dpy, XrmGetStringDatabase("*background: black\n"
                                             "*delay: 30000\n"
                                             "*engine: bmw_m3\n"
                                             "*move: False\n"
                                             "*spin: False\n"
                                             "*titles: False\n"));
    for (int k = 0; k < 2; k++) {
      windows[k] = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0,
                                       k * 250, OLD_W, OLD_H, 0, 0, 0);
      XSelectInput(dpy, windows[k], StructureNotifyMask);
      XMapWindow(dpy, windows[k]);
      XEvent ev;
      do
        XWindowEvent(dpy, windows[k], StructureNotifyMask, &ev);
      while (ev.type != MapNotify);
    }
    for (int k = 0; k < 2; k++)
      contexts[k] = modeshim_init(dpy, windows[k], &engine_mode_descriptor);
    draw(0);
    draw(1);
  }
  // The display stays open: the EGL contexts on it live until the process
  // ends, as they do in the program.
  void TearDown() override {
    for (int k = 0; k < 2; k++)
      if (contexts[k])
        modeshim_free(dpy, windows[k], contexts[k]);
  }
  void draw(int k) {
    modeshim_draw(dpy, windows[k], contexts[k]);
    XSync(dpy, False);
  }
  // As the host does on the window's ConfigureNotify.
  void resize(int k, int w, int h) {
    XResizeWindow(dpy, windows[k], static_cast<unsigned>(w),
                  static_cast<unsigned>(h));
    XSync(dpy, False);
    modeshim_reshape(dpy, windows[k], contexts[k], w, h);
  }

  Display *dpy = nullptr;
  Window windows[2] = {};
  ModeContext *contexts[2] = {};
};

// Each window in turn is resized while the other's context is current (it
// drew last); the resized one's own context gets the new viewport, the
// other keeps its own, and each picture fits its window.
TEST_F(EnginePair, EachWindowReshapesInItsOwnContext) {
  ASSERT_EQ(contexts[0]->screen_number, 0);
  ASSERT_EQ(contexts[1]->screen_number, 1);
  Box before = lit_box(dpy, windows[0], OLD_W, OLD_H);
  ASSERT_LT(before.x0, before.x1) << "nothing drawn";

  for (int resized : {0, 1}) {
    SCOPED_TRACE(resized == 0 ? "main window resized" : "pair window resized");
    int other = 1 - resized;
    draw(resized);
    draw(other); // now the other window's context is current
    resize(resized, NEW_W, NEW_H);

    EXPECT_EQ(viewport_of(contexts[resized]),
              (std::array<GLint, 4>{0, 0, NEW_W, NEW_H}));
    int other_w = contexts[other]->window_attributes.width;
    int other_h = contexts[other]->window_attributes.height;
    EXPECT_EQ(viewport_of(contexts[other]),
              (std::array<GLint, 4>{0, 0, other_w, other_h}));

    draw(resized);
    draw(other);
    // The engine keeps its place and share of the window: twice the window,
    // twice the picture (the pistons move a little between frames).
    Box big = lit_box(dpy, windows[resized], NEW_W, NEW_H);
    EXPECT_NEAR(big.x0, 2 * before.x0, NEW_W / 10);
    EXPECT_NEAR(big.x1, 2 * before.x1, NEW_W / 10);
    EXPECT_NEAR(big.y0, 2 * before.y0, NEW_H / 10);
    EXPECT_NEAR(big.y1, 2 * before.y1, NEW_H / 10);
    double scale = other_w / static_cast<double>(OLD_W);
    Box same = lit_box(dpy, windows[other], other_w, other_h);
    EXPECT_NEAR(same.x0, scale * before.x0, other_w / 10);
    EXPECT_NEAR(same.x1, scale * before.x1, other_w / 10);
    EXPECT_NEAR(same.y0, scale * before.y0, other_h / 10);
    EXPECT_NEAR(same.y1, scale * before.y1, other_h / 10);
  }
}

} // namespace
