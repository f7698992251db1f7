// Resource values of every type through the accessors' own parsing. Each
// input is stored as one value in the toolkit's database and read back by
// all five accessors; a second value built from the input's first bytes in
// canonical form checks that well-formed texts read back exactly.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/resources.h"
#include "fuzz/fuzz_support.h"

namespace {

Display *dpy;
Colormap cmap;
// The screen packs 8-bit red, green and blue as 0xRRGGBB, so that a colour
// given in hexadecimal has a pixel known in advance.
bool rgb888;
uint32_t white_pixel, black_pixel;

bool c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string lower_ascii(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string strip_trailing_blanks(std::string s, size_t keep) {
  while (s.size() > keep && (s.back() == ' ' || s.back() == '\t'))
    s.pop_back();
  return s;
}

// What the boolean accessor must answer: -1 for "not a boolean".
int expected_boolean(const std::string &value) {
  std::string t = strip_trailing_blanks(lower_ascii(value), 0);
  if (t == "on" || t == "true" || t == "yes")
    return 1;
  if (t == "off" || t == "false" || t == "no")
    return 0;
  return -1;
}

// Leading blanks and control bytes (and, as signed bytes, 128 and up).
size_t skip_leading(const std::string &t) {
  size_t i = 0;
  while (i < t.size() && static_cast<signed char>(t[i]) < 33)
    i++;
  return i;
}

bool only_spaces_from(const std::string &t, size_t i) {
  for (; i < t.size(); i++)
    if (!c_space(t[i]))
      return false;
  return true;
}

// One decimal number, optionally signed, blanks around it: its value. The
// integer accessor skips any leading control byte, the float one only
// white space.
bool plain_decimal(const std::string &t, bool control_lead, long long *value) {
  size_t i = 0;
  if (control_lead)
    i = skip_leading(t);
  else
    while (i < t.size() && c_space(t[i]))
      i++;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-'))
    negative = t[i++] == '-';
  size_t digits = 0;
  long long v = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; i++, digits++)
    if (digits < 18)
      v = v * 10 + (t[i] - '0');
  if (digits == 0 || digits >= 18 || !only_spaces_from(t, i))
    return false;
  *value = negative ? -v : v;
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// "0x" and hex digits, blanks around it, value within 32 bits.
bool plain_hex(const std::string &t, uint32_t *value) {
  size_t i = skip_leading(t);
  if (i + 2 > t.size() || t[i] != '0' || (t[i + 1] != 'x' && t[i + 1] != 'X'))
    return false;
  i += 2;
  size_t digits = 0;
  uint64_t v = 0;
  for (; i < t.size() && hex_digit(t[i]) >= 0; i++, digits++) {
    v = v * 16 + static_cast<uint64_t>(hex_digit(t[i]));
    if (v > 0xffffffffULL)
      return false;
  }
  if (digits == 0 || !only_spaces_from(t, i))
    return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// "#RRGGBB" exactly: its 24-bit value.
bool plain_rgb(const std::string &t, uint32_t *value) {
  if (t.size() != 7 || t[0] != '#')
    return false;
  uint32_t v = 0;
  for (size_t i = 1; i < 7; i++) {
    if (hex_digit(t[i]) < 0)
      return false;
    v = v * 16 + static_cast<uint32_t>(hex_digit(t[i]));
  }
  *value = v;
  return true;
}

bool same_double(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || memcmp(&a, &b, sizeof a) == 0;
}

// Texts whose float reading strtod gives alike (no hex floats, nan or inf
// spellings, which scanf and strtod need not agree on at the edges).
bool plain_float_chars(const std::string &t) {
  for (char c : t)
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' ||
          c == '+' || c == '-' || c_space(c)))
      return false;
  return true;
}

void check_value(const std::string &value) {
  fuzz_put_resource(dpy, "fuzzValue", value);
  const std::string q = fuzz_quote(value);

  char *text = get_string_resource(dpy, "fuzzValue", "FuzzValue");
  FUZZ_CHECK(text && value == text, "string %s read back as %s", q.c_str(),
             text ? fuzz_quote(text).c_str() : "null");
  free(text);

  int b = get_boolean_resource(dpy, "fuzzValue", "FuzzValue");
  FUZZ_CHECK(b == 0 || b == 1, "boolean %s gave %d", q.c_str(), b);
  int eb = expected_boolean(value);
  FUZZ_CHECK(b == (eb == 1), "boolean %s gave %d, expected %d", q.c_str(), b,
             eb == 1);

  int n = get_integer_resource(dpy, "fuzzValue", "FuzzValue");
  long long dec = 0;
  uint32_t hex = 0;
  if (plain_decimal(value, true, &dec) && dec >= INT32_MIN && dec <= INT32_MAX)
    FUZZ_CHECK(n == dec, "integer %s gave %d, expected %lld", q.c_str(), n,
               dec);
  if (plain_hex(value, &hex))
    FUZZ_CHECK(static_cast<uint32_t>(n) == hex,
               "integer %s gave 0x%x, expected 0x%x", q.c_str(),
               static_cast<unsigned>(n), hex);

  double f = get_float_resource(dpy, "fuzzValue", "FuzzValue");
  if (plain_decimal(value, false, &dec) && dec > -(1LL << 53) &&
      dec < (1LL << 53))
    FUZZ_CHECK(f == static_cast<double>(dec), "float %s gave %.17g", q.c_str(),
               f);
  if (f != 0.0 && plain_float_chars(value)) {
    double expected = strtod(value.c_str(), nullptr);
    FUZZ_CHECK(same_double(f, expected), "float %s gave %.17g, strtod %.17g",
               q.c_str(), f, expected);
  }

  uint32_t fg = get_pixel_resource(dpy, cmap, "fuzzValue", "Foreground");
  uint32_t bg = get_pixel_resource(dpy, cmap, "fuzzValue", "XBackground");
  // A colour that parses allocates alike for both classes (read-only, on a
  // true-colour screen); one that does not takes each class's fallback.
  FUZZ_CHECK(fg == bg || (fg == white_pixel && bg == black_pixel),
             "colour %s gave 0x%x as foreground, 0x%x as background", q.c_str(),
             fg, bg);
  std::string trimmed = strip_trailing_blanks(value, 1);
  uint32_t rgb = 0;
  if (rgb888 && plain_rgb(trimmed, &rgb))
    FUZZ_CHECK(fg == rgb, "colour %s gave pixel 0x%x", q.c_str(), fg);
  if (rgb888)
    FUZZ_CHECK(fg <= 0xffffff && bg <= 0xffffff,
               "colour %s gave a pixel beyond 24 bits", q.c_str());
}

// Well-formed texts made from the input's first bytes, with blanks and
// capitals drawn from it too, must read back exactly.
void check_canonical(const uint8_t *data, size_t size) {
  uint64_t w = fuzz_word(data, size, 8);
  uint8_t style = size > 8 ? data[8] : 0;
  const char *lead = (style & 1) ? " \t" : "";
  const char *trail = (style & 2) ? " \t " : "";
  char text[128];

  int32_t i = static_cast<int32_t>(static_cast<uint32_t>(w));
  snprintf(text, sizeof text, "%s%d%s", lead, i, trail);
  fuzz_put_resource(dpy, "fuzzValue", text);
  int n = get_integer_resource(dpy, "fuzzValue", "FuzzValue");
  FUZZ_CHECK(n == i, "integer \"%s\" gave %d", text, n);

  uint32_t u = static_cast<uint32_t>(w >> 32);
  snprintf(text, sizeof text, "%s0%c%x%s", lead, (style & 4) ? 'X' : 'x', u,
           trail);
  fuzz_put_resource(dpy, "fuzzValue", text);
  n = get_integer_resource(dpy, "fuzzValue", "FuzzValue");
  FUZZ_CHECK(static_cast<uint32_t>(n) == u, "integer \"%s\" gave 0x%x", text,
             static_cast<unsigned>(n));

  double d;
  memcpy(&d, &w, sizeof d);
  if (std::isfinite(d)) {
    snprintf(text, sizeof text, "%s%.17g%s", lead, d, trail);
    fuzz_put_resource(dpy, "fuzzValue", text);
    double f = get_float_resource(dpy, "fuzzValue", "FuzzValue");
    FUZZ_CHECK(same_double(f, d), "float \"%s\" gave %.17g", text, f);
  }

  static constexpr const char *words[6] = {"on",  "true",  "yes",
                                           "off", "false", "no"};
  int which = (style >> 3) % 6;
  std::string word = words[which];
  for (size_t k = 0; k < word.size(); k++)
    if ((w >> k) & 1)
      word[k] = static_cast<char>(word[k] - 'a' + 'A');
  word += trail;
  fuzz_put_resource(dpy, "fuzzValue", word);
  int b = get_boolean_resource(dpy, "fuzzValue", "FuzzValue");
  FUZZ_CHECK(b == (which < 3), "boolean %s gave %d", fuzz_quote(word).c_str(),
             b);

  if (rgb888) {
    uint32_t rgb = static_cast<uint32_t>(w) & 0xffffff;
    if (style & 0x40)
      snprintf(text, sizeof text, "#%06x%s", rgb, trail);
    else
      snprintf(text, sizeof text, "rgb:%02x/%02x/%02x%s", rgb >> 16,
               (rgb >> 8) & 0xff, rgb & 0xff, trail);
    fuzz_put_resource(dpy, "fuzzValue", text);
    uint32_t p = get_pixel_resource(dpy, cmap, "fuzzValue", "Background");
    FUZZ_CHECK(p == rgb, "colour \"%s\" gave pixel 0x%x", text, p);
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_keep_report_fd();
  dpy = fuzz_open_toolkit_display();
  int screen = DefaultScreen(dpy);
  cmap = DefaultColormap(dpy, screen);
  Visual *v = DefaultVisual(dpy, screen);
  rgb888 = v->c_class == TrueColor && v->red_mask == 0xff0000 &&
           v->green_mask == 0xff00 && v->blue_mask == 0xff;
  XColor c = {};
  c.red = c.green = c.blue = 65535;
  c.flags = DoRed | DoGreen | DoBlue;
  XAllocColor(dpy, cmap, &c);
  white_pixel = static_cast<uint32_t>(c.pixel);
  c.red = c.green = c.blue = 0;
  XAllocColor(dpy, cmap, &c);
  black_pixel = static_cast<uint32_t>(c.pixel);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  check_value(fuzz_text(data, size));
  check_canonical(data, size);
  return 0;
}
