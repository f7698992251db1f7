// GL start-up of a mode context, and the check that ends the program at
// the first GL error.
#include "gl/gl_setup.h"

#include "gl/egl.h"
#include "host/base/host.h"
#include "host/modeshim/modeshim.h"
#include "host/base/resources.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>

namespace {

// Room for "unknown error" and any int.
constexpr int GL_ERROR_TEXT_SIZE = 100;

// The "background" colour; black when absent or unparsable.
XColor background_color(ModeContext *mi) {
  XColor color = {};
  char *value = get_string_resource(mi->display, "background", "Background");
  if (value &&
      !XParseColor(mi->display, mi->window_attributes.colormap, value, &color)) {
    fprintf(stderr, "%s: can't parse color %s; using black.\n", progname,
            value);
    color = XColor{};
  }
  free(value);
  return color;
}

} // namespace

void **init_GL(ModeContext *mi) {
  if (mi->gl_context) {
    glXMakeCurrent(mi->display, mi->window,
                   static_cast<EglWindowContext *>(mi->gl_context));
    return &mi->gl_context;
  }
  mi->gl_context =
      openGL_context_for_window(mi->window_attributes.screen, mi->window);
  XColor c = background_color(mi);
  glClearColor(static_cast<float>(c.red / 65535.0),
               static_cast<float>(c.green / 65535.0),
               static_cast<float>(c.blue / 65535.0), 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  return &mi->gl_context;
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
