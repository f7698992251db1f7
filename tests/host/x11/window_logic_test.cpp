// The output-window decisions that need no display: the mode choice and
// the texts that name windows and visuals.
#include <gtest/gtest.h>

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

// The whole text has to be one number. 44040199 is 0x2a00007 in decimal, so both notations are
// checked on the same id.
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
      {"12abc", false, 0},     // two conversions
      {"0x400001 z", false, 0},
      {"0x", false, 0},        // "0" and then "x"
      {"0X400001", false, 0},  // only a lower-case prefix is hexadecimal
      {"abc", false, 0},
      {"", false, 0},
      {"   ", false, 0},
  };
  for (const Case &c : cases) {
    // A value that no case parses to, so any write on failure shows up, even a write of 0.
    Window w = 12345;
    EXPECT_EQ(host_parse_window_env(c.text, &w), c.ok) << '"' << c.text << '"';
    if (c.ok)
      EXPECT_EQ(w, c.window) << c.text;
    else
      EXPECT_EQ(w, 12345u) << "untouched on failure: " << c.text;
  }
  // A null text, as getenv gives for an unset variable, fails like an empty one and leaves the
  // result alone.
  Window w = 7;
  EXPECT_FALSE(host_parse_window_env(nullptr, &w));
  EXPECT_EQ(w, 7u);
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
