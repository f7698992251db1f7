// The EGL side on real Mesa under Xvfb: displays, the configuration
// search, the GL visual, window contexts and the GLX-named entry points.
#include <gtest/gtest.h>

#include "gl/egl.h"
#include "gl/visual.h"
#include "tests/gl/gl_test_server.h"
#include "tests/support/egl_visuals.h"
#include "tests/support/run_program.h"

#include <GL/gl.h>
#include <cstdio>
#include <dlfcn.h>
#include <sys/stat.h>

namespace {

constexpr const char *SCREEN_24 = "1280x1024x24";
constexpr const char *SCREEN_8 = "1024x768x8";

// What our code printed, without the GL driver's own warnings.
std::string captured_err() {
  std::string all = without_mesa_noise(testing::internal::GetCapturedStderr());
  std::string kept;
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find('\n', at);
    end = end == std::string::npos ? all.size() : end + 1;
    std::string line = all.substr(at, end - at);
    if (line.rfind("libEGL warning:", 0) != 0)
      kept += line;
    at = end;
  }
  return kept;
}

EGLint config_attrib(EGLDisplay d, EGLConfig c, EGLint name) {
  EGLint v = -12345;
  EXPECT_TRUE(eglGetConfigAttrib(d, c, name, &v));
  return v;
}

// The 0xRRGGBB of a window pixel.
unsigned long pixel_at(Display *dpy, Window w, int x = 2, int y = 2) {
  XSync(dpy, False);
  XImage *img = XGetImage(dpy, w, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img)
    return 0xdeadbeef;
  unsigned long p = XGetPixel(img, 0, 0) & 0xffffff;
  XDestroyImage(img);
  return p;
}

class Egl24 : public testing::Test {
protected:
  GlTestServer server{SCREEN_24};
  Screen *s = nullptr;
  void SetUp() override {
    gl_test_use_threadsafe_death_tests();
    ASSERT_TRUE(server.ok());
    s = server.screen();
  }
  // The display as get_gl_visual leaves it: initialised.
  EGLDisplay initialised_display() {
    EGLDisplay d = egl_display_for_screen(s);
    EXPECT_NE(d, EGL_NO_DISPLAY);
    EXPECT_TRUE(eglInitialize(d, nullptr, nullptr));
    return d;
  }
  Window gl_window(int x = 0, int y = 0) {
    return server.make_window(0, get_gl_visual(s), 64, 48, x, y);
  }
};

TEST_F(Egl24, DisplayOfAScreenIsStable) {
  EGLDisplay d = egl_display_for_screen(s);
  ASSERT_NE(d, EGL_NO_DISPLAY);
  EXPECT_EQ(egl_display_for_screen(s), d);
}

TEST_F(Egl24, GlVisualIsTheConfigsNativeTrueColorVisual) {
  testing::internal::CaptureStderr();
  Visual *v = get_gl_visual(s);
  EXPECT_EQ(captured_err(), "");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(visual_class(s, v), TrueColor);
  EXPECT_GE(visual_depth(s, v), 24);
  // It is what a search with any visual finds first.
  EGLDisplay d = egl_display_for_screen(s);
  EGLConfig config;
  find_egl_config(s, d, EGL_ANY_VISUAL, &config);
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(static_cast<VisualID>(config_attrib(d, config, EGL_NATIVE_VISUAL_ID)),
            XVisualIDFromVisual(v));
}

// Mesa offers 1 or 4 samples: the multisample search lands on list 2, the
// single-sample one on a config without sample buffers.
TEST_F(Egl24, SampleResourcesChooseTheConfig) {
  EGLDisplay d = initialised_display();
  struct {
    const char *lines;
    EGLint sample_buffers, samples;
  } cases[] = {
      {"", 0, 0},
      {"*multiSample: true\n", 1, 4},
      {"*multiSample: true\n*forceSingleSample: true\n", 0, 0},
      {"*forceSingleSample: true\n", 0, 0},
      {"*multiSample: true\n*prefersGLSL: true\n", 1, 4},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.lines);
    server.set_resources(c.lines);
    EGLConfig config;
    find_egl_config(s, d, EGL_ANY_VISUAL, &config);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config_attrib(d, config, EGL_SAMPLE_BUFFERS), c.sample_buffers);
    EXPECT_EQ(config_attrib(d, config, EGL_SAMPLES), c.samples);
    EXPECT_GE(config_attrib(d, config, EGL_DEPTH_SIZE), 8);
    EXPECT_GE(config_attrib(d, config, EGL_STENCIL_SIZE), 1);
  }
  // The first GLSL pass asks for ES3-renderable configs.
  server.set_resources("*prefersGLSL: true\n");
  EGLConfig config;
  find_egl_config(s, d, EGL_ANY_VISUAL, &config);
  ASSERT_NE(config, nullptr);
  EXPECT_NE(config_attrib(d, config, EGL_RENDERABLE_TYPE) & 0x40, 0);
}

TEST_F(Egl24, SearchForOneVisualAndItsFailure) {
  EGLDisplay d = initialised_display();
  VisualID gl = XVisualIDFromVisual(get_gl_visual(s));
  EGLConfig config;
  find_egl_config(s, d, static_cast<int32_t>(gl), &config);
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(static_cast<VisualID>(config_attrib(d, config, EGL_NATIVE_VISUAL_ID)),
            gl);

  testing::internal::CaptureStderr();
  find_egl_config(s, d, 0x7777, &config);
  std::string err = captured_err();
  EXPECT_EQ(config, nullptr);
  EXPECT_TRUE(matches(err, "^" + egl_message_pattern(0,
                        "no matching EGL config for X11 visual 0x7777\n$")))
      << err;
}

TEST_F(Egl24, WindowContextIsCurrentAndDrawsToTheBackBuffer) {
  Window w = gl_window();
  EglWindowContext *c = openGL_context_for_window(s, w);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->egl_display, EGL_NO_DISPLAY);
  EXPECT_NE(c->egl_surface, EGL_NO_SURFACE);
  EXPECT_NE(c->egl_context, EGL_NO_CONTEXT);
  EXPECT_NE(c->egl_config, nullptr);
  EXPECT_EQ(eglGetCurrentContext(), c->egl_context);
  EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), c->egl_surface);
  // Made current in EGL only; the swap pointer is the caller's business.
  EXPECT_EQ(current_egl_context, nullptr);
  EXPECT_EQ(eglQueryAPI(), static_cast<EGLenum>(EGL_OPENGL_API));
  GLint draw_buffer = 0;
  glGetIntegerv(GL_DRAW_BUFFER, &draw_buffer);
  EXPECT_EQ(draw_buffer, GL_BACK);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // A compatibility context: fixed-function calls work.
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Egl24, GlslContextIsAtLeastVersion3) {
  server.set_resources("*prefersGLSL: true\n");
  Window w = gl_window();
  EglWindowContext *c = openGL_context_for_window(s, w);
  ASSERT_NE(c, nullptr);
  GLint major = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  EXPECT_GE(major, 3);
}

// The visual came from the host (named by id), so nothing initialised the
// EGL display before the context is made.
TEST_F(Egl24, ContextOnAVisualTheHostChose) {
  server.set_resources("*visualID: 0x21\n");
  ASSERT_EQ(gl_pick_visual_hook(s), nullptr);
  Visual *v = get_visual_resource(s, "visualID", "VisualID", false);
  ASSERT_EQ(XVisualIDFromVisual(v), 0x21u);
  Window w = server.make_window(0, v);
  EglWindowContext *c = openGL_context_for_window(s, w);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(eglGetCurrentContext(), c->egl_context);
}

// EGL ranks configs without regard to the native visual; the one chosen
// must still be the window's.
TEST_F(Egl24, ConfigFollowsTheWindowsVisual) {
  Window w = server.make_window(0, server.visual(0, 0x22));
  ASSERT_NE(w, 0u);
  EglWindowContext *c = openGL_context_for_window(s, w);
  EXPECT_EQ(config_attrib(c->egl_display, c->egl_config, EGL_NATIVE_VISUAL_ID),
            0x22);
}

// On a 15-bit screen GL draws into none of the 15-bit visuals (only into
// the depth-32 one), with Mesa 22 and 25 alike.
TEST(Egl15, WindowWithoutAMatchingConfigExits1) {
  gl_test_use_threadsafe_death_tests();
  GlTestServer server{"1280x720x15"};
  ASSERT_TRUE(server.ok());
  Screen *s = server.screen();
  auto all = screen_visuals(server.dpy, 0);
  const ScreenVisual *none = find_visual(all, [](const ScreenVisual &v) {
    return !v.drawable && (v.visual_class == TrueColor ||
                           v.visual_class == DirectColor);
  });
  ASSERT_NE(none, nullptr) << "every visual of the screen has a configuration";
  Window w = server.make_window(0, server.visual(0, none->id));
  ASSERT_NE(w, 0u);
  char id[32];
  snprintf(id, sizeof id, "0x%lx", none->id);
  EXPECT_EXIT(openGL_context_for_window(s, w), testing::ExitedWithCode(1),
              egl_message_pattern(0, std::string(
                  "no matching EGL config for X11 visual ") + id + "\n"));
}

TEST_F(Egl24, GlxEntryPointsDriveTheCurrentContext) {
  // Before anything is current, a swap does nothing.
  glXSwapBuffers(server.dpy, 0);

  Window a = gl_window(0, 0), b = gl_window(100, 0);
  EglWindowContext *ca = openGL_context_for_window(s, a);
  EglWindowContext *cb = openGL_context_for_window(s, b);
  ASSERT_TRUE(ca && cb);
  EXPECT_EQ(current_egl_context, nullptr);

  EXPECT_EQ(glXMakeCurrent(server.dpy, a, ca), True);
  EXPECT_EQ(current_egl_context, ca);
  EXPECT_EQ(eglGetCurrentContext(), ca->egl_context);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glXSwapBuffers(server.dpy, a);

  EXPECT_EQ(glXMakeCurrent(server.dpy, b, cb), True);
  EXPECT_EQ(current_egl_context, cb);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glXSwapBuffers(server.dpy, b);

  EXPECT_EQ(pixel_at(server.dpy, a), 0xff0000u);
  EXPECT_EQ(pixel_at(server.dpy, b), 0x0000ffu);
}

TEST_F(Egl24, MakingANullContextCurrentAborts) {
  EXPECT_DEATH(glXMakeCurrent(server.dpy, 0, nullptr), "");
}

void marker_in_this_program() {}

// The program's (and this test program's) own entry points are the ones
// every caller reaches, although libGL defines GLX functions of the names.
TEST(GlxSymbols, OursWinOverTheGlLibrary) {
  void *make_current = dlsym(RTLD_DEFAULT, "glXMakeCurrent");
  void *swap = dlsym(RTLD_DEFAULT, "glXSwapBuffers");
  ASSERT_NE(make_current, nullptr);
  ASSERT_NE(swap, nullptr);
  EXPECT_EQ(make_current, reinterpret_cast<void *>(&glXMakeCurrent));
  EXPECT_EQ(swap, reinterpret_cast<void *>(&glXSwapBuffers));

  // Both live in this executable, not in a shared library.
  Dl_info ours = {}, found = {};
  ASSERT_TRUE(dladdr(reinterpret_cast<void *>(&marker_in_this_program), &ours));
  ASSERT_TRUE(dladdr(make_current, &found));
  EXPECT_EQ(found.dli_fbase, ours.dli_fbase) << found.dli_fname;
  ASSERT_TRUE(dladdr(swap, &found));
  EXPECT_EQ(found.dli_fbase, ours.dli_fbase) << found.dli_fname;

  // libGL has its own, which nobody reaches by name.
  void *libgl = dlopen("libGL.so.1", RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(libgl, nullptr) << dlerror();
  void *theirs = dlsym(libgl, "glXMakeCurrent");
  ASSERT_NE(theirs, nullptr);
  EXPECT_NE(theirs, make_current);
  dlclose(libgl);
}

// A call by name through the dynamic linker lands in our function: it sets
// our current-context pointer, which GLX's could not know of.
TEST_F(Egl24, CallByDynamicNameReachesOurs) {
  using MakeCurrent = Bool (*)(Display *, GLXDrawable, GLXContext);
  auto fn = reinterpret_cast<MakeCurrent>(dlsym(RTLD_DEFAULT, "glXMakeCurrent"));
  ASSERT_NE(fn, nullptr);
  Window w = gl_window();
  EglWindowContext *c = openGL_context_for_window(s, w);
  EXPECT_EQ(fn(server.dpy, w, c), True);
  EXPECT_EQ(current_egl_context, c);
}

TEST(GlxSymbols, TheProgramExportsItsOwn) {
  struct stat st;
  if (stat(NOCTURNE_PROGRAM, &st) != 0)
    GTEST_SKIP() << "the program is not built";
  std::string cmd = std::string("nm -D --defined-only '") + NOCTURNE_PROGRAM +
                    "' 2>/dev/null";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char line[512];
  while (fgets(line, sizeof line, p))
    out += line;
  pclose(p);
  EXPECT_TRUE(matches(out, " T glXMakeCurrent\n")) << out.substr(0, 2000);
  EXPECT_TRUE(matches(out, " T glXSwapBuffers\n"));
}

struct PickCase {
  const char *lines;
  bool gl; // the EGL-derived visual; else null
};

TEST_F(Egl24, PickHookTakesGlKeywordsAndLeavesTheRest) {
  Visual *gl = get_gl_visual(s);
  const PickCase cases[] = {
      {"", true},
      {"*visualID: gl\n", true},
      {"*visualID: GL\n", true},
      {"*visualID: Best\n", true},
      {"*visualID: DEFAULT\n", true},
      {"*visualID: color\n", true},
      {"*visualID:\n", true},
      {"*visualID: 0x21\n", false},
      {"*visualID: 33\n", false},
      {"*visualID: mono\n", false},
      {"*visualID: bogus\n", false},
  };
  for (const PickCase &c : cases) {
    SCOPED_TRACE(c.lines);
    server.set_resources(c.lines);
    EXPECT_EQ(gl_pick_visual_hook(s), c.gl ? gl : nullptr);
  }
}

// Whether the window search would find a configuration for the visual.
bool gl_draws_into(Screen *s, Visual *v) {
  EGLDisplay d = egl_display_for_screen(s);
  EGLConfig config = nullptr;
  testing::internal::CaptureStderr();
  find_egl_config(s, d, static_cast<int32_t>(XVisualIDFromVisual(v)), &config);
  testing::internal::GetCapturedStderr();
  return config != nullptr;
}

// What a class name must get on the server: of the class, one GL draws
// into, without alpha where the class has an opaque visual GL draws into,
// and none of those with more colour bits.
void expect_deepest_opaque(Screen *s, Display *dpy, int wanted, Visual *v) {
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(visual_class(s, v), wanted);
  EXPECT_TRUE(gl_draws_into(s, v));
  auto all = screen_visuals(dpy, 0);
  const ScreenVisual *got = find_visual(all, [&](const ScreenVisual &c) {
    return c.id == XVisualIDFromVisual(v);
  });
  ASSERT_NE(got, nullptr);
  EXPECT_FALSE(got->alpha) << "depth " << got->depth;
  for (const ScreenVisual &c : all) {
    if (c.visual_class == wanted && c.drawable && !c.alpha) {
      EXPECT_LE(c.color_bits, got->color_bits)
          << "visual 0x" << std::hex << c.id;
    }
  }
}

// A class name gets the class's deepest opaque visual that GL draws into,
// though the server lists a TrueColor one with alpha (depth 32, for
// compositing), which Mesa 25 draws into and Mesa 22 does not.
TEST_F(Egl24, PickHookGivesAClassItsDeepestOpaqueVisualThatGlDrawsInto) {
  ASSERT_NE(get_gl_visual(s), nullptr);
  auto all = screen_visuals(server.dpy, 0);
  ASSERT_NE(find_visual(all, [](const ScreenVisual &v) {
              return v.visual_class == TrueColor && v.alpha;
            }),
            nullptr)
      << "the server has no ARGB visual to step round";
  for (const char *name : {"truecolor", "TrueColor", "directcolor"}) {
    SCOPED_TRACE(name);
    server.set_resources(std::string("*visualID: ") + name + "\n");
    int wanted = name[0] == 'd' ? DirectColor : TrueColor;
    expect_deepest_opaque(s, server.dpy, wanted, gl_pick_visual_hook(s));
  }
  // A class the screen lacks is left to the host, which says so.
  server.set_resources("*visualID: PseudoColor\n");
  EXPECT_EQ(gl_pick_visual_hook(s), nullptr);
  EXPECT_EQ(gl_deepest_visual_of_class(s, StaticGray), nullptr);
}

// On a 16-bit screen both Mesa releases draw into the depth-32 visual,
// which has more colour bits than the 16-bit ones but alpha too.
TEST(Egl16, PickHookTakesFewerColourBitsBeforeAlpha) {
  GlTestServer server{"1280x720x16"};
  ASSERT_TRUE(server.ok());
  Screen *s = server.screen();
  auto all = screen_visuals(server.dpy, 0);
  ASSERT_NE(find_visual(all, [](const ScreenVisual &v) {
              return v.visual_class == TrueColor && v.alpha && v.drawable;
            }),
            nullptr)
      << "GL draws into no ARGB visual here";
  server.set_resources("*visualID: TrueColor\n");
  Visual *v = gl_pick_visual_hook(s);
  expect_deepest_opaque(s, server.dpy, TrueColor, v);
  EXPECT_EQ(visual_depth(s, v), 16);
}

// EGL ranks first a configuration of the depth-32 visual there (Mesa 22
// and 25 alike); the window takes an opaque one all the same.
TEST(Egl16, GlVisualIsOpaqueThoughEglPrefersAlpha) {
  GlTestServer server{"1280x720x16"};
  ASSERT_TRUE(server.ok());
  Screen *s = server.screen();
  Visual *v = get_gl_visual(s);
  ASSERT_NE(v, nullptr);
  EGLConfig first = nullptr;
  find_egl_config(s, egl_display_for_screen(s), EGL_ANY_VISUAL, &first);
  ASSERT_NE(first, nullptr);
  EGLint native = config_attrib(egl_display_for_screen(s), first,
                                EGL_NATIVE_VISUAL_ID);
  ASSERT_EQ(visual_depth(s, server.visual(0, static_cast<VisualID>(native))),
            32)
      << "EGL prefers an opaque visual here";
  EXPECT_TRUE(gl_draws_into(s, v));
  EXPECT_EQ(visual_class(s, v), TrueColor);
  EXPECT_EQ(visual_depth(s, v), 16);
  // The GL keywords take it too.
  server.set_resources("*visualID: gl\n");
  EXPECT_EQ(gl_pick_visual_hook(s), v);
}

// Where GL draws into no opaque visual of the class, its visual with alpha
// is better than none: the window is drawn.
TEST(Egl15, PickHookTakesAlphaWhenNothingElseIsDrawable) {
  GlTestServer server{"1280x720x15"};
  ASSERT_TRUE(server.ok());
  Screen *s = server.screen();
  auto all = screen_visuals(server.dpy, 0);
  ASSERT_EQ(find_visual(all, [](const ScreenVisual &v) {
              return v.visual_class == TrueColor && !v.alpha && v.drawable;
            }),
            nullptr);
  server.set_resources("*visualID: TrueColor\n");
  Visual *v = gl_pick_visual_hook(s);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(gl_draws_into(s, v));
  EXPECT_EQ(visual_depth(s, v), 32);
}

TEST_F(Egl24, ValidateHookAcceptsTheScreensVisuals) {
  EXPECT_EQ(gl_validate_visual_hook(s, "root window", DefaultVisualOfScreen(s)),
            True);
  EXPECT_TRUE(validate_gl_visual(stderr, s, "window 0x1", server.visual(0, 0x22)));
}

TEST(EglTwoScreens, ValidateAbortsOnAVisualOfAnotherScreen) {
  gl_test_use_threadsafe_death_tests();
  GlTestServer server(std::string(SCREEN_24) + " " + SCREEN_8,
                      "-extension GLX");
  ASSERT_TRUE(server.ok());
  Screen *s1 = server.screen(1);
  if (id_to_visual(s1, 0x21))
    GTEST_SKIP() << "screen 1 lists id 0x21 too";
  EXPECT_DEATH(gl_validate_visual_hook(s1, "root window", server.visual(0, 0x21)),
               "");
}

// The EGL display is asked for the screen itself, so the second screen's
// GL visual is one of its own.
TEST(EglTwoScreens, GlVisualOfTheSecondScreen) {
  GlTestServer server(std::string(SCREEN_24) + " " + SCREEN_24);
  ASSERT_TRUE(server.ok());
  Screen *s1 = server.screen(1);
  testing::internal::CaptureStderr();
  Visual *v = get_gl_visual(s1);
  std::string err = captured_err();
  ASSERT_NE(id_to_visual(s1, XVisualIDFromVisual(v)), nullptr);
  EXPECT_EQ(visual_class(s1, v), TrueColor);
  // Mesa names the default screen's visuals even for screen 1: then the
  // look-alike of screen 1 is taken, and said so.
  EGLDisplay d1 = egl_display_for_screen(s1);
  EGLConfig config;
  find_egl_config(s1, d1, EGL_ANY_VISUAL, &config);
  ASSERT_NE(config, nullptr);
  EGLint native = 0;
  eglGetConfigAttrib(d1, config, EGL_NATIVE_VISUAL_ID, &native);
  if (id_to_visual(s1, native)) {
    EXPECT_EQ(err, "");
  } else {
    char text[128];
    snprintf(text, sizeof text, "EGL: swapped visual 0:0x%x to 1:0x%lx\n",
             native, XVisualIDFromVisual(v));
    EXPECT_TRUE(matches(err, "^" + egl_message_pattern(1, text) + "$")) << err;
  }
  Window w = server.make_window(1, v);
  EglWindowContext *c = openGL_context_for_window(s1, w);
  ASSERT_NE(c, nullptr);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glXMakeCurrent(server.dpy, w, c);
  glXSwapBuffers(server.dpy, w);
  EXPECT_EQ(pixel_at(server.dpy, w), 0x00ff00u);
}

// Xvfb's 8-bit screen has no EGL: eglInitialize fails there.
class Egl8 : public testing::Test {
protected:
  GlTestServer server{SCREEN_8};
  Screen *s = nullptr;
  void SetUp() override {
    gl_test_use_threadsafe_death_tests();
    ASSERT_TRUE(server.ok());
    s = server.screen();
  }
};

TEST_F(Egl8, GlVisualFallsBackToTheDefaultSilently) {
  testing::internal::CaptureStderr();
  Visual *v = get_gl_visual(s);
  EXPECT_EQ(captured_err(), "");
  EXPECT_EQ(v, DefaultVisualOfScreen(s));
  EXPECT_EQ(gl_pick_visual_hook(s), DefaultVisualOfScreen(s));
}

TEST_F(Egl8, SearchOnADisplayWithoutEglPrintsTheAnyVisualId) {
  EGLDisplay d = egl_display_for_screen(s);
  ASSERT_NE(d, EGL_NO_DISPLAY);
  EGLConfig config = reinterpret_cast<EGLConfig>(1);
  testing::internal::CaptureStderr();
  find_egl_config(s, d, EGL_ANY_VISUAL, &config);
  std::string err = captured_err();
  EXPECT_EQ(config, nullptr);
  EXPECT_TRUE(matches(err, "^" + egl_message_pattern(0,
      "no matching EGL config for X11 visual 0xffffffffffffffff\n$")))
      << err;
}

TEST_F(Egl8, ContextOnAScreenWithoutEglExits1) {
  Window w = server.make_window(0, DefaultVisualOfScreen(s));
  EXPECT_EXIT(openGL_context_for_window(s, w), testing::ExitedWithCode(1),
              "engine: screen 0 has no visual that GL can draw into\n");
}

TEST_F(Egl8, NoClassHasAVisualThatGlDrawsInto) {
  for (int c : {StaticGray, GrayScale, StaticColor, PseudoColor, TrueColor,
                DirectColor})
    EXPECT_EQ(gl_deepest_visual_of_class(s, c), nullptr) << c;
}

} // namespace
