// A user's text in a message: escaped for engine-wayland, as given for
// engine (this program links the X build of the ground).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/message_text.h"

TEST(MessageText, ControlCharactersAndBadBytesAreEscaped) {
  struct Case {
    const char *text, *shown;
  };
  const Case cases[] = {
      {"top", "top"},
      {"", ""},
      {"top\nx", "top\\nx"},
      {"a\tb\rc", "a\\tb\\rc"},
      {"back\\slash", "back\\\\slash"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"\x01\x07\x08\x0b\x0c\x1f", "\\x01\\x07\\x08\\x0b\\x0c\\x1f"},
      {"del\x7f", "del\\x7f"},
      {" ~!\"'", " ~!\"'"},
      // Valid UTF-8 stays, from two bytes to four.
      {"K\xc3\xb6ln", "K\xc3\xb6ln"},
      {"\xe2\x82\xac \xf0\x9f\x9a\x97", "\xe2\x82\xac \xf0\x9f\x9a\x97"},
      {"\xc2\xa0\xef\xbf\xbd\xf4\x8f\xbf\xbf", "\xc2\xa0\xef\xbf\xbd\xf4\x8f\xbf\xbf"},
      // C1 controls (U+0085, U+009B: CSI) are controls too.
      {"a\xc2\x85z\xc2\x9b" "2J", "a\\xc2\\x85z\\xc2\\x9b2J"},
      // Bytes outside valid UTF-8, each on its own; what follows is read
      // afresh.
      {"\x9b" "2J", "\\x9b2J"},
      {"\xff\xfe", "\\xff\\xfe"},
      {"\xc3", "\\xc3"},
      {"\xc3(", "\\xc3("},
      {"\xe2\x82", "\\xe2\\x82"},
      {"\xe2\x82(\xc3\xb6", "\\xe2\\x82(\xc3\xb6"},
      {"\xc0\xaf", "\\xc0\\xaf"},              // overlong "/"
      {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},     // overlong "/"
      {"\xf0\x80\x80\xaf", "\\xf0\\x80\\x80\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},     // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"}, // past U+10FFFF
      {"\xf8\x88\x80\x80\x80", "\\xf8\\x88\\x80\\x80\\x80"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(host_escaped_text(c.text), c.shown) << c.shown;
  EXPECT_EQ(host_escaped_text(nullptr), "");
}

// Whatever a byte is, alone or before a letter, and whatever C1 control,
// what is shown is printable ASCII, which no terminal takes for a command.
TEST(MessageText, NoControlReachesTheTerminal) {
  std::vector<std::string> texts;
  for (int b = 1; b < 256; b++)
    for (const char *after : {"", "A"})
      texts.push_back(std::string(1, static_cast<char>(b)) + after);
  for (int c1 = 0x80; c1 < 0xA0; c1++)
    texts.push_back(std::string{'\xc2', static_cast<char>(c1)});
  for (const std::string &text : texts) {
    std::string shown = host_escaped_text(text.c_str());
    for (unsigned char ch : shown)
      ASSERT_TRUE(ch >= 0x20 && ch < 0x7f)
          << "byte " << int(static_cast<unsigned char>(text[0])) << " gave "
          << shown;
  }
}

TEST(MessageText, EngineShowsTheTextAsGiven) {
  EXPECT_EQ(host_message_text("top\nx\x1b[2J\\"), "top\nx\x1b[2J\\");
}
