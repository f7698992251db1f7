// The resource accessors: one lookup over the toolkit's database and four
// conversions that share a policy. Absent resources are silent; malformed
// ones are named on stderr with the offending text, and both give the
// neutral value, so a bad setting never stops the program.
#include "base/resources.h"

#include <X11/Xresource.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>
#include <sys/time.h>

#include "base/host.h"
#include "base/message_text.h"

namespace {

// Room for "progname.name" and "progclass.class".
constexpr int RESOURCE_NAME_SIZE = 1024;
constexpr int BLURB_SIZE = 255;
constexpr int BLURB_NAME_LIMIT = 40;

void trim_trailing_blanks(std::string *text, size_t keep) {
  size_t end = text->size();
  while (end > keep && ((*text)[end - 1] == ' ' || (*text)[end - 1] == '\t'))
    end--;
  text->resize(end);
}

// The text owned by a get_string_resource result, released on scope exit.
struct ResourceText {
  char *text;
  explicit ResourceText(char *t) : text(t) {}
  ~ResourceText() { free(text); }
  ResourceText(const ResourceText &) = delete;
  ResourceText &operator=(const ResourceText &) = delete;
};

// Parses the whole of text as one integer in the given base, blanks after it
// allowed, the way a "%d %c" or "%x %c" scan accepts it. Values that do not
// fit 32 bits are refused rather than wrapped.
bool parse_int32(const char *text, int base, int *out) {
  char *end = nullptr;
  errno = 0;
  long long v = strtoll(text, &end, base);
  if (end == text || errno == ERANGE)
    return false;
  while (*end == ' ' || (*end >= '\t' && *end <= '\r'))
    end++;
  if (*end != '\0')
    return false;
  if (base == 10) {
    if (v < INT32_MIN || v > INT32_MAX)
      return false;
    *out = static_cast<int>(v);
  } else {
    // Hexadecimal is read as an unsigned word: 0xffffffff comes back as -1.
    if (v < -0xffffffffLL || v > 0xffffffffLL)
      return false;
    *out = static_cast<int>(static_cast<uint32_t>(v));
  }
  return true;
}

} // namespace

char *get_string_resource(Display *dpy, const char *name,
                          const char *res_class) {
  XrmDatabase db = host_resource_database(dpy);
  if (!db)
    return nullptr;
  char full_name[RESOURCE_NAME_SIZE];
  char full_class[RESOURCE_NAME_SIZE];
  int n = snprintf(full_name, sizeof full_name, "%s.%s", progname, name);
  int c = snprintf(full_class, sizeof full_class, "%s.%s", progclass,
                   res_class);
  // A cut name would look up some other resource; treat it as absent.
  if (n < 0 || n >= RESOURCE_NAME_SIZE || c < 0 || c >= RESOURCE_NAME_SIZE)
    return nullptr;
  char *type = nullptr;
  XrmValue value;
  if (!XrmGetResource(db, full_name, full_class, &type, &value))
    return nullptr;
  char *copy = static_cast<char *>(malloc(value.size + 1));
  if (!copy)
    return nullptr;
  memcpy(copy, value.addr, value.size);
  copy[value.size] = '\0';
  return copy;
}

int get_boolean_resource(Display *dpy, const char *name,
                         const char *res_class) {
  std::string text;
  {
    ResourceText raw(get_string_resource(dpy, name, res_class));
    if (!raw.text)
      return 0;
    text = raw.text;
  }
  for (char &ch : text)
    if (ch >= 'A' && ch <= 'Z')
      ch = static_cast<char>(ch - 'A' + 'a');
  trim_trailing_blanks(&text, 0);
  if (text == "on" || text == "true" || text == "yes")
    return 1;
  if (text == "off" || text == "false" || text == "no")
    return 0;
  fprintf(stderr, "%s: %s must be boolean, not %s.\n", progname, name,
          host_message_text(text.c_str()).c_str());
  return 0;
}

int get_integer_resource(Display *dpy, const char *name,
                         const char *res_class) {
  ResourceText raw(get_string_resource(dpy, name, res_class));
  if (!raw.text)
    return 0;
  const char *s = raw.text;
  // Blanks, control characters and (as signed bytes) 128 and up.
  while (*s && static_cast<signed char>(*s) < 33)
    s++;
  int value = 0;
  bool ok = (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
                ? parse_int32(s + 2, 16, &value)
                : parse_int32(s, 10, &value);
  if (ok)
    return value;
  fprintf(stderr, "%s: %s must be an integer, not %s.\n", progname, name,
          host_message_text(raw.text).c_str());
  return 0;
}

double get_float_resource(Display *dpy, const char *name,
                          const char *res_class) {
  ResourceText raw(get_string_resource(dpy, name, res_class));
  if (!raw.text)
    return 0.0;
  double value = 0.0;
  char rest;
  if (sscanf(raw.text, " %lf %c", &value, &rest) == 1)
    return value;
  fprintf(stderr, "%s: %s must be a float, not %s.\n", progname, name,
          host_message_text(raw.text).c_str());
  return 0.0;
}

bool host_pixel_fallback_background(const char *res_class) {
  size_t len = strlen(res_class);
  return len >= 10 && strcasecmp(res_class + len - 10, "Background") == 0;
}

std::string host_trimmed_color(const char *raw) {
  std::string text = raw;
  trim_trailing_blanks(&text, 1);
  return text;
}

void host_format_blurb(char *buf, size_t size, const char *name,
                       const struct tm *when) {
  int len = static_cast<int>(strnlen(name, BLURB_NAME_LIMIT));
  snprintf(buf, size, "%.*s: %02d:%02d:%02d", len, name, when->tm_hour,
           when->tm_min, when->tm_sec);
}

const char *blurb() {
  static char buf[BLURB_SIZE];
  timeval tv;
  gettimeofday(&tv, nullptr);
  time_t now = tv.tv_sec;
  struct tm local;
  localtime_r(&now, &local);
  host_format_blurb(buf, sizeof buf, progname, &local);
  return buf;
}
