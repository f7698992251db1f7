// GL start-up of a mode context on X: its window's EGL context, cleared to
// the "background" colour as the server parses it.
#include "gl/gl_setup.h"

#include "base/host.h"
#include "base/resources.h"
#include "gl/egl.h"
#include "modeshim/modeshim.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>

namespace {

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
