// The output-window decisions that need no display: the mode choice and
// the texts that name windows and visuals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/x11/window.h"

// The order is a nonzero id whose text is present, then root, then a new window. Both halves of
// the id test matter: 0x2a00007 without the present flag is ignored, and so is a present 0.
TEST(HostWindowMode, WindowIdThenRootThenOwnWindow) {
  struct Case {
    bool present;
    long id;
    bool root;
    HostWindowMode mode;
  } cases[] = {
      {true, 0x2a00007, false, HOST_MODE_WINDOW_ID},
      {true, 0x2a00007, true, HOST_MODE_WINDOW_ID}, // the id wins over -root
      {true, 0, true, HOST_MODE_ROOT},              // reads as 0: falls through
      {true, 0, false, HOST_MODE_NEW_WINDOW},
      {false, 0x2a00007, false, HOST_MODE_NEW_WINDOW}, // empty text: no id
      {false, 0, true, HOST_MODE_ROOT},
      {false, 0, false, HOST_MODE_NEW_WINDOW},
  };
  for (const Case &c : cases)
    EXPECT_EQ(host_window_mode(c.present, c.id, c.root), c.mode)
        << c.present << " " << c.id << " " << c.root;
}

TEST(HostParseWindowEnv, HexOrDecimalWithNothingButBlanksAround) {
  struct Case {
    const char *text;
    bool ok;
    Window window;
  } cases[] = {
      {"0x400001", true, 0x400001},
      {"  0x400001  ", true, 0x400001},
      {"\t0x2A00007\n", true, 0x2a00007},
      {"44040199", true, 44040199},
      {" 44040199 ", true, 44040199},
      {"0", true, 0},
      // The id the server is asked about: the low 32 bits.
      {"4294967295", true, 0xffffffff},
      {"-1", true, 0xffffffff},
      {"18446744073709551615", true, 0xffffffff},
      {"0x80000000", true, 0x80000000},
      {"0x100000001", true, 0x1},
      {"12abc", false, 0},     // two conversions
      {"0x400001 z", false, 0},
      {"0x", false, 0},        // "0" and then "x"
      {"0X400001", false, 0},  // only a lower-case prefix is hexadecimal
      {"abc", false, 0},
      {"", false, 0},
      {"   ", false, 0},
  };
  for (const Case &c : cases) {
    Window w = 12345;
    EXPECT_EQ(host_parse_window_env(c.text, &w), c.ok) << '"' << c.text << '"';
    if (c.ok)
      EXPECT_EQ(w, c.window) << c.text;
    else
      EXPECT_EQ(w, 12345u) << "untouched on failure: " << c.text;
  }
  Window w = 7;
  EXPECT_FALSE(host_parse_window_env(nullptr, &w));
  EXPECT_EQ(w, 7u);
}

// "-window-id" reads as a signed 32-bit integer (0xffffffff is -1) and
// __SWM_VROOT comes back from Xlib sign-extended: what is drawn on, and
// named in messages, is the 32-bit id.
TEST(HostWireWindow, TheLow32BitsAsTheServerSeesThem) {
  struct Case {
    unsigned long id;
    Window wire;
  } cases[] = {
      {0x2a00007, 0x2a00007},
      {0, 0},
      {static_cast<unsigned long>(-1L), 0xffffffff},
      {static_cast<unsigned long>(static_cast<long>(INT32_MIN)), 0x80000000},
      {0x7fffffff, 0x7fffffff},
      {0x1ffffffffUL, 0xffffffff},
      {0x100000000UL, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(host_wire_window(c.id), c.wire) << std::hex << c.id;
}

// Only A to Z may change: the last two bytes are a UTF-8 capital letter and must come through as
// they are. Neutral names match as whole words, so "bestx" and the empty text are not neutral.
TEST(HostVisualRequest, LowerCasedAndNeutralNames) {
  char text[] = "TrueColor DEFAULT Best 0x21 \xc3\x89";
  host_lower_ascii(text);
  EXPECT_STREQ(text, "truecolor default best 0x21 \xc3\x89");
  struct Case {
    std::string request;
    bool neutral;
  } cases[] = {{"DEFAULT", true}, {"Best", true},   {"default", true},
               {"truecolor", false}, {"gl", false}, {"0x21", false},
               {"bestx", false}, {"", false}};
  for (const Case &c : cases) {
    // Lowering works in place, so it gets a copy of the constant case. The neutral test is given
    // the lowered text, so these rows do not show how it treats capitals itself.
    std::string s = c.request;
    host_lower_ascii(s.data());
    EXPECT_EQ(host_visual_request_neutral(s.c_str()), c.neutral) << c.request;
  }
}

// The pair window: right of the main window, else below, else left, else
// above, else the least overlap of the four moved onto the screen.
// Positions are outer corners; sizes are inside sizes with the border on
// each side.
TEST(HostPairPosition, RightBelowLeftAboveElseLeastOverlap) {
  struct Case {
    const char *what;
    int sw, sh;
    HostWindowBox main;
    HostPoint pair;
  } cases[] = {
      {"default size, wide screen", 2600, 1024, {0, 0, 1280, 720, 1}, {1282, 0}},
      {"given place, room to the right", 1280, 1024, {50, 60, 400, 300, 1},
       {452, 60}},
      {"exactly fits to the right", 804, 300, {0, 0, 400, 300, 1}, {402, 0}},
      {"one pixel short on the right: below", 803, 604, {0, 0, 400, 300, 1},
       {0, 302}},
      {"no border", 800, 300, {0, 0, 400, 300, 0}, {400, 0}},
      {"default size, tall screen: below", 1280, 1444, {0, 0, 1280, 720, 1},
       {0, 722}},
      // Neither fits: right moved back to x 0 covers all of the main
      // window, below moved up to y 302 covers 420 of its 722 rows.
      {"default size, 1280x1024", 1280, 1024, {0, 0, 1280, 720, 1}, {0, 302}},
      // Right moved left by 4 pixels covers a strip 4 wide; below would
      // cover 420 rows.
      {"default size, 2560x1024", 2560, 1024, {0, 0, 1280, 720, 1}, {1278, 0}},
      {"larger than the screen", 640, 480, {0, 0, 1280, 720, 1}, {0, 0}},
      {"equal overlaps: right", 600, 600, {0, 0, 400, 400, 0}, {200, 0}},
      {"main partly off the screen", 1000, 1000, {-100, -50, 400, 300, 0},
       {300, 0}},
      // -geometry 400x300-0-0: neither right nor below is on the screen.
      {"main at the bottom right: left", 1280, 1024, {878, 722, 400, 300, 1},
       {476, 722}},
      {"exactly fits to the left", 804, 1024, {402, 722, 400, 300, 1},
       {0, 722}},
      {"one pixel short on the left: above", 803, 1024,
       {401, 722, 400, 300, 1}, {401, 420}},
      {"main at the right edge, room below too: below", 1280, 1024,
       {878, 0, 400, 300, 1}, {878, 302}},
      {"main at the bottom left: right", 1280, 1024, {0, 722, 400, 300, 1},
       {402, 722}},
      {"wide main at the bottom right: above", 1000, 1024,
       {398, 722, 600, 300, 1}, {398, 420}},
      {"exactly fits above", 1000, 604, {398, 302, 600, 300, 1}, {398, 0}},
      // None fits. Right and below, moved back onto the screen, land on
      // the main window; left covers a strip 100 wide of it, above all but
      // 100 rows.
      {"nothing fits: least overlap on the left", 1100, 700,
       {500, 100, 600, 600, 0}, {0, 100}},
      // Right, below and left all land on the main window; above covers
      // its top 100 rows.
      {"nothing fits: least overlap above", 700, 1300, {0, 600, 700, 700, 0},
       {0, 0}},
      {"huge coordinates do not overflow", 1280, 1024,
       {2147483000, 2147483000, 400, 300, 1}, {878, 722}},
  };
  for (const Case &c : cases) {
    HostPoint p = host_pair_position(c.sw, c.sh, c.main);
    EXPECT_EQ(p.x, c.pair.x) << c.what;
    EXPECT_EQ(p.y, c.pair.y) << c.what;
  }
}
