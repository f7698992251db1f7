// Escaping a user's text for a message: the UTF-8 decoder accepts only the
// shortest form of each scalar value, so an overlong or surrogate sequence
// shows as the bytes it is.
#include "base/message_text.h"

#include <cstddef>

namespace {

// The length of the valid UTF-8 sequence at s (at least one byte there),
// 0 when none starts there.
size_t utf8_length(const unsigned char *s) {
  unsigned char b = s[0];
  if (b < 0x80)
    return 1;
  size_t len;
  unsigned char low = 0x80, high = 0xBF; // the second byte's range
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0)
      low = 0xA0; // overlong below
    if (b == 0xED)
      high = 0x9F; // surrogates above
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0)
      low = 0x90;
    if (b == 0xF4)
      high = 0x8F; // past U+10FFFF above
  } else {
    return 0;
  }
  if (s[1] < low || s[1] > high)
    return 0;
  for (size_t k = 2; k < len; k++)
    if (s[k] < 0x80 || s[k] > 0xBF)
      return 0;
  return len;
}

void append_hex(std::string *out, unsigned char b) {
  constexpr char DIGITS[] = "0123456789abcdef";
  *out += "\\x";
  *out += DIGITS[b >> 4];
  *out += DIGITS[b & 15];
}

} // namespace

std::string host_escaped_text(const char *text) {
  std::string out;
  if (!text)
    return out;
  const auto *s = reinterpret_cast<const unsigned char *>(text);
  while (*s) {
    size_t len = utf8_length(s);
    // U+0080 to U+009F: C1 controls, which some terminals obey as escapes.
    bool c1 = len == 2 && s[0] == 0xC2 && s[1] <= 0x9F;
    if (len == 0 || c1) {
      for (size_t k = 0; k < (c1 ? 2 : 1); k++)
        append_hex(&out, s[k]);
      s += c1 ? 2 : 1;
      continue;
    }
    if (len > 1) {
      out.append(reinterpret_cast<const char *>(s), len);
      s += len;
      continue;
    }
    switch (*s) {
    case '\n':
      out += "\\n";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\\':
      out += "\\\\";
      break;
    default:
      if (*s < 0x20 || *s == 0x7F)
        append_hex(&out, *s);
      else
        out += static_cast<char>(*s);
    }
    s++;
  }
  return out;
}
