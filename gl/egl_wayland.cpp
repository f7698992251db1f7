// EGL on the Wayland platform: one display for the connection, and for each
// surface the configuration the same plan picks on X, a window surface and
// a context of its own. The swap never waits: the host paces frames with
// the compositor's frame callbacks, and a surface the compositor does not
// show would otherwise block the whole program in its swap.
#include "gl/egl_wayland.h"

#include "gl/gl_setup.h"
#include "host/base/host.h"
#include "host/base/host_wayland.h"
#include "host/base/resources.h"

#include <EGL/eglext.h>
#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <wayland-client.h>

namespace {

struct NativeWindow {
  Window handle;
  wl_egl_window *native;
  int width, height;
  EglWindowContext *context; // null until the mode asks for it
};

wl_display *egl_wl_display = nullptr;
EGLDisplay egl_display = EGL_NO_DISPLAY;
std::vector<NativeWindow> native_windows;
unsigned long swaps = 0;

NativeWindow *find_window(Window handle) {
  for (NativeWindow &w : native_windows)
    if (w.handle == handle)
      return &w;
  return nullptr;
}

EGLDisplay initialised_display() {
  if (egl_display != EGL_NO_DISPLAY)
    return egl_display;
  egl_display =
      eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, egl_wl_display, nullptr);
  if (egl_display == EGL_NO_DISPLAY) {
    fprintf(stderr, "%s: eglGetPlatformDisplay failed for Wayland\n", blurb());
    exit(1);
  }
  EGLint major = -1, minor = -1;
  if (!eglInitialize(egl_display, &major, &minor)) {
    fprintf(stderr, "%s: eglInitialize failed: %s\n", blurb(),
            egl_error_text(eglGetError()));
    exit(1);
  }
  return egl_display;
}

// The plan's first request that matches, and among its configurations the
// best-ranked one without alpha: the compositor blends a buffer that has
// alpha, and the engine's translucent block would let the desktop through.
EGLConfig choose_config(EGLDisplay d) {
  EglConfigPlan plan;
  egl_config_plan(egl_config_settings(nullptr), EGL_ANY_VISUAL, &plan);
  for (int i = 0; i < plan.count; i++) {
    const EGLint *attribs = plan.requests[i].attribs.attribs;
    EGLint count = 0;
    if (!eglChooseConfig(d, attribs, nullptr, 0, &count) || count < 1)
      continue;
    std::vector<EGLConfig> configs(static_cast<size_t>(count));
    if (!eglChooseConfig(d, attribs, configs.data(), count, &count) ||
        count < 1)
      continue;
    for (int k = 0; k < count; k++) {
      EGLint alpha = 0;
      if (eglGetConfigAttrib(d, configs[k], EGL_ALPHA_SIZE, &alpha) &&
          alpha == 0)
        return configs[k];
    }
    return configs[0];
  }
  fprintf(stderr, "%s: 0: no matching EGL config for a Wayland surface\n",
          blurb());
  exit(1);
}

} // namespace

void egl_wayland_set_display(wl_display *display) { egl_wl_display = display; }

unsigned long egl_wayland_swap_count() { return swaps; }

void egl_wayland_register_window(Window handle, wl_egl_window *native,
                                 int width, int height) {
  if (NativeWindow *w = find_window(handle)) {
    w->native = native;
    w->width = width;
    w->height = height;
    return;
  }
  native_windows.push_back({handle, native, width, height, nullptr});
}

void egl_wayland_forget_window(Window handle) {
  for (size_t k = 0; k < native_windows.size(); k++) {
    NativeWindow &w = native_windows[k];
    if (w.handle != handle)
      continue;
    if (EglWindowContext *c = w.context) {
      if (current_egl_context == c) {
        eglMakeCurrent(c->egl_display, EGL_NO_SURFACE, EGL_NO_SURFACE,
                       EGL_NO_CONTEXT);
        current_egl_context = nullptr;
      }
      eglDestroySurface(c->egl_display, c->egl_surface);
      eglDestroyContext(c->egl_display, c->egl_context);
      free(c);
    }
    native_windows.erase(native_windows.begin() + static_cast<long>(k));
    return;
  }
}

EglWindowContext *egl_wayland_context_for_window(Window handle) {
  NativeWindow *w = find_window(handle);
  if (!w || !w->native)
    abort();
  if (w->context)
    return w->context;
  auto *c = static_cast<EglWindowContext *>(calloc(1, sizeof(EglWindowContext)));
  if (!c)
    abort();
  c->egl_display = initialised_display();
  c->egl_config = choose_config(c->egl_display);
  if (!eglGetConfigAttrib(c->egl_display, c->egl_config, EGL_SAMPLES,
                          &c->samples))
    c->samples = 0;
  gl_check_window_size(c, w->width, w->height);

  c->egl_surface = eglCreatePlatformWindowSurface(c->egl_display, c->egl_config,
                                                  w->native, nullptr);
  if (c->egl_surface == EGL_NO_SURFACE) {
    fprintf(stderr, "%s: 0: eglCreatePlatformWindowSurface failed: %s\n",
            blurb(), egl_error_text(eglGetError()));
    exit(1);
  }
  if (!eglBindAPI(EGL_OPENGL_API))
    fprintf(stderr, "%s: 0: eglBindAPI failed\n", blurb());
  bool glsl = get_boolean_resource(nullptr, "prefersGLSL", "PrefersGLSL");
  c->egl_context = eglCreateContext(c->egl_display, c->egl_config,
                                    EGL_NO_CONTEXT, egl_context_attribs(glsl));
  if (c->egl_context == EGL_NO_CONTEXT && glsl)
    c->egl_context = eglCreateContext(c->egl_display, c->egl_config,
                                      EGL_NO_CONTEXT,
                                      egl_context_attribs(false));
  if (c->egl_context == EGL_NO_CONTEXT) {
    fprintf(stderr, "%s: 0: eglCreateContext failed: %s\n", blurb(),
            egl_error_text(eglGetError()));
    exit(1);
  }
  egl_make_current_or_die(c);
  // Frames are paced by the compositor's frame callbacks, never by a swap
  // that waits for one.
  eglSwapInterval(c->egl_display, 0);

  GLboolean double_buffered = GL_FALSE;
  glGetBooleanv(GL_DOUBLEBUFFER, &double_buffered);
  glDrawBuffer(double_buffered ? GL_BACK : GL_FRONT);
  clear_gl_error();
  w->context = c;
  return c;
}

extern "C" void glXSwapBuffers(Display *, GLXDrawable) {
  EglWindowContext *c = current_egl_context;
  if (!c)
    return;
  // A swap over a connection the compositor has closed fails; that is the
  // compositor going away, not a fault of EGL.
  if (egl_wl_display && wl_display_get_error(egl_wl_display))
    host_wayland_connection_lost();
  swaps++;
  if (!eglSwapBuffers(c->egl_display, c->egl_surface)) {
    if (egl_wl_display && wl_display_get_error(egl_wl_display))
      host_wayland_connection_lost();
    egl_die("eglSwapBuffers");
  }
}

// The program's descriptor names the visual hooks; a Wayland surface has no
// visual to pick or vet, and the Wayland host never calls them.
Visual *gl_pick_visual_hook(Screen *) { return nullptr; }

Bool gl_validate_visual_hook(Screen *, const char *, Visual *) { return True; }
