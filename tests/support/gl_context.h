// A GL context of a test's own: a private Xvfb, a mapped window and a
// desktop OpenGL (compatibility) context on it through EGL, made current.
// Independent of the program's own EGL code, so that drawing code can be
// tested against real Mesa (glGet*, feedback mode, glReadPixels).
#pragma once

#include "tests/support/xvfb.h"

#include <EGL/egl.h>
#include <X11/Xlib.h>
#include <sys/types.h>

struct TestGlContext {
  XvfbServer server;
  Display *dpy = nullptr;
  Window window = 0;
  EGLDisplay egl_display = EGL_NO_DISPLAY;
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext context = EGL_NO_CONTEXT;
  int width = 0, height = 0;
  pid_t owner = -1; // the process that made it; only it takes it down
};

// Starts the server and the context (width x height window, depth buffer).
// display_name: use that server instead of starting one (null: start one).
bool test_gl_start(TestGlContext *gl, int width = 640, int height = 480,
                   const char *display_name = nullptr);
void test_gl_stop(TestGlContext *gl);

struct ScopedTestGl {
  TestGlContext gl;
  bool ok;
  explicit ScopedTestGl(int width = 640, int height = 480,
                        const char *display_name = nullptr)
      : ok(test_gl_start(&gl, width, height, display_name)) {}
  ~ScopedTestGl() { test_gl_stop(&gl); }
  ScopedTestGl(const ScopedTestGl &) = delete;
  ScopedTestGl &operator=(const ScopedTestGl &) = delete;
};
