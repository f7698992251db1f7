// The resource accessors against a real toolkit database on a private
// server: conversions, their messages on stderr, and the fallbacks.
#include <gtest/gtest.h>

#include <X11/Intrinsic.h>
#include <X11/Xresource.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/time.h>

#include "base/host.h"
#include "base/resources.h"
#include "tests/support/host_child.h"
#include "tests/support/xvfb.h"

namespace {

// A toolkit display on a private server, opened as "engine" of class
// "Engine"; the resource under test is always engine.probe.
struct ToolkitDisplay {
  // Declared before the connection fields and released after the destructor body has run, so the
  // server is still up while the display is being closed.
  ScopedXvfb xvfb;
  XtAppContext app = nullptr;
  Display *dpy = nullptr;
  // If the server doesn't start, the constructor returns early and both app and dpy stay null.
  // Tests must therefore check dpy before using it.
  explicit ToolkitDisplay(const std::string &screens) : xvfb(screens) {
    if (!xvfb.ok)
      return;
    XtToolkitInitialize();
    app = XtCreateApplicationContext();
    // XtOpenDisplay parses the command line in place and takes argc by address, so it needs a
    // modifiable argument vector and not string literals.
    ChildArgv args({"engine"});
    dpy = XtOpenDisplay(app, xvfb.display(), "engine", "Engine", nullptr, 0,
                        &args.argc, args.argv.data());
  }
  // The display is closed before the application context that holds it is destroyed. Each pointer
  // is tested because an early return in the constructor leaves them null.
  ~ToolkitDisplay() {
    if (dpy)
      XtCloseDisplay(dpy);
    if (app)
      XtDestroyApplicationContext(app);
  }
  // Writes into the display's own database, where the accessors look. The name is bound tightly,
  // as in "engine.probe", and a second put under the same name replaces the first value.
  void put(const char *name, const char *value) const {
    XrmDatabase db = XtDatabase(dpy);
    XrmPutStringResource(&db, (std::string("engine.") + name).c_str(), value);
  }
};

// One server and one resource database serve the whole suite, so a value stored by one test is
// still there in the next. Tests that need a missing resource therefore ask for names that are
// never stored, such as neverSet or absentInt.
class Resources : public ::testing::Test {
protected:
  static void SetUpTestSuite() { x_ = new ToolkitDisplay("1280x1024x24"); }
  static void TearDownTestSuite() {
    delete x_;
    x_ = nullptr;
  }
  void SetUp() override {
    // A failed assertion here makes googletest skip the test body, so no test runs on a null
    // display.
    ASSERT_NE(x_->dpy, nullptr);
    // Set again before each test because some tests change it: one leaves "other" behind, and
    // another leaves a pointer into a local string that is gone once that test ends.
    progname = "engine";
    progclass = "Engine";
    dpy_ = x_->dpy;
  }
  static void put(const char *value) { x_->put("probe", value); }
  static ToolkitDisplay *x_;
  Display *dpy_ = nullptr;
};
ToolkitDisplay *Resources::x_ = nullptr;

TEST_F(Resources, StringIsAHeapCopyOrNull) {
  EXPECT_EQ(get_string_resource(nullptr, "probe", "Probe"), nullptr);
  EXPECT_EQ(get_string_resource(dpy_, "neverSet", "NeverSet"), nullptr);
  put("  some value\t ");
  char *s = get_string_resource(dpy_, "probe", "Probe");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "  some value\t "); // returned exactly as stored
  free(s);

  // Found by class as well, and only under this program's name.
  XrmDatabase db = XtDatabase(dpy_);
  // Each component of a resource name may match by name or by class. The query engine.someName
  // with class Engine.ClassOnly finds this entry through the class on both levels.
  XrmPutStringResource(&db, "Engine.ClassOnly", "by class");
  s = get_string_resource(dpy_, "someName", "ClassOnly");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "by class");
  free(s);
  // The query is now other.probe with class Engine.NoClass. The stored engine.probe matches
  // neither in its first component, so the value put above is out of reach.
  progname = "other";
  EXPECT_EQ(get_string_resource(dpy_, "probe", "NoClass"), nullptr);
}

TEST_F(Resources, NameTooLongToComposeIsAbsent) {
  // A cut name would find the resource of another, shorter name.
  std::string name(1030, 'a');
  XrmDatabase db = XtDatabase(dpy_);
  // The trap for a truncating implementation: 1030 letters plus ".probe", cut to 1023 characters,
  // would be exactly this entry's name. The loose "*" binding lets it match at any level, and
  // "wrong" would come back instead of null.
  XrmPutStringResource(&db, ("*" + std::string(1023, 'a')).c_str(), "wrong");
  progname = name.c_str();
  EXPECT_EQ(get_string_resource(dpy_, "probe", "Probe"), nullptr);
}

// One row serves the boolean, integer and float tables. A double holds every 32-bit integer
// exactly, so INT_MIN and INT_MAX survive the round trip through expected.
struct Case {
  const char *value; // null: the resource is absent
  double expected;
  const char *message;
};

// Words match in any letter case, and trailing blanks and tabs are dropped, but a leading blank is
// not: " on" is refused. The message shows the value trimmed and in lower case, so "NoPe  " is
// reported as "nope". A refused value reads as 0.
TEST_F(Resources, Booleans) {
  const Case cases[] = {
      {"True ", 1, ""},
      {"YES ", 1, ""},
      {"On\t", 1, ""},
      {"true", 1, ""},
      {"off", 0, ""},
      {"false \t", 0, ""},
      {"no", 0, ""},
      {"NO", 0, ""},
      {" on", 0, "engine: probe must be boolean, not  on.\n"},
      {"nope", 0, "engine: probe must be boolean, not nope.\n"},
      {"NoPe  ", 0, "engine: probe must be boolean, not nope.\n"},
      {"1", 0, "engine: probe must be boolean, not 1.\n"},
      {"", 0, "engine: probe must be boolean, not .\n"},
      {" \t ", 0, "engine: probe must be boolean, not .\n"},
  };
  for (const Case &c : cases) {
    put(c.value);
    // Googletest allows one stderr capture at a time, so each one is collected before the next
    // begins. It wraps just the accessor call, which ties the message to this row.
    testing::internal::CaptureStderr();
    int v = get_boolean_resource(dpy_, "probe", "Probe");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message)
        << "[" << c.value << "]";
    EXPECT_EQ(v, c.expected) << "[" << c.value << "]";
  }
  // An absent resource gives 0 without a message, unlike the empty value in the table, which is
  // stored and so gets reported.
  testing::internal::CaptureStderr();
  EXPECT_EQ(get_boolean_resource(dpy_, "absentBool", "AbsentBool"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Hexadecimal is read as a 32-bit pattern, decimal as a signed number. So 0xffffffff gives -1 and
// 0x80000000 gives INT_MIN, while decimal 2147483648 is refused. 0x2a00007 is 2*16^6 + 10*16^5 + 7
// = 44040199.
TEST_F(Resources, Integers) {
  // Some literals are split in two because a hex escape takes every hex digit that follows: "\x7f"
  // and "7" written together would be one oversized escape. Leading control bytes are skipped, but
  // 0x7f is not.
  const Case cases[] = {
      {" 42", 42, ""},
      {"42  \t", 42, ""},
      {"-17", -17, ""},
      {"+5", 5, ""},
      {"0x1F", 31, ""},
      {"0X1f", 31, ""},
      {"0x2a00007", 44040199, ""},
      {"0xffffffff", -1, ""},
      {"0x80000000", INT_MIN, ""},
      {"\t\x01\x1f 7", 7, ""},
      {"\x7f" "7", 0, "engine: probe must be an integer, not \x7f" "7.\n"},
      {"\xa0\xc3" "8", 8, ""}, // bytes of 128 and up are skipped too
      {"2147483647", INT_MAX, ""},
      {"42abc", 0, "engine: probe must be an integer, not 42abc.\n"},
      {"4 2", 0, "engine: probe must be an integer, not 4 2.\n"},
      {"", 0, "engine: probe must be an integer, not .\n"},
      {" 4x", 0, "engine: probe must be an integer, not  4x.\n"},
      {"0x", 0, "engine: probe must be an integer, not 0x.\n"},
      {"0xg", 0, "engine: probe must be an integer, not 0xg.\n"},
      {"1.5", 0, "engine: probe must be an integer, not 1.5.\n"},
      // Too big for an int: refused instead of wrapped.
      {"2147483648", 0, "engine: probe must be an integer, not 2147483648.\n"},
      {"99999999999999999999999",
       0, "engine: probe must be an integer, not 99999999999999999999999.\n"},
      {"0x100000000", 0, "engine: probe must be an integer, not 0x100000000.\n"},
  };
  for (const Case &c : cases) {
    put(c.value);
    testing::internal::CaptureStderr();
    int v = get_integer_resource(dpy_, "probe", "Probe");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message)
        << "[" << c.value << "]";
    // The expected values all lie within the range of int, so the cast is exact, including the one
    // for INT_MIN.
    EXPECT_EQ(v, static_cast<int>(c.expected)) << "[" << c.value << "]";
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(get_integer_resource(dpy_, "absentInt", "AbsentInt"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Blanks on both sides are accepted, but the whole remaining text must be a number: "2.5x" gives
// 0, not 2.5, and a decimal comma is refused.
TEST_F(Resources, Floats) {
  const Case cases[] = {
      {"1e-3", 0.001, ""},
      {" 2.5 ", 2.5, ""},
      {"-0.25", -0.25, ""},
      {"7", 7, ""},
      {"1,5", 0, "engine: probe must be a float, not 1,5.\n"},
      {"", 0, "engine: probe must be a float, not .\n"},
      {"fast", 0, "engine: probe must be a float, not fast.\n"},
      {"2.5x", 0, "engine: probe must be a float, not 2.5x.\n"},
  };
  for (const Case &c : cases) {
    put(c.value);
    testing::internal::CaptureStderr();
    double v = get_float_resource(dpy_, "probe", "Probe");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message)
        << "[" << c.value << "]";
    // Compares to within a few units in the last place, so 0.001 need not be bit for bit the
    // compiler's own constant.
    EXPECT_DOUBLE_EQ(v, c.expected) << "[" << c.value << "]";
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(get_float_resource(dpy_, "absentFloat", "AbsentFloat"), 0.0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Channels use X's 16-bit scale, where 65535 is full intensity.
struct PixelCase {
  const char *value; // null: absent
  const char *res_class;
  unsigned short red, green, blue; // of the pixel returned
  const char *message;
};

// The fallback depends on the class: one that ends in "Background", in any letter case, gives
// black, anything else white. So "XBackground" is black, but "BackgroundX" and "Ground" are white.
// A missing resource takes the same fallback silently. A value of a single blank isn't trimmed
// away, and its message shows the blank.
TEST_F(Resources, Pixels) {
  const PixelCase cases[] = {
      {"red", "Foreground", 65535, 0, 0, ""},
      {"#00ff00  \t", "Background", 0, 65535, 0, ""},
      {"nosuchcolour", "Background", 0, 0, 0,
       "engine: can't parse color nosuchcolour: using black.\n"},
      {"nosuchcolour", "Foreground", 65535, 65535, 65535,
       "engine: can't parse color nosuchcolour: using white.\n"},
      {"nosuch  ", "XBackground", 0, 0, 0,
       "engine: can't parse color nosuch: using black.\n"},
      {"bad", "BACKGROUND", 0, 0, 0, "engine: can't parse color bad: using black.\n"},
      {"bad", "Ground", 65535, 65535, 65535,
       "engine: can't parse color bad: using white.\n"},
      {"bad", "BackgroundX", 65535, 65535, 65535,
       "engine: can't parse color bad: using white.\n"},
      {" ", "Foreground", 65535, 65535, 65535,
       "engine: can't parse color  : using white.\n"},
      {nullptr, "Background", 0, 0, 0, ""},
      {nullptr, "Foreground", 65535, 65535, 65535, ""},
  };
  Colormap cmap = DefaultColormap(dpy_, DefaultScreen(dpy_));
  for (const PixelCase &c : cases) {
    // Earlier rows have already stored engine.probe and put() can't remove it, so the absent rows
    // ask for a name that is never stored.
    const char *name = "probe";
    if (c.value)
      put(c.value);
    else
      name = "absentPixel";
    testing::internal::CaptureStderr();
    uint32_t pixel = get_pixel_resource(dpy_, cmap, name, c.res_class);
    std::string err = testing::internal::GetCapturedStderr();
    std::string label = std::string("[") + (c.value ? c.value : "(absent)") +
                        "] " + c.res_class;
    EXPECT_EQ(err, c.message) << label;
    // A pixel number says nothing about its colour by itself, so the server is asked what the
    // colormap holds at that pixel.
    XColor got = {};
    got.pixel = pixel;
    XQueryColor(dpy_, cmap, &got);
    EXPECT_EQ(got.red, c.red) << label;
    EXPECT_EQ(got.green, c.green) << label;
    EXPECT_EQ(got.blue, c.blue) << label;
  }
}

// At 100000 characters the value outgrows any modest fixed buffer, so a cut anywhere in the lookup
// or the message would show. The three reports share one capture and must appear in call order.
TEST_F(Resources, HugeValuesAreReportedWhole) {
  std::string huge(100000, 'z');
  put(huge.c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(get_boolean_resource(dpy_, "probe", "Probe"), 0);
  EXPECT_EQ(get_integer_resource(dpy_, "probe", "Probe"), 0);
  EXPECT_EQ(get_float_resource(dpy_, "probe", "Probe"), 0.0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "engine: probe must be boolean, not " + huge + ".\n" +
                     "engine: probe must be an integer, not " + huge + ".\n" +
                     "engine: probe must be a float, not " + huge + ".\n");
  char *s = get_string_resource(dpy_, "probe", "Probe");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(strlen(s), huge.size());
  free(s);

  // A colour name longer than any request can carry is just unparseable.
  std::string name(200000, 'q');
  put(name.c_str());
  testing::internal::CaptureStderr();
  get_pixel_resource(dpy_, DefaultColormap(dpy_, DefaultScreen(dpy_)),
                     "probe", "Foreground");
  // X errors arrive asynchronously. The round trip makes any error caused by the lookup surface
  // before the capture is read, not in a later test.
  XSync(dpy_, False);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "engine: can't parse color " + name + ": using white.\n");
}

// A PseudoColor server whose colormap has no free cell left: neither the
// colour asked for nor the fallback can be allocated.
TEST(ResourcesPseudoColor, FullColormapFallsBackToPixelZero) {
  ToolkitDisplay x("1024x768x8");
  ASSERT_NE(x.dpy, nullptr);
  progname = "engine";
  progclass = "Engine";
  Visual *visual = DefaultVisual(x.dpy, DefaultScreen(x.dpy));
  ASSERT_EQ(visual->c_class, PseudoColor);
  // A private map with AllocNone starts with every cell free. The default map already holds black
  // and white as shared cells, which would let the fallback succeed.
  Colormap cmap = XCreateColormap(x.dpy, DefaultRootWindow(x.dpy), visual,
                                  AllocNone);
  unsigned long pixels[256];
  // These cells are writable and belong to this client, so a read-only request can't share them.
  // Taking all map_entries of them leaves no way to get red, white or black.
  ASSERT_TRUE(XAllocColorCells(x.dpy, cmap, False, nullptr, 0, pixels,
                               visual->map_entries));
  x.put("probe", "red");
  testing::internal::CaptureStderr();
  EXPECT_EQ(get_pixel_resource(x.dpy, cmap, "probe", "Foreground"), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "engine: couldn't allocate color red: using white.\n"
            "engine: couldn't allocate white either!\n");
  // With no resource to convert, the lookup goes straight to the black fallback, so just the
  // second kind of message appears.
  testing::internal::CaptureStderr();
  EXPECT_EQ(get_pixel_resource(x.dpy, cmap, "absent", "Background"), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "engine: couldn't allocate black either!\n");

  // With a free cell again the colour itself is allocated, silently.
  XFreeColors(x.dpy, cmap, pixels, 1, 0);
  testing::internal::CaptureStderr();
  uint32_t pixel = get_pixel_resource(x.dpy, cmap, "probe", "Foreground");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  XColor got = {};
  got.pixel = pixel;
  XQueryColor(x.dpy, cmap, &got);
  EXPECT_EQ(got.red, 65535);
  EXPECT_EQ(got.green, 0);
  XFreeColormap(x.dpy, cmap);
}

// The time is passed in, so the exact text can be checked. The long case comes to 50 characters:
// 40 of the name, then ": " and eight for the time. In the eight-byte buffer "engine:" takes seven
// and the terminator the last.
TEST(Blurb, NameCutToFortyAndTimeInTwoDigits) {
  struct tm when = {};
  when.tm_hour = 9;
  when.tm_min = 5;
  when.tm_sec = 3;
  char buf[255];
  host_format_blurb(buf, sizeof buf, "engine", &when);
  EXPECT_STREQ(buf, "engine: 09:05:03");
  std::string sixty(60, 'n');
  when.tm_hour = 23;
  when.tm_min = 59;
  when.tm_sec = 58;
  host_format_blurb(buf, sizeof buf, sixty.c_str(), &when);
  EXPECT_EQ(std::string(buf), std::string(40, 'n') + ": 23:59:58");
  // A small buffer is filled and terminated, never overrun.
  char small[8];
  host_format_blurb(small, sizeof small, "engine", &when);
  EXPECT_STREQ(small, "engine:");
}

// The bracket reads the clock blurb() reads: time() takes the kernel's
// coarse clock, which can still show the previous second when
// gettimeofday has passed into the next one.
time_t wall_seconds() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return tv.tv_sec;
}

// The clock is read on both sides of the call, and the text must equal one second in that closed
// range. If the second changes in between, for example from 07 to 08, either one is accepted.
TEST(Blurb, LiveTextIsTheLocalTimeNow) {
  progname = "engine";
  time_t before = wall_seconds();
  std::string text = blurb();
  time_t after = wall_seconds();
  bool matched = false;
  for (time_t t = before; t <= after; t++) {
    struct tm local;
    localtime_r(&t, &local);
    char expected[64];
    strftime(expected, sizeof expected, "engine: %H:%M:%S", &local);
    // Accumulated with |= so that a match on an earlier second isn't lost when a later one is
    // tried.
    matched |= text == expected;
  }
  EXPECT_TRUE(matched) << text;
  // One static buffer, overwritten by each call.
  EXPECT_EQ(blurb(), blurb());
}

} // namespace
