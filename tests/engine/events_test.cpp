#include <gtest/gtest.h>

#include "tests/engine/engine_gl_support.h"

#include "base/host.h"
#include "modeshim/modeshim.h"
#include "motion/trackball.h"

#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/keysym.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The engine on a real window through the adapter, as the host runs it:
// a context from modeshim_init, initialised by the first draw.
class EngineOnWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    TestGlContext *gl = engine_test_gl();
    if (!gl)
      return;
    progname = "engine";
    progclass = "Engine";
    dpy = XOpenDisplay(gl->server.name.c_str());
    if (!dpy)
      return;
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase("*background: black\n"
                                          "*titleFont: sans-serif 18\n"
                                          "*delay: 30000\n"
                                          "*engine: bmw_m3\n"
                                          "*move: False\n"
                                          "*spin: False\n"
                                          "*titles: True\n");
    XrmSetDatabase(dpy, db);
    window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 640, 480, 0,
                                 0, 0);
    XSelectInput(dpy, window, StructureNotifyMask);
    XMapWindow(dpy, window);
    XEvent ev;
    do
      XNextEvent(dpy, &ev);
    while (ev.type != MapNotify);
    // A window takes one EGL surface, so one context serves the suite.
    mi = modeshim_init(dpy, window, &engine_mode_descriptor);
  }
  // The display stays open: the program's EGL context on it lives until the
  // process ends, as it does in the program.
  static void TearDownTestSuite() {
    if (mi)
      modeshim_free(dpy, window, mi);
    mi = nullptr;
  }

  // Every test starts from a fresh BMW M3 after its first frame.
  void SetUp() override {
    ASSERT_NE(mi, nullptr) << "no display";
    if (mi->gl_context) {
      free(engine_name);
      engine_name = strdup("bmw_m3");
      engine_init(mi);
    }
    modeshim_draw(dpy, window, mi);
    ASSERT_NE(engine_states, nullptr);
  }
  EngineState *state() { return &engine_states[mi->screen_number]; }

  XEvent key(KeySym sym) {
    XEvent ev = {};
    ev.xkey.type = KeyPress;
    ev.xkey.display = dpy;
    ev.xkey.window = window;
    ev.xkey.keycode = XKeysymToKeycode(dpy, sym);
    ev.xkey.same_screen = True;
    return ev;
  }
  XEvent button(unsigned int number) {
    XEvent ev = {};
    ev.xbutton.type = ButtonPress;
    ev.xbutton.display = dpy;
    ev.xbutton.window = window;
    ev.xbutton.button = number;
    ev.xbutton.x = 320;
    ev.xbutton.y = 240;
    ev.xbutton.same_screen = True;
    return ev;
  }
  // Display lists alive among the first few names.
  int live_lists() {
    int n = 0;
    for (GLuint name = 1; name < 64; name++)
      n += glIsList(name) ? 1 : 0;
    return n;
  }

  static Display *dpy;
  static Window window;
  static ModeContext *mi;
};

Display *EngineOnWindow::dpy = nullptr;
Window EngineOnWindow::window = 0;
ModeContext *EngineOnWindow::mi = nullptr;

// What the X server shows in the window.
std::vector<unsigned long> shown_pixels(Display *dpy, Window window) {
  XSync(dpy, False);
  XImage *image = XGetImage(dpy, window, 0, 0, 640, 480, AllPlanes, ZPixmap);
  std::vector<unsigned long> p;
  if (!image)
    return p;
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++)
      p.push_back(XGetPixel(image, x, y));
  XDestroyImage(image);
  return p;
}

// A redraw shows the frame the last draw showed, given the GL state that
// draw began with (a span's host keeps it for each further part), and
// advances nothing: the draw after it shows the next frame. The frame
// redrawn fires a cylinder, so its flash changes the light that the parts
// drawn before it are lit by.
TEST_F(EngineOnWindow, RedrawShowsTheLastFrameAndAdvancesNothing) {
  EngineState *s = state();
  for (int f = 1; f < 15; f++)
    modeshim_draw(dpy, window, mi);
  std::vector<unsigned long> before = shown_pixels(dpy, window);
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  modeshim_draw(dpy, window, mi);
  EXPECT_EQ(s->last_fired, 2);
  std::vector<unsigned long> drawn = shown_pixels(dpy, window);
  ASSERT_FALSE(drawn.empty());
  ASSERT_NE(drawn, before);
  EngineFrameStart after = engine_frame_start(s);
  unsigned long faces = mi->polygon_count;
  glPopAttrib();

  modeshim_redraw(dpy, window, mi);
  EXPECT_TRUE(shown_pixels(dpy, window) == drawn);
  EXPECT_EQ(mi->polygon_count, faces);
  EngineFrameStart now = engine_frame_start(s);
  EXPECT_EQ(memcmp(&now, &after, sizeof now), 0);
  EXPECT_EQ(s->crank_angle, 16 * 12 % 720);
  modeshim_draw(dpy, window, mi);
  EXPECT_EQ(s->crank_angle, 17 * 12 % 720);
}

// The display lists are those a window of the size drawn at builds: a
// larger side of another fineness gets lists of its own, and a return to
// an earlier size takes that size's lists again instead of building them.
TEST_F(EngineOnWindow, ListsFollowTheSizeDrawnAtWhereTheHostRedraws) {
  EngineState *s = state();
  GLuint coarse = s->crank_list;
  int32_t coarse_faces = s->crank_list_faces;
  // A window keeps the lists it was started with, whatever size it takes.
  engine_reshape(mi, 3000, 480);
  modeshim_draw(dpy, window, mi);
  EXPECT_EQ(s->crank_list, coarse);
  // A host that shows each frame in pictures of several sizes has each
  // drawn as a window of its size would, the first draw and the redraws.
  mi->host_redraws = 1;
  modeshim_draw(dpy, window, mi);
  GLuint fine = s->crank_list;
  EXPECT_NE(fine, coarse);
  EXPECT_GT(s->crank_list_faces, coarse_faces);
  EXPECT_TRUE(glIsList(coarse));
  engine_reshape(mi, 640, 480);
  engine_redraw(mi);
  EXPECT_EQ(s->crank_list, coarse);
  EXPECT_EQ(s->crank_list_faces, coarse_faces);
  // 3,000 and 3,100 pixels ask for the same fineness.
  engine_reshape(mi, 3100, 480);
  engine_redraw(mi);
  EXPECT_EQ(s->crank_list, fine);
  engine_reshape(mi, 640, 480);
  modeshim_draw(dpy, window, mi);
  EXPECT_EQ(s->crank_list, coarse);
}

TEST_F(EngineOnWindow, InitialisesTheNamedEngine) {
  EngineState *s = state();
  EXPECT_NE(s->gl_context, nullptr);
  EXPECT_EQ(s->gl_context, &mi->gl_context);
  EXPECT_STREQ(engine_models[s->model].name, "BMW M3");
  EXPECT_STREQ(s->title, "BMW M3\n4 Cylinder");
  EXPECT_NE(s->title_font, nullptr);
  EXPECT_NE(s->rotator, nullptr);
  EXPECT_NE(s->mouse_trackball, nullptr);
  EXPECT_EQ(s->crank_list_faces, 1570);
  EXPECT_EQ(s->piston_list_faces, 252);
  EXPECT_TRUE(glIsList(s->crank_list));
  EXPECT_TRUE(glIsList(s->piston_list));
  // move off: the camera is raised and stays put.
  EXPECT_EQ(s->eye[0], 0.0f);
  EXPECT_EQ(s->eye[1], 2.0f);
  EXPECT_EQ(s->eye[2], 30.0f);
  EXPECT_EQ(s->throw_width, 1.5f);
  EXPECT_EQ(s->viewport_width, 640);
  EXPECT_EQ(s->viewport_height, 480);
  // spin off: the rotator was made without spin.
  EXPECT_EQ(engine_spin, 0);
  // The first frame showed angle 0, fired cylinder 0 and filled the tables.
  EXPECT_EQ(s->crank_angle, 12);
  EXPECT_EQ(s->tables_ready, 1);
  EXPECT_EQ(s->last_fired, 0);
  EXPECT_EQ(mi->polygon_count, 4810u + 252u);
  modeshim_draw(dpy, window, mi);
  EXPECT_EQ(mi->polygon_count, 4810u + 126u);
  EXPECT_EQ(s->crank_angle, 24);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(glIsEnabled(GL_NORMALIZE));
  EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The frame shows the yellow title in the upper left and the engine in the
// middle, over the black background.
TEST_F(EngineOnWindow, FrameShowsTitleAndEngine) {
  XWindowAttributes a;
  XGetWindowAttributes(dpy, window, &a);
  XImage *image =
      XGetImage(dpy, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  int yellow_title = 0, lit_middle = 0;
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++) {
      unsigned long p = XGetPixel(image, x, y);
      int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      if (x < 200 && y < 80 && r > 150 && g > 150 && b < 80)
        yellow_title++;
      if (x > 160 && x < 480 && y > 120 && y < 360 && (r | g | b) > 40)
        lit_middle++;
    }
  XDestroyImage(image);
  EXPECT_GT(yellow_title, 50);
  EXPECT_GT(lit_middle, 5000);
}

TEST_F(EngineOnWindow, SpaceStartsANewRandomEngineFromAngleZero) {
  for (int press = 0; press < 5; press++) {
    modeshim_draw(dpy, window, mi);
    XEvent ev = key(XK_space);
    EXPECT_TRUE(modeshim_event(dpy, window, mi, &ev));
    EXPECT_EQ(engine_name, nullptr);
    EngineState *s = state();
    EXPECT_EQ(s->crank_angle, 0);
    EXPECT_EQ(s->tables_ready, 0);
    EXPECT_EQ(s->spark_frame, 0);
    EXPECT_EQ(s->last_fired, 0);
    const EngineModel &m = engine_models[s->model];
    char title[ENGINE_TITLE_SIZE];
    engine_format_title(title, sizeof title, m);
    EXPECT_STREQ(s->title, title);
    EXPECT_EQ(s->crank_list_faces, 306 + 316 * m.cylinders);
    // The old lists went before the new ones came: never more than two.
    EXPECT_EQ(live_lists(), 2);
    EXPECT_TRUE(glIsList(s->crank_list));
    EXPECT_TRUE(glIsList(s->piston_list));
    modeshim_draw(dpy, window, mi);
    EXPECT_EQ(s->crank_angle, m.crank_step);
    EXPECT_EQ(s->last_fired, 0);
    EXPECT_EQ(s->spark_frame, 2);
  }
}

TEST_F(EngineOnWindow, ButtonOneIsConsumedAndChangesNothing) {
  EngineState *s = state();
  int model = s->model;
  int angle = s->crank_angle;
  Quaternion before = s->mouse_trackball->orientation;
  XEvent ev = button(Button1);
  EXPECT_TRUE(modeshim_event(dpy, window, mi, &ev));
  EXPECT_EQ(s->model, model);
  EXPECT_EQ(s->crank_angle, angle);
  EXPECT_EQ(s->button_down, 0);
  EXPECT_EQ(s->mouse_trackball->orientation.w, before.w);
}

TEST_F(EngineOnWindow, WheelTurnsTheTrackball) {
  EngineState *s = state();
  Quaternion before = s->mouse_trackball->orientation;
  XEvent ev = button(Button4);
  EXPECT_TRUE(modeshim_event(dpy, window, mi, &ev));
  Quaternion after = s->mouse_trackball->orientation;
  EXPECT_TRUE(after.x != before.x || after.y != before.y || after.z != before.z)
      << "orientation unchanged";
  EXPECT_EQ(s->crank_angle, 12); // no new engine
}

TEST_F(EngineOnWindow, OtherKeysAreLeftToTheHost) {
  EngineState *s = state();
  int angle = s->crank_angle;
  XEvent ev = key(XK_x);
  EXPECT_FALSE(modeshim_event(dpy, window, mi, &ev));
  EXPECT_EQ(s->crank_angle, angle);
}

// Last of the suite: the adapter's release of the window gives everything
// back.
TEST_F(EngineOnWindow, ReleaseDeletesTheListsAndFreesTheScreen) {
  EXPECT_EQ(live_lists(), 2);
  modeshim_free(dpy, window, mi);
  mi = nullptr;
  EXPECT_EQ(live_lists(), 0);
  EXPECT_EQ(engine_states, nullptr); // the last screen took the array along
}

TEST(EngineRelease, NeverInitialisedScreenIsLeftAlone) {
  EngineState *saved = engine_states;
  EngineState states[2] = {};
  engine_states = states;
  ModeContext mi = {};
  mi.screen_number = 1;
  engine_release(&mi); // gl_context null: nothing to give back
  EXPECT_EQ(states[1].title, nullptr);
  engine_states = nullptr;
  engine_release(&mi); // no state array at all
  engine_states = saved;
}

} // namespace
