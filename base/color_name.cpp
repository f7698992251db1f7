// Colour texts read without a server: the numeric forms by their rules,
// names from the X colour database file that the X server reads too.
#include "base/resources.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

namespace {

// Turns a colour text into three 16-bit channels without a server. host_parse_color picks the
// reader by how the text starts: both numeric forms go through read_hex but scale its result
// differently, and other texts are matched against the colour file by lookup_name. A numeric form
// that fails at a later channel may already have written the earlier outputs, so they count only
// when the result is true.
constexpr const char *RGB_TXT_PATHS[] = {"/usr/share/X11/rgb.txt",
                                         "/etc/X11/rgb.txt"};

int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The value of n (1 to 4) hex digits, or -1.
long read_hex(const char *s, int n) {
  if (n < 1 || n > 4)
    return -1;
  long v = 0;
  for (int k = 0; k < n; k++) {
    // The terminator and '/' are not hex digits, so a short text stops here before anything beyond
    // it is read.
    int d = hex_value(s[k]);
    if (d < 0)
      return -1;
    v = v << 4 | d;
  }
  return v;
}

// "#" colours: the digits are the high bits of the channel.
bool read_hash_channel(const char *s, int n, unsigned short *out) {
  // Shifting leaves the low bits zero: "f" gives 0xf000, not 0xffff.
  long v = read_hex(s, n);
  if (v < 0)
    return false;
  *out = static_cast<unsigned short>(v << (16 - 4 * n));
  return true;
}

// "rgb:" colours: the digits are scaled to the full range.
bool read_rgb_channel(const char *s, int n, unsigned short *out) {
  long v = read_hex(s, n);
  if (v < 0)
    return false;
  // Adding max / 2 rounds to nearest. For "8", max is 15 and (524280 + 7) / 15 gives 34952, or
  // 0x8888; "f" reaches 65535.
  long max = (1L << (4 * n)) - 1;
  *out = static_cast<unsigned short>((v * 65535 + max / 2) / max);
  return true;
}

std::string name_key(const char *text) {
  std::string key;
  for (const char *p = text; *p; p++)
    if (*p != ' ' && *p != '\t')
      key += static_cast<char>(tolower(static_cast<unsigned char>(*p)));
  return key;
}

bool lookup_name(const char *text, unsigned short *r, unsigned short *g,
                 unsigned short *b) {
  std::string want = name_key(text);
  if (want.empty())
    return false;
  for (const char *path : RGB_TXT_PATHS) {
    FILE *f = fopen(path, "r");
    if (!f)
      continue;
    char line[256];
    bool found = false;
    while (!found && fgets(line, sizeof line, f)) {
      // %n is not counted in sscanf's result, so three numbers still compare equal to 3; used then
      // holds the offset where the name starts.
      int red, green, blue, used = 0;
      if (line[0] == '!' ||
          sscanf(line, " %d %d %d %n", &red, &green, &blue, &used) != 3)
        continue;
      char *name = line + used;
      name[strcspn(name, "\r\n")] = '\0';
      // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535.
      if (name_key(name) == want) {
        *r = static_cast<unsigned short>(red * 257);
        *g = static_cast<unsigned short>(green * 257);
        *b = static_cast<unsigned short>(blue * 257);
        found = true;
      }
    }
    fclose(f);
    // The first file that opens decides; the next path is tried only when this one cannot be
    // opened.
    return found;
  }
  return false;
}

} // namespace

bool host_parse_color(const char *text, unsigned short *red,
                      unsigned short *green, unsigned short *blue) {
  if (text[0] == '#') {
    size_t n = strlen(text + 1);
    if (n == 0 || n % 3 != 0 || n > 12)
      return false;
    int per = static_cast<int>(n / 3);
    return read_hash_channel(text + 1, per, red) &&
           read_hash_channel(text + 1 + per, per, green) &&
           read_hash_channel(text + 1 + 2 * per, per, blue);
  }
  if (strncasecmp(text, "rgb:", 4) == 0) {
    const char *p = text + 4;
    unsigned short *channels[3] = {red, green, blue};
    for (int k = 0; k < 3; k++) {
      size_t n = strcspn(p, "/");
      if (!read_rgb_channel(p, static_cast<int>(n), channels[k]))
        return false;
      p += n;
      if (k < 2) {
        if (*p != '/')
          return false;
        // Steps over the slash between channels; after the third, only the end of the text is
        // accepted.
        p++;
      } else if (*p) {
        return false;
      }
    }
    return true;
  }
  return lookup_name(text, red, green, blue);
}
