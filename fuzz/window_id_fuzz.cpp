// Window ids from outside: the "windowID" resource that "-window-id" sets,
// read the way the host reads it (as text, then as an integer), with the
// mode choice it drives; and the "NOCTURNE_WINDOW" environment text.
#include <X11/Xlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/resources.h"
#include "fuzz/fuzz_support.h"
#include "host/x11/window.h"

namespace {

Display *dpy;

bool c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Characters a window-id text may hold when it is accepted: blanks, the
// digits and letters of a hexadecimal number with its "0x", and a sign.
bool window_id_chars(const std::string &t) {
  for (char c : t)
    if (!(c_space(c) || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
          (c >= 'A' && c <= 'F') || c == 'x' || c == 'X' || c == '+' ||
          c == '-'))
      return false;
  return true;
}

// The host's reading of "windowID" and its choice of mode.
struct HostReading {
  bool present;
  long id;
  HostWindowMode mode;
};

HostReading read_window_id(bool root) {
  HostReading r;
  char *text = get_string_resource(dpy, "windowID", "WindowID");
  r.present = text && *text;
  free(text);
  r.id = r.present ? get_integer_resource(dpy, "windowID", "WindowID") : 0;
  r.mode = host_window_mode(r.present, r.id, root);
  return r;
}

void check_resource(const std::string &value, bool root) {
  const std::string q = fuzz_quote(value);
  fuzz_put_resource(dpy, "windowID", value);
  HostReading r = read_window_id(root);
  FUZZ_CHECK(r.present == !value.empty(), "windowID %s present: %d", q.c_str(),
             r.present);
  HostWindowMode expected = (r.present && r.id != 0) ? HOST_MODE_WINDOW_ID
                            : root                   ? HOST_MODE_ROOT
                                                     : HOST_MODE_NEW_WINDOW;
  FUZZ_CHECK(r.mode == expected, "windowID %s (id %ld, root %d) chose mode %d",
             q.c_str(), r.id, root, r.mode);
}

void check_environment(const std::string &text) {
  Window w = 12345;
  bool ok = host_parse_window_env(text.c_str(), &w);
  const std::string q = fuzz_quote(text);
  if (ok) {
    FUZZ_CHECK(window_id_chars(text), "NOCTURNE_WINDOW %s accepted as 0x%lx",
               q.c_str(), w);
    FUZZ_CHECK(w <= 0xffffffffUL, "NOCTURNE_WINDOW %s read as 0x%lx, wider "
               "than the protocol's 32 bits", q.c_str(), w);
  }
  else
    FUZZ_CHECK(w == 12345, "rejected NOCTURNE_WINDOW %s changed the window",
               q.c_str());
  if (text.empty() || text.find_first_of("0123456789") == std::string::npos)
    FUZZ_CHECK(!ok, "NOCTURNE_WINDOW %s without digits accepted", q.c_str());
}

// An id written as "0x%lx" or "%lu", blanks around it, must come back as
// itself: a resource id (29 bits, as the server hands them out) through
// "-window-id"; any 64-bit value through the environment comes back as
// its low 32 bits, the id the server is asked about.
void check_round_trip(const uint8_t *data, size_t size) {
  uint64_t w = fuzz_word(data, size, 8);
  uint8_t style = size > 8 ? data[8] : 0;
  const char *lead = (style & 1) ? " \t" : "";
  const char *trail = (style & 2) ? " \n" : "";
  char text[96];

  unsigned long xid = static_cast<unsigned long>(w & 0x1fffffff);
  if (style & 4)
    snprintf(text, sizeof text, "%s0x%lx%s", lead, xid, trail);
  else
    snprintf(text, sizeof text, "%s%lu%s", lead, xid, trail);
  fuzz_put_resource(dpy, "windowID", text);
  HostReading r = read_window_id((style & 8) != 0);
  FUZZ_CHECK(static_cast<Window>(r.id) == xid,
             "-window-id \"%s\" read as 0x%lx", text,
             static_cast<unsigned long>(r.id));
  FUZZ_CHECK(r.mode == (xid           ? HOST_MODE_WINDOW_ID
                        : (style & 8) ? HOST_MODE_ROOT
                                      : HOST_MODE_NEW_WINDOW),
             "-window-id \"%s\" chose mode %d", text, r.mode);

  unsigned long any = static_cast<unsigned long>(w);
  if (style & 4)
    snprintf(text, sizeof text, "%s0x%lx%s", lead, any, trail);
  else
    snprintf(text, sizeof text, "%s%lu%s", lead, any, trail);
  Window parsed = 0;
  FUZZ_CHECK(host_parse_window_env(text, &parsed) &&
                 parsed == (any & 0xffffffffUL),
             "NOCTURNE_WINDOW \"%s\" read as 0x%lx", text, parsed);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_keep_report_fd();
  dpy = fuzz_open_toolkit_display();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text = fuzz_text(data, size);
  check_resource(text, size > 0 && (data[size - 1] & 1));
  check_environment(text);
  check_round_trip(data, size);
  return 0;
}
