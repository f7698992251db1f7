// GL error codes: their names as the checks print them, draining, and the
// check that ends the program at the first GL error.
#include "gl/gl_setup.h"

#include "base/host.h"

#include <GL/gl.h>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

struct GlErrorName {
  unsigned code;
  const char *text;
};

constexpr std::array<GlErrorName, 9> GL_ERROR_NAMES = {{
    {0x0500, "invalid enum"},
    {0x0501, "invalid value"},
    {0x0502, "invalid operation"},
    {0x0503, "stack overflow"},
    {0x0504, "stack underflow"},
    {0x0505, "out of memory"},
    {0x0506, "invalid framebuffer operation"},
    {0x8031, "table too large"},
    {0x8065, "texture too large"},
}};

// GL keeps one flag per error code; more reads than that mean a lost
// context reporting the same error for ever.
constexpr int GL_ERROR_DRAIN_LIMIT = 64;

// Room for "unknown error" and any int.
constexpr int GL_ERROR_TEXT_SIZE = 100;

} // namespace

void clear_gl_error() {
  for (int i = 0; i < GL_ERROR_DRAIN_LIMIT && glGetError() != GL_NO_ERROR; i++)
    ;
}

const char *gl_error_text(unsigned code, char *buf, int size) {
  for (const GlErrorName &e : GL_ERROR_NAMES)
    if (e.code == code)
      return e.text;
  snprintf(buf, size, "unknown error %d", static_cast<int>(code));
  return buf;
}

void check_gl_error(const char *label) {
  GLenum code = glGetError();
  if (code == GL_NO_ERROR)
    return;
  char buf[GL_ERROR_TEXT_SIZE];
  fprintf(stderr, "%s: %s error: %s\n", progname, label,
          gl_error_text(code, buf, sizeof buf));
  exit(1);
}
