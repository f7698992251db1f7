// Shared by the fuzz targets: the input as a C string, a failure report
// that survives -close_fd_mask=2, and the display connections the targets
// that need a server open once.
#pragma once

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "base/host.h"

// Texts from outside (resources, the environment) never hold a NUL, so
// the input stops at the first one.
inline std::string fuzz_text(const uint8_t *data, size_t size) {
  const void *nul = memchr(data, 0, size);
  size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t *>(nul) - data)
                 : size;
  return std::string(reinterpret_cast<const char *>(data), n);
}

// A few bytes of the input as a number, for the round-trip checks.
inline uint64_t fuzz_word(const uint8_t *data, size_t size, size_t bytes) {
  uint64_t v = 0;
  for (size_t i = 0; i < bytes && i < size; i++)
    v |= static_cast<uint64_t>(data[i]) << (8 * i);
  return v;
}

// libFuzzer's -close_fd_mask=2 silences the code under test, but a broken
// property must still be read; the descriptor is duplicated before that.
inline int &fuzz_report_fd() {
  static int fd = -1;
  return fd;
}

inline void fuzz_keep_report_fd() {
  if (fuzz_report_fd() < 0)
    fuzz_report_fd() = dup(2);
}

[[noreturn]] inline void fuzz_fail(const char *format, ...)
    __attribute__((format(printf, 1, 2)));

inline void fuzz_fail(const char *format, ...) {
  char message[2048];
  va_list ap;
  va_start(ap, format);
  vsnprintf(message, sizeof message, format, ap);
  va_end(ap);
  int fd = fuzz_report_fd() >= 0 ? fuzz_report_fd() : 2;
  dprintf(fd, "property broken: %s\n", message);
  abort();
}

#define FUZZ_CHECK(cond, ...)                                                  \
  do {                                                                         \
    if (!(cond))                                                               \
      fuzz_fail(__VA_ARGS__);                                                  \
  } while (0)

// The text quoted for a report, non-printing bytes as \xNN, cut when long.
inline std::string fuzz_quote(const std::string &text) {
  std::string out = "\"";
  for (unsigned char c : text.substr(0, 200)) {
    if (c >= 32 && c < 127 && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char esc[8];
      snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
    }
  }
  if (text.size() > 200)
    out += "...";
  return out + "\"";
}

// The program's globals as start-up leaves them for the engine.
inline void fuzz_set_program_names() {
  progname = "engine";
  progclass = "Engine";
}

// A toolkit display on $DISPLAY, so that XtDatabase holds a real resource
// database; exits when there is no server, since the target is pointless.
inline Display *fuzz_open_toolkit_display() {
  static Display *dpy = nullptr;
  if (dpy)
    return dpy;
  fuzz_set_program_names();
  XtToolkitInitialize();
  XtAppContext app = XtCreateApplicationContext();
  static char name[] = "engine";
  static char *argv[] = {name, nullptr};
  int argc = 1;
  dpy =
      XtOpenDisplay(app, nullptr, "engine", "Engine", nullptr, 0, &argc, argv);
  if (!dpy) {
    fprintf(stderr, "fuzz: cannot open display \"%s\"\n",
            getenv("DISPLAY") ? getenv("DISPLAY") : "");
    exit(1);
  }
  if (!XtDatabase(dpy)) {
    fprintf(stderr, "fuzz: the toolkit display has no resource database\n");
    exit(1);
  }
  return dpy;
}

// Sets progname.name in the toolkit's database of dpy.
inline void fuzz_put_resource(Display *dpy, const char *name,
                              const std::string &value) {
  XrmDatabase db = XtDatabase(dpy);
  std::string specifier = std::string("engine.") + name;
  XrmPutStringResource(&db, specifier.c_str(), value.c_str());
}
