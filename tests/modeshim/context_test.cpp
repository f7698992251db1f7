/*
 * Drives the modeshim adapter against a private two-screen X server, using a small mode whose
 * hooks append strings to one shared log. The tests compare that log with the expected order of
 * init, draw, reshape, event, free and release. Resources go into the connection's database before
 * a context is made, because modeshim_init is where they take effect. A context starts its mode
 * lazily, so a test that needs live state must draw first. The server outlives a single test,
 * while the connection, the log and the descriptor are renewed, and the globals the hooks and
 * variables use are reset around each test.
 */
#include <gtest/gtest.h>

#include "base/host.h"
#include "colors/colors.h"
#include "modeshim/modeshim.h"
#include "tests/support/xvfb.h"

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Screen 0: 8-bit PseudoColor (writable cells); screen 1: TrueColor.
constexpr const char *SCREENS = "1024x768x8 640x480x24";
// Serves as progname, as the name given to XtOpenDisplay and as the prefix that put() writes. The
// three must agree, or the stored resources would not match the lookups.
constexpr const char *NAME = "modetest";
constexpr const char *CLASS = "ModeTest";

// --- a mode whose callbacks record what the adapter does ---

std::vector<std::string> calls;
// Extra work for one frame, run inside the draw hook after the call is logged. Tests use it to
// change context fields in the middle of a draw.
std::function<void(ModeContext *)> on_draw;
Bool event_result = True;

struct TestRecord {
  int marker;
};
// The array pointer the adapter fills through its address: null until the first init and null
// again after release. Tests index it by screen number.
TestRecord *test_states = nullptr;

// Holds heap memory or null, since SetUp passes it to free(). Do not point it at a literal.
char *var_text = nullptr;
float var_ratio = 0.0f;
int var_speed = 0;
int var_flag = 0;

// Appends the hook name and the context's slot, so an init in the second slot reads "init 1".
void log_call(const char *what, const ModeContext *mi) {
  calls.push_back(std::string(what) + " " + std::to_string(mi->screen_number));
}

// Runs on first start and on each restart. The marker shows two things: 0 on entry means the slot
// was cleared, and 42 later shows that the tests see the same record the hook wrote.
void test_init(ModeContext *mi) {
  auto *record = static_cast<TestRecord *>(modeshim_mi_init(
      mi, sizeof(TestRecord), reinterpret_cast<void **>(&test_states)));
  EXPECT_EQ(record->marker, 0); // handed over zeroed
  record->marker = 42;
  log_call("init", mi);
}
void test_draw(ModeContext *mi) {
  log_call("draw", mi);
  if (on_draw)
    on_draw(mi);
}
void test_reshape(ModeContext *mi, int width, int height) {
  calls.push_back("reshape " + std::to_string(mi->screen_number) + " " +
                  std::to_string(width) + "x" + std::to_string(height));
}
// Logged without a number because the release concerns the whole mode, not one slot.
void test_release(ModeContext *) { calls.push_back("release"); }
void test_free(ModeContext *mi) { log_call("free", mi); }
Bool test_event(ModeContext *mi, XEvent *) {
  log_call("event", mi);
  return event_result;
}

const ModeVariable TEST_VARIABLES[] = {
    {&var_text, "label", "Label", "none", MODE_VARIABLE_STRING},
    {&var_ratio, "ratio", "Ratio", "0", MODE_VARIABLE_FLOAT},
    {&var_speed, "speed", "Speed", "0", MODE_VARIABLE_INT},
    {&var_flag, "flag", "Flag", "False", MODE_VARIABLE_BOOL},
};
// The 4 is the number of entries in TEST_VARIABLES and must change together with that table.
const ModeOptions TEST_OPTIONS = {0, nullptr, 4, TEST_VARIABLES, nullptr};

// Starts from a zeroed descriptor, so no slot is live or initialised. The tests alter the copy
// they get back, for example to drop a hook or to change the colormap kind.
ModeDescriptor test_mode() {
  ModeDescriptor mode = {};
  mode.progclass = CLASS;
  mode.defaults = "";
  mode.colormap_kind = MODE_COLORMAP_RANDOM;
  mode.init_hook = test_init;
  mode.draw_hook = test_draw;
  mode.reshape_hook = test_reshape;
  mode.release_hook = test_release;
  mode.free_hook = test_free;
  mode.event_hook = test_event;
  mode.options = &TEST_OPTIONS;
  return mode;
}

using Calls = std::vector<std::string>;

int x_errors = 0;
// Replaces Xlib's default handler, which would end the process. Errors arrive asynchronously, so
// x_errors is meaningful only after an XSync.
int count_error(Display *, XErrorEvent *) {
  x_errors++;
  return 0;
}

// Owns the connection and the descriptor of one test. The descriptor must outlive the contexts
// made from it, since they keep its address in mode_table.
class ModeshimContext : public ::testing::Test {
protected:
  // One server serves the whole suite, because starting it for each test would be slow.
  // Server-side state such as colormap cells is therefore shared, and tests measure it relative to
  // a starting count.
  static void SetUpTestSuite() {
    XtToolkitInitialize();
    server = std::make_unique<ScopedXvfb>(SCREENS);
  }
  static void TearDownTestSuite() { server.reset(); }

  void SetUp() override {
    ASSERT_TRUE(server->ok) << "no Xvfb";
    progname = NAME;
    progclass = CLASS;
    mono_p = 0;
    calls.clear();
    on_draw = nullptr;
    event_result = True;
    // The text loaded by the previous test is still held here, since TearDown does not touch it.
    free(var_text);
    var_text = nullptr;
    var_ratio = 0.0f;
    var_speed = var_flag = 0;
    mode = test_mode();

    // A fresh connection and resource database per test.
    app = XtCreateApplicationContext();
    int argc = 1;
    char *argv[] = {const_cast<char *>(NAME), nullptr};
    dpy = XtOpenDisplay(app, server->display(), NAME, CLASS, nullptr, 0, &argc,
                        argv);
    ASSERT_NE(dpy, nullptr);
    x_errors = 0;
    // The handler is global to the process, not to the connection, so the old one is kept for
    // TearDown to put back.
    old_handler = XSetErrorHandler(count_error);
  }

  void TearDown() override {
    if (dpy) {
      // Waits until the server has handled every request, so that late errors are counted before
      // the check and before the handler is restored.
      XSync(dpy, False);
      EXPECT_EQ(x_errors, 0);
      XSetErrorHandler(old_handler);
      XtCloseDisplay(dpy);
    }
    XtDestroyApplicationContext(app);
    // A test that failed half-way may leave the state array behind.
    free(test_states);
    test_states = nullptr;
  }

  // Stores a line such as "modetest.delay: 30000". A second put of the same name replaces the
  // value, and there is no way to take one out, so a case that needs an absent resource must come
  // first.
  void put(const std::string &resource, const std::string &value) {
    XrmDatabase db = XtDatabase(dpy);
    std::string line = std::string(NAME) + "." + resource + ": " + value;
    XrmPutLineResource(&db, line.c_str());
  }

  // The window is not mapped, so the tests call the adapter's entry points directly instead of
  // waiting for events. Size 300x200 is the starting size the reshape tests count on.
  Window make_window(int screen = 0, int width = 300, int height = 200) {
    Window w = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 0, 0, width,
                                   height, 0, BlackPixel(dpy, screen),
                                   BlackPixel(dpy, screen));
    // The adapter is expected to add to this mask, not replace it; the drawing-state test checks
    // the combined result.
    XSelectInput(dpy, w, ExposureMask | KeyPressMask);
    return w;
  }

  // The context refers to the fixture's descriptor, so a change to mode after this call still
  // reaches it. Pair each call with destroy() to give back the slot and the window.
  ModeContext *make_context(int screen = 0) {
    return modeshim_init(dpy, make_window(screen), &mode);
  }

  void destroy(ModeContext *mi) {
    // Read before the free, so that nothing is fetched through mi afterwards.
    Window w = mi->window;
    modeshim_free(dpy, w, mi);
    XDestroyWindow(dpy, w);
  }

  // Free cells of a PseudoColor colormap, counted by taking them all.
  int free_cells(Colormap cmap) {
    std::vector<unsigned long> pixels;
    unsigned long pixel;
    // Ends when the colormap is full. That failure comes back as a zero status and does not reach
    // the error handler, so x_errors stays unchanged.
    while (XAllocColorCells(dpy, cmap, False, nullptr, 0, &pixel, 1))
      pixels.push_back(pixel);
    // The cells go back at once, which leaves the colormap as it was and lets the count be
    // repeated.
    if (!pixels.empty())
      XFreeColors(dpy, cmap, pixels.data(), static_cast<int>(pixels.size()),
                  0);
    return static_cast<int>(pixels.size());
  }

  // Builds an event that is handed straight to modeshim_event and does not pass through the
  // server. Fields not set here are zero.
  XEvent button_press(Window w, unsigned button) {
    XEvent e = {};
    e.xbutton.type = ButtonPress;
    e.xbutton.display = dpy;
    e.xbutton.window = w;
    e.xbutton.button = button;
    return e;
  }

  static std::unique_ptr<ScopedXvfb> server;
  XtAppContext app = nullptr;
  Display *dpy = nullptr;
  ModeDescriptor mode = {};
  XErrorHandler old_handler = nullptr;
};

std::unique_ptr<ScopedXvfb> ModeshimContext::server;

TEST_F(ModeshimContext, ModeStartsAtTheFirstDrawThroughTheHostHooks) {
  // Starts zeroed; modeshim_setup fills in the function pointers that this test calls in the
  // host's place.
  HostDescriptor host = {};
  modeshim_setup(&host, &mode);
  put("delay", "30000");
  Window w = make_window();
  auto *mi = static_cast<ModeContext *>(host.init_fn(dpy, w, &mode));
  ASSERT_NE(mi, nullptr);
  EXPECT_EQ(calls, Calls{});
  EXPECT_EQ(mode.live_displays, 1UL);
  EXPECT_EQ(mode.initialized_displays, 0UL);

  // The window's first ConfigureNotify usually repeats the known size.
  host.reshape_fn(dpy, w, mi, 300, 200);
  // The size equals the one known from creation, so even an uninitialised mode is not started.
  EXPECT_EQ(calls, Calls{});

  EXPECT_EQ(host.draw_fn(dpy, w, mi), 30000UL);
  EXPECT_EQ(calls, (Calls{"init 0", "draw 0"}));
  EXPECT_EQ(mode.initialized_displays, 1UL);
  ASSERT_NE(test_states, nullptr);
  EXPECT_EQ(test_states[0].marker, 42);
  // The descriptor remembers the address of the mode's pointer, not the array itself, which is how
  // release can also set test_states to null.
  EXPECT_EQ(mode.state_array, reinterpret_cast<void **>(&test_states));

  host.draw_fn(dpy, w, mi);
  EXPECT_EQ(calls, (Calls{"init 0", "draw 0", "draw 0"}));

  host.free_fn(dpy, w, mi);
  // The per-slot free hook runs before the release hook. Both pointers are null once the last
  // context is gone.
  EXPECT_EQ(calls, (Calls{"init 0", "draw 0", "draw 0", "free 0", "release"}));
  EXPECT_EQ(test_states, nullptr);
  EXPECT_EQ(mode.state_array, nullptr);
  EXPECT_EQ(mode.live_displays, 0UL);
  EXPECT_EQ(mode.initialized_displays, 0UL);
  XDestroyWindow(dpy, w);
}

TEST_F(ModeshimContext, DelayIsClampedToItsRange) {
  struct Case {
    const char *value;
    long delay;
  };
  // The range is 0 to 100000000 with both ends included: -5 rises to 0 and 200000000 falls to
  // 100000000.
  const Case cases[] = {{"-5", 0},
                        {"0", 0},
                        {"30000", 30000},
                        {"100000000", 100000000},
                        {"200000000", 100000000}};
  for (const Case &c : cases) {
    put("delay", c.value);
    ModeContext *mi = make_context(1);
    EXPECT_EQ(mi->delay, c.delay) << c.value;
    EXPECT_EQ(modeshim_draw(dpy, mi->window, mi),
              static_cast<unsigned long>(c.delay))
        << c.value;
    destroy(mi);
  }
}

TEST_F(ModeshimContext, AModeChangesThePauseForOneFrame) {
  put("delay", "30000");
  ModeContext *mi = make_context(1);
  // The hook writes 0, the draw returns that 0, and mi->delay reads 30000 again afterwards. A mode
  // can thus shorten one pause without losing the configured one.
  on_draw = [](ModeContext *m) { m->delay = 0; };
  EXPECT_EQ(modeshim_draw(dpy, mi->window, mi), 0UL);
  EXPECT_EQ(mi->delay, 30000);
  on_draw = nullptr;
  EXPECT_EQ(modeshim_draw(dpy, mi->window, mi), 30000UL);

  // A frame that asks for a clear is followed at once.
  on_draw = [](ModeContext *m) { m->clear_requested = 1; };
  EXPECT_EQ(modeshim_draw(dpy, mi->window, mi), 0UL);
  on_draw = nullptr;
  // This draw carries out the pending clear, resets the flag and returns the usual delay.
  EXPECT_EQ(modeshim_draw(dpy, mi->window, mi), 30000UL);
  EXPECT_EQ(mi->clear_requested, 0);
  destroy(mi);
}

TEST_F(ModeshimContext, ReshapeFollowsTheInitialisationState) {
  ModeContext *mi = make_context(1);
  Window w = mi->window;

  // Not initialised yet: a new size starts the mode instead.
  modeshim_reshape(dpy, w, mi, 400, 300);
  EXPECT_EQ(calls, Calls{"init 0"});
  EXPECT_EQ(mi->window_attributes.width, 400);
  EXPECT_EQ(mi->window_attributes.height, 300);

  modeshim_reshape(dpy, w, mi, 400, 300);
  modeshim_reshape(dpy, w, mi, 500, 300);
  // The repeated 400x300 adds nothing to the log; only the step to 500x300 reaches the hook.
  EXPECT_EQ(calls, (Calls{"init 0", "reshape 0 500x300"}));
  modeshim_draw(dpy, w, mi); // already initialised
  EXPECT_EQ(calls.back(), "draw 0");

  // Without a reshape callback every size change re-initialises, the old
  // state released first.
  mode.reshape_hook = nullptr;
  // Set beforehand to show that re-initialising clears it.
  mi->erase_animated = 1;
  calls.clear();
  modeshim_reshape(dpy, w, mi, 640, 480);
  EXPECT_EQ(calls, (Calls{"free 0", "init 0"}));
  EXPECT_EQ(mi->erase_animated, 0);

  modeshim_reshape(dpy, w, nullptr, 10, 10); // no context: nothing
  destroy(mi);
}

TEST_F(ModeshimContext, EventsGoToTheModeOrRestartIt) {
  ModeContext *mi = make_context(1);
  Window w = mi->window;
  XEvent b1 = button_press(w, Button1);
  XEvent b3 = button_press(w, Button3);

  // The mode's own handler, after a lazy start; its answer is returned.
  event_result = False;
  EXPECT_FALSE(modeshim_event(dpy, w, mi, &b3));
  event_result = True;
  EXPECT_TRUE(modeshim_event(dpy, w, mi, &b3));
  // A "new start" input goes to the mode's handler too, not to a restart.
  EXPECT_TRUE(modeshim_event(dpy, w, mi, &b1));
  EXPECT_EQ(calls, (Calls{"init 0", "event 0", "event 0", "event 0"}));
  EXPECT_FALSE(modeshim_event(dpy, w, nullptr, &b1));

  // Without one, a "new start" input re-initialises at once.
  mode.event_hook = nullptr;
  calls.clear();
  EXPECT_FALSE(modeshim_event(dpy, w, mi, &b3));
  EXPECT_EQ(calls, Calls{});
  EXPECT_TRUE(modeshim_event(dpy, w, mi, &b1));
  // No "release" appears, so a restart frees the slot's state but leaves the array in place.
  EXPECT_EQ(calls, (Calls{"free 0", "init 0"}));

  // With a clear pending the restart waits for the next draw.
  calls.clear();
  mi->clear_requested = 1;
  EXPECT_TRUE(modeshim_event(dpy, w, mi, &b1));
  EXPECT_EQ(calls, Calls{"free 0"});
  // The free has happened but the new init has not, so the slot counts as uninitialised until the
  // draw below.
  EXPECT_EQ(mode.initialized_displays, 0UL);
  modeshim_draw(dpy, w, mi);
  EXPECT_EQ(calls, (Calls{"free 0", "init 0", "draw 0"}));
  EXPECT_EQ(mi->clear_requested, 0);
  destroy(mi);
}

TEST_F(ModeshimContext, PairUsesTwoSlotsAndTheLastFreeReleases) {
  ModeContext *a = make_context(1);
  ModeContext *b = make_context(1);
  EXPECT_EQ(a->screen_number, 0);
  EXPECT_EQ(b->screen_number, 1);
  // A bit mask with one bit per slot: slot 0 gives 1 and slot 1 gives 2, so both give 3. When slot
  // 0 is freed, 2 remains.
  EXPECT_EQ(mode.live_displays, 3UL);
  modeshim_draw(dpy, a->window, a);
  modeshim_draw(dpy, b->window, b);
  EXPECT_EQ(calls, (Calls{"init 0", "draw 0", "init 1", "draw 1"}));
  ASSERT_NE(test_states, nullptr);
  EXPECT_EQ(test_states[0].marker, 42);
  EXPECT_EQ(test_states[1].marker, 42);

  calls.clear();
  destroy(a);
  EXPECT_EQ(calls, Calls{"free 0"});
  // The array is shared by both slots, so it must survive while b still uses it.
  EXPECT_NE(test_states, nullptr);
  EXPECT_EQ(mode.live_displays, 2UL);

  // A new window takes the free slot.
  ModeContext *c = make_context(1);
  EXPECT_EQ(c->screen_number, 0);
  destroy(c);
  EXPECT_NE(test_states, nullptr);

  calls.clear();
  destroy(b);
  EXPECT_EQ(calls, (Calls{"free 1", "release"}));
  EXPECT_EQ(test_states, nullptr);
  EXPECT_EQ(mode.state_array, nullptr);
  EXPECT_EQ(mode.live_displays, 0UL);
}

TEST_F(ModeshimContext, ChangedVariableDiscardsEveryScreen) {
  put("speed", "3");
  ModeContext *a = make_context(1);
  EXPECT_EQ(var_speed, 3); // nothing initialised yet: nothing to discard
  modeshim_draw(dpy, a->window, a);

  // The same value again discards nothing.
  calls.clear();
  ModeContext *b = make_context(1);
  EXPECT_EQ(calls, Calls{});
  destroy(b);

  put("speed", "4");
  // Also drops what destroying b may have logged, so the next check sees just the effect of the
  // new value.
  calls.clear();
  ModeContext *c = make_context(1);
  // Loading 4 over 3 while slot 0 is initialised frees that slot and then releases the array. This
  // happens inside modeshim_init, before c has drawn anything.
  EXPECT_EQ(calls, (Calls{"free 0", "release"}));
  EXPECT_EQ(c->screen_number, 1);
  EXPECT_EQ(var_speed, 4);
  EXPECT_EQ(test_states, nullptr);
  // The contexts stay live; only their initialised bits are gone, which is what makes the next
  // draws start them again.
  EXPECT_EQ(mode.initialized_displays, 0UL);

  // Each screen starts again, with the new value, at its next draw.
  calls.clear();
  modeshim_draw(dpy, a->window, a);
  modeshim_draw(dpy, c->window, c);
  EXPECT_EQ(calls, (Calls{"init 0", "draw 0", "init 1", "draw 1"}));
  destroy(c);
  destroy(a);
}

TEST_F(ModeshimContext, DiscardFreesBothSlotsAndKeepsTheScreenNumber) {
  ModeContext *a = make_context(1);
  ModeContext *b = make_context(1);
  modeshim_draw(dpy, a->window, a);
  modeshim_draw(dpy, b->window, b);
  calls.clear();
  modeshim_discard_state(b);
  // One call through b frees both slots. The hook sees screen 0 and then 1, yet b must carry its
  // own number 1 afterwards.
  EXPECT_EQ(calls, (Calls{"free 0", "free 1", "release"}));
  EXPECT_EQ(b->screen_number, 1);
  EXPECT_EQ(test_states, nullptr);

  calls.clear();
  modeshim_discard_state(a); // nothing initialised: nothing to do
  EXPECT_EQ(calls, Calls{});
  destroy(a);
  destroy(b);
}

TEST_F(ModeshimContext, FloatVariableChangesBeyondItsRoundingNoise) {
  struct Case {
    float current;
    const char *value;
    bool changed;
  };
  // The tolerance is relative: at 1.0 a difference of 2^-20 still counts as equal and 2^-19 does
  // not. At 0 it shrinks to nothing, so 1e-30 is a change.
  const Case cases[] = {
      {0.0f, "0", false},
      {0.0f, "1e-30", true}, // nothing is close to 0 but 0
      {1.0f, "1.000000476837158203125", false}, // 1 + 2^-21
      {1.0f, "1.00000095367431640625", false},  // 1 + 2^-20: the edge
      {1.0f, "1.0000019073486328125", true},    // 1 + 2^-19
      {1.0f, "0.9999980926513671875", true},    // 1 - 2^-19
      {-2.0f, "-2.00000095367431640625", false}, // -2 - 2^-20
      {-2.0f, "-2.000003814697265625", true},    // -2 - 2^-18
  };
  for (const Case &c : cases) {
    ModeContext *a = make_context(1);
    modeshim_draw(dpy, a->window, a);
    // Written after a has drawn, so that loading b compares the resource with exactly this value
    // while there is state to discard.
    var_ratio = c.current;
    put("ratio", c.value);
    calls.clear();
    ModeContext *b = make_context(1);
    // A value within the tolerance is not stored: with 1 + 2^-20 in the database the variable
    // stays exactly 1.0.
    float expected = c.changed ? static_cast<float>(atof(c.value)) : c.current;
    EXPECT_EQ(var_ratio, expected) << c.value;
    EXPECT_EQ(calls, c.changed ? (Calls{"free 0", "release"}) : Calls{})
        << c.value;
    destroy(b);
    destroy(a);
  }
}

TEST_F(ModeshimContext, StringVariableComparesTexts) {
  ModeContext *a = make_context(1);
  modeshim_draw(dpy, a->window, a);

  // Absent and absent: no change.
  calls.clear();
  ModeContext *b = make_context(1);
  EXPECT_EQ(calls, Calls{});
  EXPECT_EQ(var_text, nullptr);
  destroy(b);

  put("label", "abc");
  b = make_context(1);
  EXPECT_EQ(calls, (Calls{"free 0", "release"}));
  ASSERT_NE(var_text, nullptr);
  EXPECT_STREQ(var_text, "abc");
  destroy(b);

  // Equal text: the stored copy stays.
  modeshim_draw(dpy, a->window, a);
  // The last change discarded a's state, so it was drawn again above. Without an initialised slot
  // an empty log would say nothing about the comparison.
  calls.clear();
  // Comparing the pointer, not the text, shows that an equal string is not copied anew.
  char *kept = var_text;
  b = make_context(1);
  EXPECT_EQ(calls, Calls{});
  EXPECT_EQ(var_text, kept);
  destroy(b);

  put("label", "xyz");
  b = make_context(1);
  EXPECT_EQ(calls, (Calls{"free 0", "release"}));
  EXPECT_STREQ(var_text, "xyz");
  destroy(b);
  destroy(a);
}

TEST_F(ModeshimContext, IntAndBoolVariablesAreLoaded) {
  // The prefix is honoured, so 0x10 loads as hexadecimal 16.
  put("speed", "0x10");
  put("flag", "on");
  ModeContext *a = make_context(1);
  EXPECT_EQ(var_speed, 16);
  EXPECT_EQ(var_flag, 1);
  destroy(a);
}

TEST_F(ModeshimContext, StandardResourcesAndDrawingState) {
  put("cycles", "7");
  put("count", "8");
  put("size", "9");
  put("use3d", "true");
  // Loaded as a float and cut towards zero, giving -2 and not -3.
  put("delta3d", "-2.7");
  put("wireframe", "yes");
  put("doFPS", "True");
  put("right3d", "red");
  Window w = make_window(1);
  ModeContext *mi = modeshim_init(dpy, w, &mode);
  EXPECT_EQ(mi->mode_table, &mode);
  EXPECT_EQ(mi->display, dpy);
  EXPECT_EQ(mi->window, w);
  EXPECT_EQ(mi->on_root, 0);
  EXPECT_EQ(mi->cycles, 7);
  EXPECT_EQ(mi->count, 8);
  EXPECT_EQ(mi->size, 9);
  EXPECT_EQ(mi->use3d, 1);
  EXPECT_EQ(mi->delta3d, -2);
  EXPECT_EQ(mi->wireframe, 1);
  EXPECT_EQ(mi->fps_enabled, 1);
  EXPECT_EQ(mi->meter_depth, -1.0);
  EXPECT_EQ(mi->created_marker, 1);
  EXPECT_EQ(mi->fps_state, nullptr);
  EXPECT_EQ(mi->gl_context, nullptr);
  EXPECT_EQ(mi->eraser, nullptr);
  // TrueColor: the pixels are the colours.
  EXPECT_EQ(mi->right3d, 0xff0000UL);
  EXPECT_EQ(mi->left3d, 0xffffffUL); // no default: white
  EXPECT_EQ(mi->both3d, 0xffffffUL);
  EXPECT_EQ(mi->none3d, 0xffffffUL);
  EXPECT_EQ(mi->foreground_pixel, 0xffffffUL);
  EXPECT_EQ(mi->background_pixel, 0UL);

  XGCValues gcv;
  ASSERT_TRUE(XGetGCValues(dpy, mi->draw_gc, GCForeground | GCBackground, &gcv));
  EXPECT_EQ(gcv.foreground, 0xffffffUL);
  EXPECT_EQ(gcv.background, 0UL);

  XWindowAttributes xwa;
  XGetWindowAttributes(dpy, w, &xwa);
  // make_window selected exposure and key presses, and pointer motion is what the adapter added.
  EXPECT_EQ(xwa.your_event_mask,
            ExposureMask | KeyPressMask | PointerMotionMask);
  EXPECT_EQ(mi->window_attributes.width, 300);
  EXPECT_EQ(mi->window_attributes.screen, ScreenOfDisplay(dpy, 1));
  destroy(mi);

  // The real root window, and a float beyond the range of long.
  put("delta3d", "1e300");
  ModeContext *root = modeshim_init(dpy, RootWindow(dpy, 1), &mode);
  EXPECT_EQ(root->on_root, 1);
  // 1e300 does not fit in a long, so the result is held at the largest value.
  EXPECT_EQ(root->delta3d, LONG_MAX);
  // Freed directly and not through destroy(), which would also try to destroy the root window.
  modeshim_free(dpy, root->window, root);
}

TEST_F(ModeshimContext, ColourCountIsClamped) {
  struct Case {
    const char *ncolors; // null: absent
    int count;
  };
  // Counts below 1 become the default 64 and counts above 8192 become 8192. The absent case leads
  // because later values stay in the database.
  const Case cases[] = {{nullptr, 64}, {"0", 64},       {"-3", 64},
                        {"5", 5},      {"8192", 8192}, {"9000", 8192}};
  for (const Case &c : cases) {
    if (c.ncolors)
      put("ncolors", c.ncolors);
    ModeContext *mi = make_context(1); // TrueColor: every colour is had
    EXPECT_EQ(mi->color_count, c.count) << (c.ncolors ? c.ncolors : "absent");
    ASSERT_NE(mi->pixel_list, nullptr);
    for (int k = 0; k < mi->color_count; k++)
      ASSERT_EQ(mi->pixel_list[k], mi->color_list[k].pixel) << k;
    EXPECT_EQ(mi->writable_colors, 0);
    destroy(mi);
  }
}

TEST_F(ModeshimContext, ColormapKindPicksTheMaker) {
  auto hue_value = [](const XColor &c, int *hue, double *value) {
    double s;
    rgb_to_hsv(c.red, c.green, c.blue, hue, &s, value);
  };
  // Uniform: hues around the circle in order.
  mode.colormap_kind = MODE_COLORMAP_UNIFORM;
  ModeContext *mi = make_context(1);
  ASSERT_EQ(mi->color_count, 64);
  // Below the lowest hue, so a first hue of 0 passes. Equal neighbours are accepted too, since
  // hues are whole degrees.
  int last_hue = -1;
  for (int k = 0; k < 64; k++) {
    int hue;
    double value;
    hue_value(mi->color_list[k], &hue, &value);
    EXPECT_GE(hue, last_hue) << k;
    last_hue = hue;
  }
  destroy(mi);

  // Bright random colours are all light; plain ones are not.
  double lowest[2] = {};
  const int kinds[2] = {MODE_COLORMAP_BRIGHT_RANDOM, MODE_COLORMAP_RANDOM};
  for (int i = 0; i < 2; i++) {
    mode.colormap_kind = kinds[i];
    mi = make_context(1);
    ASSERT_EQ(mi->color_count, 64);
    lowest[i] = 1.0;
    for (int k = 0; k < 64; k++) {
      int hue;
      double value;
      hue_value(mi->color_list[k], &hue, &value);
      lowest[i] = std::min(lowest[i], value);
    }
    destroy(mi);
  }
  // The small margin allows for components stored as 16-bit integers, which can bring a value of
  // 0.66 back slightly lower.
  EXPECT_GE(lowest[0], 0.66 - 1e-4);
  EXPECT_LT(lowest[1], 0.66);

  mode.colormap_kind = MODE_COLORMAP_SMOOTH;
  mi = make_context(1);
  EXPECT_EQ(mi->color_count, 64);
  destroy(mi);
}

TEST_F(ModeshimContext, WritableColoursOnPseudoColor) {
  mode.want_writable_colors = 1;
  put("ncolors", "16");
  ModeContext *mi = make_context(0);
  EXPECT_EQ(mi->color_count, 16);
  EXPECT_EQ(mi->writable_colors, 1);
  XColor change = mi->color_list[3];
  change.red = change.green = change.blue = 0x4321;
  // Storing into a read-only cell would raise BadAccess, so an error-free store proves that the
  // cell is writable.
  XStoreColor(dpy, mi->window_attributes.colormap, &change);
  XSync(dpy, False);
  EXPECT_EQ(x_errors, 0);
  destroy(mi);

  // On TrueColor the request is dropped.
  mi = make_context(1);
  EXPECT_EQ(mi->writable_colors, 0);
  EXPECT_EQ(mi->color_count, 16);
  destroy(mi);
}

TEST_F(ModeshimContext, ColoursGoBackWhenTheContextIsFreed) {
  Colormap cmap = DefaultColormap(dpy, 0);
  int before = free_cells(cmap);
  ModeContext *mi = make_context(0);
  EXPECT_EQ(mi->color_count, 64);
  // The difference is exactly the colour count, so each of the 64 entries holds a cell of its own.
  EXPECT_EQ(free_cells(cmap), before - 64);
  destroy(mi);
  EXPECT_EQ(free_cells(cmap), before);
}

TEST_F(ModeshimContext, TwoColourSetHoldsNoCells) {
  Colormap cmap = DefaultColormap(dpy, 0);
  int before = free_cells(cmap);
  struct Case {
    int mono;
    const char *ncolors;
  };
  // Monochrome, and a maker that got fewer than three colours.
  for (const Case c : {Case{1, "64"}, Case{0, "2"}, Case{0, "1"}}) {
    mono_p = c.mono;
    put("ncolors", c.ncolors);
    ModeContext *mi = make_context(0);
    EXPECT_EQ(mi->color_count, 2);
    ASSERT_NE(mi->pixel_list, nullptr);
    ASSERT_NE(mi->color_list, nullptr);
    // Both pixels are 0 and not allocated, so freeing the context must not hand them to
    // XFreeColors.
    EXPECT_EQ(mi->pixel_list[0], 0UL);
    EXPECT_EQ(mi->pixel_list[1], 0UL);
    EXPECT_EQ(mi->writable_colors, 0);
    EXPECT_EQ(free_cells(cmap), before);
    destroy(mi);
    // Freeing gives back nothing it does not hold: no BadAccess.
    XSync(dpy, False);
    EXPECT_EQ(x_errors, 0) << c.mono << " " << c.ncolors;
    EXPECT_EQ(free_cells(cmap), before);
  }
}

TEST_F(ModeshimContext, ClearRequestsAndTheEraserStubs) {
  // An arbitrary non-null address. The stub is expected to hand it back unchanged and eraser_free
  // to leave it alone.
  EraserState *token = reinterpret_cast<EraserState *>(&calls);
  EXPECT_EQ(erase_window(dpy, None, token), token);
  EXPECT_EQ(erase_window(dpy, None, nullptr), nullptr);
  eraser_free(token);

  put("delay", "500");
  ModeContext *mi = make_context(1);
  modeshim_draw(dpy, mi->window, mi);
  // An animated erase with the stub finishes at once.
  mi->clear_requested = 1;
  mi->erase_animated = 1;
  calls.clear();
  // The draw goes on in the same call and returns the normal 500, with no extra pass spent waiting
  // for the erase.
  EXPECT_EQ(modeshim_draw(dpy, mi->window, mi), 500UL);
  EXPECT_EQ(calls, Calls{"draw 0"});
  EXPECT_EQ(mi->clear_requested, 0);
  destroy(mi);
}

// --- process-ending checks; each child opens its own connection ---

using ModeshimContextDeathTest = ModeshimContext;

TEST_F(ModeshimContextDeathTest, ImpossibleRequestsAbort) {
  std::string name = server->display();
  // Runs in the forked child, which must not share the parent's X connection: both would read from
  // and write to the same socket.
  auto init_on_fresh_display = [&name](ModeDescriptor *m) {
    Display *d = XOpenDisplay(name.c_str());
    modeshim_init(d, RootWindow(d, 1), m);
  };
  ModeDescriptor third = test_mode();
  // Both slot bits are set, so there is no room for another context.
  third.live_displays = 3;
  EXPECT_DEATH(init_on_fresh_display(&third), "");
  EXPECT_DEATH(modeshim_init(dpy, None, nullptr), "");

  ModeDescriptor bad_kind = test_mode();
  bad_kind.colormap_kind = 4;
  EXPECT_DEATH(init_on_fresh_display(&bad_kind), "");

  // Gives the variable a valid address, so the unsupported type is what ends the process. An empty
  // pattern accepts whatever the child prints.
  static int sink;
  const ModeVariable odd = {&sink, "odd", "Odd", "1", 4};
  const ModeOptions odd_options = {0, nullptr, 1, &odd, nullptr};
  ModeDescriptor bad_variable = test_mode();
  bad_variable.options = &odd_options;
  EXPECT_DEATH(init_on_fresh_display(&bad_variable), "");
}

TEST_F(ModeshimContextDeathTest, StateArrayAndSlotChecks) {
  ModeDescriptor m = test_mode();
  ModeContext mi = {};
  mi.mode_table = &m;
  void *one = nullptr, *other = nullptr;
  // The first call records the array; another array is a programming error.
  void *record = modeshim_mi_init(&mi, 16, &one);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(m.state_array, &one);
  // The check runs in a child process, so in the parent m still refers to one, which this test
  // then frees itself.
  EXPECT_DEATH(modeshim_mi_init(&mi, 16, &other), "assertion failed");
  free(one);

  ModeDescriptor idle = test_mode();
  ModeContext not_live = {};
  // No slot is marked live in this descriptor, so freeing slot 0 breaks the adapter's own
  // bookkeeping and must stop the process.
  not_live.mode_table = &idle;
  EXPECT_DEATH(modeshim_free(dpy, None, &not_live), "assertion failed");
}

} // namespace
