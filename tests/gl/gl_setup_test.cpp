// init_GL on a mode context of our own making, and the GL error checks, on
// real Mesa under Xvfb.
#include <gtest/gtest.h>

#include "gl/egl.h"
#include "gl/gl_setup.h"
#include "gl/visual.h"
#include "modeshim/modeshim.h"
#include "tests/gl/gl_test_server.h"
#include "tests/support/gl_context.h"

#include <GL/gl.h>
#include <memory>

namespace {

// Gives a test its own X server and any number of mode contexts, which the fixture owns until the
// test ends. The vector holds pointers so that an address handed out earlier stays valid when a
// later context makes it grow.
class InitGl : public testing::Test {
protected:
  GlTestServer server{"1280x1024x24"};
  std::vector<std::unique_ptr<ModeContext>> contexts;
  int next_x = 0;

  void SetUp() override {
    gl_test_use_threadsafe_death_tests();
    ASSERT_TRUE(server.ok());
  }
  // A context with what init_GL reads: display, window, its attributes
  // (screen, colormap) and an empty GL slot.
  ModeContext *mode_context() {
    auto mi = std::make_unique<ModeContext>();
    *mi = ModeContext{};
    mi->display = server.dpy;
    mi->window = server.make_window(0, get_gl_visual(server.screen()), 32, 32,
                                    next_x, 0);
    // Windows are 32 wide and start at 0, 40, 80 and so on, so an 8-pixel gap keeps one from
    // covering another's pixels.
    next_x += 40;
    XGetWindowAttributes(server.dpy, mi->window, &mi->window_attributes);
    contexts.push_back(std::move(mi));
    // The local pointer is empty after the move, so the address comes from the vector.
    return contexts.back().get();
  }
};

// The 0xRRGGBB of the current context's draw buffer at (x, y).
unsigned read_pixel(int x = 4, int y = 4) {
  // If the read fails, these values stay and give 0x010203, a colour no test expects.
  unsigned char p[4] = {1, 2, 3, 4};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return (p[0] << 16) | (p[1] << 8) | p[2];
}

TEST_F(InitGl, FirstCallClearsToTheBackground) {
  // Colours pass through 16-bit channels: #FF0000 gives red 0xFF00, and 65280 / 65535 * 255 is
  // about 254, hence 0xfe. In the rgb: form 80 is scaled to 0x8080, which comes back as 0x80.
  struct {
    const char *lines;
    unsigned rgb;
    const char *err;
  } cases[] = {
      {"*background: white\n", 0xffffff, ""},
      // X reads #RRGGBB as RR00 of 65535: just short of full red.
      {"*background: #FF0000\n", 0xfe0000, ""},
      {"*background: #FFFF0000FFFF\n", 0xff00ff, ""},
      {"*background: rgb:00/80/ff\n", 0x0080ff, ""},
      {"*background: black\n", 0x000000, ""},
      {"", 0x000000, ""},
      {"*background: no-such-colour\n", 0x000000,
       "engine: can't parse color no-such-colour; using black.\n"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.lines);
    server.set_resources(c.lines);
    ModeContext *mi = mode_context();
    testing::internal::CaptureStderr();
    void **slot = init_GL(mi);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(slot, &mi->gl_context);
    ASSERT_NE(mi->gl_context, nullptr);
    auto *egl = static_cast<EglWindowContext *>(mi->gl_context);
    EXPECT_EQ(eglGetCurrentContext(), egl->egl_context);
    EXPECT_EQ(read_pixel(), c.rgb);
    EXPECT_NE(err.find(c.err), std::string::npos) << err;
    // Finding an empty string succeeds in any text, so the check above proves nothing for these
    // cases. Looking just for the program's prefix lets driver warnings pass.
    if (!*c.err) {
      EXPECT_EQ(err.find("engine:"), std::string::npos) << err;
    }
    // The depth buffer was cleared too.
    GLfloat depth = -1;
    // The start value -1 lies outside the depth range 0 to 1, so a read that failed can't pass for
    // a cleared buffer.
    glReadPixels(4, 4, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_FLOAT_EQ(depth, 1.0f);
  }
}

TEST_F(InitGl, LaterCallsRebindWithoutClearing) {
  server.set_resources("*background: white\n");
  ModeContext *a = mode_context();
  ModeContext *b = mode_context();
  void **slot = init_GL(a);
  EglWindowContext *ca = static_cast<EglWindowContext *>(a->gl_context);
  // Draw something the second call must not wipe.
  glClearColor(0, 1, 0, 1);
  // Green differs from the white background, so a second clear would show in the last read.
  glClear(GL_COLOR_BUFFER_BIT);
  glFinish();
  ASSERT_EQ(read_pixel(), 0x00ff00u);

  init_GL(b);
  ASSERT_NE(eglGetCurrentContext(), ca->egl_context);
  // With b bound and the pointer nulled, the checks below pass only if init_GL(a) restores both
  // the EGL binding and the pointer.
  current_egl_context = nullptr;

  EXPECT_EQ(init_GL(a), slot);
  EXPECT_EQ(a->gl_context, ca);
  EXPECT_EQ(current_egl_context, ca);
  EXPECT_EQ(eglGetCurrentContext(), ca->egl_context);
  EXPECT_EQ(read_pixel(), 0x00ff00u);
}

TEST_F(InitGl, ClearedFrameReachesTheWindowOnSwap) {
  server.set_resources("*background: rgb:00/00/ff\n");
  ModeContext *mi = mode_context();
  EglWindowContext *c = static_cast<EglWindowContext *>(*init_GL(mi));
  // This sets current_egl_context; without a current context glXSwapBuffers does nothing.
  glXMakeCurrent(mi->display, mi->window, c);
  glXSwapBuffers(mi->display, mi->window);
  XSync(server.dpy, False);
  XImage *img = XGetImage(server.dpy, mi->window, 4, 4, 1, 1, AllPlanes,
                          ZPixmap);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(XGetPixel(img, 0, 0) & 0xffffff, 0x0000ffu);
  XDestroyImage(img);
}

// Unknown codes are printed as signed decimals: 0x0507 is 1287, and 0xffffffff becomes -1.
TEST(GlErrorText, NamesAndUnknownCodes) {
  struct {
    unsigned code;
    const char *text;
  } cases[] = {
      {0x0500, "invalid enum"},
      {0x0501, "invalid value"},
      {0x0502, "invalid operation"},
      {0x0503, "stack overflow"},
      {0x0504, "stack underflow"},
      {0x0505, "out of memory"},
      {0x0506, "invalid framebuffer operation"},
      {0x8031, "table too large"},
      {0x8065, "texture too large"},
      {0x0507, "unknown error 1287"},
      {0xffffffff, "unknown error -1"},
  };
  for (auto &c : cases) {
    char buf[100] = "";
    EXPECT_STREQ(gl_error_text(c.code, buf, sizeof buf), c.text);
  }
  // A small buffer truncates rather than overflows.
  char small[8];
  // Eight bytes hold seven characters and the terminator, so "unknown error 1287" ends after
  // "unknown".
  EXPECT_STREQ(gl_error_text(0x0507, small, sizeof small), "unknown");
}

// The checks work on whatever context is current: here one made without
// our EGL code, on a server of our own.
class GlErrors : public testing::Test {
protected:
  GlTestServer server{"1280x1024x24"};
  // Must stay below server: members are built in this order and destroyed in reverse, so the
  // display outlives the context.
  ScopedTestGl gl{64, 64, server.xvfb.display()};
  void SetUp() override {
    gl_test_use_threadsafe_death_tests();
    ASSERT_TRUE(server.ok());
    ASSERT_TRUE(gl.ok);
    progname = "engine";
    // An error left over from setup would make the first check_gl_error exit the process.
    clear_gl_error();
  }
};

TEST_F(GlErrors, NoPendingErrorReturns) {
  check_gl_error("texture font print");
  glLineWidth(1.0f);
  check_gl_error("texture font binding");
  SUCCEED();
}

TEST_F(GlErrors, PendingErrorIsReportedAndExits1) {
  // The block runs in a child process, so its exit and its pending error don't touch the next one.
  // The anchors demand that stderr holds this one line and nothing else.
  EXPECT_EXIT(
      {
        glLineWidth(-1.0f);
        check_gl_error("texture font print");
      },
      testing::ExitedWithCode(1),
      "^engine: texture font print error: invalid value\n$");
  EXPECT_EXIT(
      {
        glEnable(0x1234);
        check_gl_error("texture font matrix");
      },
      testing::ExitedWithCode(1),
      "^engine: texture font matrix error: invalid enum\n$");
}

TEST_F(GlErrors, ClearEmptiesTheQueue) {
  glEnable(0x1234);   // invalid enum
  glLineWidth(-1.0f); // invalid value
  glEnd();            // invalid operation
  // GL may keep several error flags and glGetError returns one per call, so errors of three kinds
  // are raised first.
  clear_gl_error();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  check_gl_error("after clearing");
}

} // namespace
