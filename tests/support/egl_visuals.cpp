/*
 * EGL is asked first which native visual ids its RGB window configurations carry; Xlib then lists
 * the screen's visuals, and each is matched against those ids. A final sweep over the finished
 * list marks as drawable what shares depth and class with a native visual. Where EGL yields no
 * configurations, the visuals still come back, with native and drawable false.
 */
#include "tests/support/egl_visuals.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/Xutil.h>
#include <algorithm>

std::vector<ScreenVisual> screen_visuals(Display *dpy, int screen) {
  std::vector<ScreenVisual> out;
  const EGLAttrib attribs[] = {EGL_PLATFORM_X11_SCREEN_KHR, screen, EGL_NONE};
  EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, dpy, attribs);
  std::vector<EGLint> natives;
  // EGL keeps a display per connection address: one left initialised would
  // answer for the next connection that gets the address. One the caller
  // had initialised stays so.
  bool was_initialised =
      d != EGL_NO_DISPLAY && eglQueryString(d, EGL_VENDOR) != nullptr;
  if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) {
    const EGLint want[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT,
                           EGL_COLOR_BUFFER_TYPE, EGL_RGB_BUFFER, EGL_NONE};
    EGLint n = 0;
    // The call without an array only counts the matches; the second fills the array and sets n to
    // the number written.
    if (eglChooseConfig(d, want, nullptr, 0, &n) && n > 0) {
      std::vector<EGLConfig> configs(static_cast<size_t>(n));
      if (eglChooseConfig(d, want, configs.data(), n, &n))
        for (int i = 0; i < n; i++) {
          EGLint id = 0;
          if (eglGetConfigAttrib(d, configs[static_cast<size_t>(i)],
                                 EGL_NATIVE_VISUAL_ID, &id))
            natives.push_back(id);
        }
    }
    if (!was_initialised)
      eglTerminate(d);
  }
  XVisualInfo tmpl = {};
  tmpl.screen = screen;
  int n = 0;
  XVisualInfo *list = XGetVisualInfo(dpy, VisualScreenMask, &tmpl, &n);
  for (int i = 0; i < n; i++) {
    const XVisualInfo &v = list[i];
    ScreenVisual s = {};
    s.id = v.visualid;
    s.depth = v.depth;
    s.visual_class = v.c_class;
    // A TrueColor visual of depth 32 with three 8-bit masks has 24 colour bits, so alpha is true;
    // at depth 24 it is false. Other classes take the depth itself and never report alpha.
    s.color_bits =
        v.c_class == TrueColor || v.c_class == DirectColor
            ? __builtin_popcountl(v.red_mask | v.green_mask | v.blue_mask)
            : v.depth;
    s.alpha = v.depth > s.color_bits;
    s.native = std::find(natives.begin(), natives.end(),
                         static_cast<EGLint>(v.visualid)) != natives.end();
    out.push_back(s);
  }
  if (list)
    XFree(list);
  for (ScreenVisual &s : out)
    s.drawable =
        std::any_of(out.begin(), out.end(), [&](const ScreenVisual &o) {
          return o.native && o.depth == s.depth &&
                 o.visual_class == s.visual_class;
        });
  return out;
}
