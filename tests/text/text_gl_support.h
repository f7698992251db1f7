// GL fixtures for the text tests: one server, a toolkit display for the
// fonts and a GL window context on the same server, shared by a suite; and
// extra off-screen contexts (other APIs and profiles) on that EGL display.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif

#include "tests/support/gl_context.h"
#include "tests/text/text_support.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <vector>

// A GL window context on the shared text server, made once per process.
struct TextGlWorld {
  ScopedTestGl *gl = nullptr;
  bool ok = false;
  TextToolkitDisplay &tk = text_world().tk;
  TextGlWorld(int width, int height) {
    if (!text_world().ok)
      return;
    gl = new ScopedTestGl(width, height, text_world().server.display());
    ok = gl->ok;
  }
  ~TextGlWorld() { delete gl; }
  void make_current() {
    eglMakeCurrent(gl->gl.egl_display, gl->gl.surface, gl->gl.surface,
                   gl->gl.context);
  }
};

inline TextGlWorld &text_gl_world() {
  static TextGlWorld world(640, 480);
  return world;
}

// A pbuffer and a context of the given API and attributes, made current.
struct OffscreenContext {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext context = EGL_NO_CONTEXT;
  bool start(EGLDisplay dpy, EGLenum api, EGLint renderable,
             const EGLint *context_attributes, int width, int height) {
    display = dpy;
    const EGLint config_attributes[] = {
        EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
        EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_RENDERABLE_TYPE, renderable,
        EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    if (!eglChooseConfig(dpy, config_attributes, &config, 1, &count) || count < 1)
      return false;
    const EGLint pbuffer_attributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height,
                                         EGL_NONE};
    surface = eglCreatePbufferSurface(dpy, config, pbuffer_attributes);
    if (surface == EGL_NO_SURFACE)
      return false;
    eglBindAPI(api);
    context = eglCreateContext(dpy, config, EGL_NO_CONTEXT, context_attributes);
    eglBindAPI(EGL_OPENGL_API);
    if (context == EGL_NO_CONTEXT)
      return false;
    return eglMakeCurrent(dpy, surface, surface, context);
  }
  ~OffscreenContext() {
    if (display == EGL_NO_DISPLAY)
      return;
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context != EGL_NO_CONTEXT)
      eglDestroyContext(display, context);
    if (surface != EGL_NO_SURFACE)
      eglDestroySurface(display, surface);
  }
};

// The frame as RGBA rows, bottom row first.
inline std::vector<unsigned char> read_frame(int width, int height) {
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

// Writes the frame as a binary PPM, top row first.
inline bool write_ppm(const char *path, const std::vector<unsigned char> &rgba,
                      int width, int height) {
  FILE *f = fopen(path, "wb");
  if (!f)
    return false;
  fprintf(f, "P6\n%d %d\n255\n", width, height);
  for (int y = height - 1; y >= 0; --y)
    for (int x = 0; x < width; ++x)
      fwrite(&rgba[(static_cast<size_t>(y) * width + x) * 4], 1, 3, f);
  return fclose(f) == 0;
}
