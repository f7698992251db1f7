// Preloaded (LD_PRELOAD) into the program by documents_test.sh: writes the
// full name of every resource the program looks up to the file named by
// RESOURCE_TRACE, one a line, and ends the process after RESOURCE_TRACE_FRAMES
// frames, so that a run reaches every lookup that drawing makes and no
// more time is spent than that.
#include <EGL/egl.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace {

FILE *trace_file() {
  static FILE *file = nullptr;
  if (!file) {
    const char *path = getenv("RESOURCE_TRACE");
    file = path ? fopen(path, "a") : nullptr;
  }
  return file;
}

template <typename F> F next_symbol(const char *name) {
  void *symbol = dlsym(RTLD_NEXT, name);
  if (!symbol) {
    fprintf(stderr, "resource_trace: no %s to forward to\n", name);
    _exit(99);
  }
  return reinterpret_cast<F>(symbol);
}

} // namespace

extern "C" Bool XrmGetResource(XrmDatabase db, const char *name,
                               const char *res_class, char **type,
                               XrmValue *value) {
  using Fn = Bool (*)(XrmDatabase, const char *, const char *, char **,
                      XrmValue *);
  static Fn real = next_symbol<Fn>("XrmGetResource");
  if (FILE *f = trace_file()) {
    fprintf(f, "%s\n", name);
    fflush(f);
  }
  return real(db, name, res_class, type, value);
}

extern "C" EGLBoolean eglSwapBuffers(EGLDisplay display, EGLSurface surface) {
  using Fn = EGLBoolean (*)(EGLDisplay, EGLSurface);
  static Fn real = next_symbol<Fn>("eglSwapBuffers");
  static int frames = 0;
  EGLBoolean result = real(display, surface);
  const char *limit = getenv("RESOURCE_TRACE_FRAMES");
  if (limit && ++frames >= atoi(limit))
    _exit(0);
  return result;
}
