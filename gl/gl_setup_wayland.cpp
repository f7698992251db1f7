// GL start-up of a mode context on Wayland: the EGL context of the surface
// behind the context's window handle, cleared to the "background" colour.
#include "gl/gl_setup.h"

#include "base/host.h"
#include "base/message_text.h"
#include "base/resources.h"
#include "gl/egl_wayland.h"
#include "modeshim/modeshim.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>

void **init_GL(ModeContext *mi) {
  if (mi->gl_context) {
    glXMakeCurrent(mi->display, mi->window,
                   static_cast<EglWindowContext *>(mi->gl_context));
    return &mi->gl_context;
  }
  mi->gl_context = egl_wayland_context_for_window(mi->window);
  unsigned short r = 0, g = 0, b = 0;
  char *value = get_string_resource(mi->display, "background", "Background");
  if (value && !host_parse_color(value, &r, &g, &b)) {
    fprintf(stderr, "%s: can't parse color %s; using black.\n", progname,
            host_message_text(value).c_str());
    r = g = b = 0;
  }
  free(value);
  glClearColor(static_cast<float>(r / 65535.0), static_cast<float>(g / 65535.0),
               static_cast<float>(b / 65535.0), 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  return &mi->gl_context;
}
