// The EGL side that every window system shares: the context made current
// last, the GLX-named make-current that display modes call, and the end of
// the program for a window larger than the driver can draw into.
// Displays, surfaces and contexts live until the process ends.
#include "gl/egl.h"

#include "base/host.h"
#include "base/resources.h"

#include <cstdlib>

EglWindowContext *current_egl_context = nullptr;

// For EGL calls whose failure leaves nothing to do but stop: says which
// call and why before aborting, since a bare abort is hard to trace.
void egl_die(const char *call) {
  EGLint code = eglGetError();
  fprintf(stderr, "%s: %s failed: %s\n", blurb(), call, egl_error_text(code));
  abort();
}

EglConfigSettings egl_config_settings(Display *dpy) {
  EglConfigSettings s;
  s.multi_sample = get_boolean_resource(dpy, "multiSample", "MultiSample");
  s.force_single_sample =
      get_boolean_resource(dpy, "forceSingleSample", "ForceSingleSample");
  s.prefers_glsl = get_boolean_resource(dpy, "prefersGLSL", "PrefersGLSL");
  return s;
}

namespace {

[[noreturn]] void window_too_large(int width, int height, EGLint samples) {
  fprintf(stderr,
          "%s: a window of %dx%d is more than the GL driver can draw into "
          "(at most %lld pixels a side and %lld in all)\n",
          progname, width, height, GL_WINDOW_MAX_SIDE,
          gl_window_pixel_limit(samples));
  exit(1);
}

} // namespace

void egl_make_current_or_die(EglWindowContext *c) {
  if (!c)
    abort();
  if (!eglMakeCurrent(c->egl_display, c->egl_surface, c->egl_surface,
                      c->egl_context))
    egl_die("eglMakeCurrent");
}

void gl_check_window_size(const EglWindowContext *c, int width, int height) {
  if (!gl_window_size_fits(width, height, c->samples))
    window_too_large(width, height, c->samples);
}

extern "C" Bool glXMakeCurrent(Display *dpy, GLXDrawable drawable,
                               GLXContext ctx) {
  egl_make_current_or_die(ctx);
  current_egl_context = ctx;
  return True;
}

