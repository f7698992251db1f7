// EGL on the X11 platform: the GL visual of a screen, the surface and
// context of a window, and the swap, which watches the connection.
#include "gl/egl.h"

#include "base/host.h"
#include "base/resources.h"
#include "base/xerror.h"
#include "gl/gl_setup.h"
#include "gl/visual.h"

#include <EGL/eglext.h>
#include <GL/gl.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Every EGL diagnostic: the time-stamped prefix and the screen number.
__attribute__((format(printf, 2, 3))) void egl_report(Screen *screen,
                                                      const char *format,
                                                      ...) {
  fprintf(stderr, "%s: %d: ", blurb(), screen_number(screen));
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
}

// Depth and class of a visual id on any screen of the display; false
// when no screen lists it.
bool visual_kind(Display *dpy, VisualID id, int *depth, int *visual_class) {
  XVisualInfo tmpl = {};
  tmpl.visualid = id;
  int n = 0;
  XVisualInfo *vi = XGetVisualInfo(dpy, VisualIDMask, &tmpl, &n);
  if (!vi)
    return false;
  *depth = vi->depth;
  *visual_class = vi->c_class;
  XFree(vi);
  return true;
}

// eglChooseConfig ignores EGL_NATIVE_VISUAL_ID, so the configs it ranks
// are filtered here: the best-ranked one whose native visual is the
// window's, else the best-ranked one whose native visual has its depth and
// class (EGL may list only the default screen's visuals, whose look-alike
// a window on another screen has), else null.
EGLConfig config_for_visual(Screen *screen, EGLDisplay egl_display,
                            const EGLint *attribs, int32_t visual_id) {
  EGLint count = 0;
  if (!eglChooseConfig(egl_display, attribs, nullptr, 0, &count) || count < 1)
    return nullptr;
  std::vector<EGLConfig> configs(count);
  if (!eglChooseConfig(egl_display, attribs, configs.data(), count, &count))
    return nullptr;
  Display *dpy = DisplayOfScreen(screen);
  int depth = 0, visual_class = -1;
  bool known = visual_kind(dpy, static_cast<VisualID>(
                                    static_cast<uint32_t>(visual_id)),
                           &depth, &visual_class);
  EGLConfig alike = nullptr;
  for (int i = 0; i < count; i++) {
    EGLint id = 0;
    if (!eglGetConfigAttrib(egl_display, configs[i], EGL_NATIVE_VISUAL_ID,
                            &id))
      continue;
    if (id == visual_id)
      return configs[i];
    int d = 0, c = -1;
    if (known && !alike &&
        visual_kind(dpy, static_cast<VisualID>(static_cast<uint32_t>(id)), &d,
                    &c) &&
        d == depth && c == visual_class)
      alike = configs[i];
  }
  return alike;
}

// EGL may rank first a configuration whose native visual has an alpha
// channel (the depth-32 one of a 16-bit screen): a compositing manager
// would show the desktop through the window. The class's opaque choice
// instead, when GL draws into one.
Visual *opaque_instead(Screen *screen, Visual *visual) {
  XVisualInfo tmpl = {};
  tmpl.visualid = XVisualIDFromVisual(visual);
  tmpl.screen = screen_number(screen);
  int n = 0;
  XVisualInfo *vi = XGetVisualInfo(DisplayOfScreen(screen),
                                   VisualIDMask | VisualScreenMask, &tmpl, &n);
  if (!vi)
    return visual;
  int visual_class = vi->c_class;
  bool alpha = vi->depth > visual_color_bits(vi->c_class, vi->depth,
                                             vi->red_mask, vi->green_mask,
                                             vi->blue_mask);
  XFree(vi);
  if (!alpha)
    return visual;
  Visual *opaque = gl_deepest_visual_of_class(screen, visual_class);
  return opaque ? opaque : visual;
}

} // namespace


EGLDisplay egl_display_for_screen(Screen *screen) {
  const EGLAttrib attribs[] = {EGL_PLATFORM_X11_SCREEN_KHR,
                               screen_number(screen), EGL_NONE};
  Display *dpy = DisplayOfScreen(screen);
  EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, dpy, attribs);
  if (d == EGL_NO_DISPLAY)
    d = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, dpy, nullptr);
  return d;
}

void find_egl_config(Screen *screen, EGLDisplay egl_display,
                     int32_t visual_id, EGLConfig *config) {
  EglConfigPlan plan;
  egl_config_plan(egl_config_settings(DisplayOfScreen(screen)), visual_id,
                  &plan);
  *config = nullptr;
  for (int i = 0; i < plan.count; i++) {
    const EGLint *attribs = plan.requests[i].attribs.attribs;
    EGLint found = -1;
    if (visual_id == EGL_ANY_VISUAL) {
      if (eglChooseConfig(egl_display, attribs, config, 1, &found) &&
          found == 1)
        return;
      *config = nullptr;
    } else if ((*config = config_for_visual(screen, egl_display, attribs, visual_id)))
      return;
  }
  egl_report(screen, "no matching EGL config for X11 visual 0x%lx\n",
             static_cast<unsigned long>(static_cast<int64_t>(visual_id)));
}

Visual *get_gl_visual(Screen *screen) {
  EGLDisplay d = egl_display_for_screen(screen);
  if (d == EGL_NO_DISPLAY) {
    egl_report(screen, "eglGetPlatformDisplay failed (1)\n");
    return DefaultVisualOfScreen(screen);
  }
  EGLint major = -1, minor = -1;
  if (!eglInitialize(d, &major, &minor))
    return DefaultVisualOfScreen(screen);

  EGLConfig config;
  find_egl_config(screen, d, EGL_ANY_VISUAL, &config);
  if (!config)
    abort();
  EGLint id = 0;
  if (!eglGetConfigAttrib(d, config, EGL_NATIVE_VISUAL_ID, &id)) {
    egl_report(screen, "EGL: no native visual ID\n");
    abort();
  }
  VisualID vid = static_cast<VisualID>(static_cast<uint32_t>(id));
  if (Visual *v = id_to_visual(screen, vid))
    return opaque_instead(screen, v);

  // EGL may hand out a visual of the default screen only.
  Screen *def = DefaultScreenOfDisplay(DisplayOfScreen(screen));
  if (def != screen)
    if (Visual *dv = id_to_visual(def, vid))
      if (Visual *v = find_similar_visual(def, screen, dv)) {
        egl_report(screen, "EGL: swapped visual %d:0x%x to %d:0x%lx\n",
                   screen_number(def), static_cast<unsigned>(id),
                   screen_number(screen), XVisualIDFromVisual(v));
        return v;
      }
  egl_report(screen, "EGL: no X11 visual 0x%x\n", static_cast<unsigned>(id));
  return DefaultVisualOfScreen(screen);
}

bool validate_gl_visual(FILE *out, Screen *screen, const char *window_desc,
                        Visual *visual) {
  XVisualInfo tmpl = {};
  tmpl.visualid = XVisualIDFromVisual(visual);
  tmpl.screen = screen_number(screen);
  int n = 0;
  XVisualInfo *list = XGetVisualInfo(DisplayOfScreen(screen),
                                     VisualIDMask | VisualScreenMask, &tmpl, &n);
  if (!list)
    abort();
  XFree(list);
  return true;
}

EglWindowContext *openGL_context_for_window(Screen *screen, Window window) {
  Display *dpy = DisplayOfScreen(screen);
  XWindowAttributes xgwa;
  if (!XGetWindowAttributes(dpy, window, &xgwa))
    abort();
  XVisualInfo tmpl = {};
  tmpl.visualid = XVisualIDFromVisual(xgwa.visual);
  tmpl.screen = screen_number(screen);
  int n = 0;
  XVisualInfo *vi = XGetVisualInfo(dpy, VisualIDMask | VisualScreenMask, &tmpl,
                                   &n);
  if (!vi)
    abort();
  const int32_t visual_id = static_cast<int32_t>(vi->visualid);

  auto *c = static_cast<EglWindowContext *>(calloc(1, sizeof(EglWindowContext)));
  if (!c)
    abort();
  bool glsl = get_boolean_resource(dpy, "prefersGLSL", "PrefersGLSL");
  const EGLint *context_attribs = egl_context_attribs(glsl);

  c->egl_display = egl_display_for_screen(screen);
  if (c->egl_display == EGL_NO_DISPLAY) {
    egl_report(screen, "eglGetPlatformDisplay failed (2)\n");
    abort();
  }
  // When the host chose the visual itself (a class or id was asked for),
  // nothing has initialised this display yet. Initialising twice is
  // harmless; a screen without EGL ends here instead of in a search that
  // could only fail. EGL refuses to initialise where it has no
  // configuration at all (an 8-bit server), and that is what to say.
  EGLint major = -1, minor = -1;
  if (!eglInitialize(c->egl_display, &major, &minor)) {
    fprintf(stderr, "%s: screen %d has no visual that GL can draw into\n",
            progname, screen_number(screen));
    exit(1);
  }

  find_egl_config(screen, c->egl_display, visual_id, &c->egl_config);
  if (!c->egl_config)
    exit(1);
  // Before the surface exists: the driver must never see a window it
  // cannot hold.
  if (!eglGetConfigAttrib(c->egl_display, c->egl_config, EGL_SAMPLES,
                          &c->samples))
    c->samples = 0;
  gl_check_window_size(c, xgwa.width, xgwa.height);

  Window native = window;
  c->egl_surface = eglCreatePlatformWindowSurface(c->egl_display,
                                                  c->egl_config, &native,
                                                  nullptr);
  if (c->egl_surface == EGL_NO_SURFACE) {
    egl_report(screen,
               "eglCreatePlatformWindowSurface failed: window 0x%lx visual "
               "0x%x\n",
               window, static_cast<unsigned>(visual_id));
    abort();
  }

  if (!eglBindAPI(EGL_OPENGL_API))
    egl_report(screen, "eglBindAPI failed\n");

  c->egl_context = eglCreateContext(c->egl_display, c->egl_config,
                                    EGL_NO_CONTEXT, context_attribs);
  if (c->egl_context == EGL_NO_CONTEXT && glsl)
    c->egl_context = eglCreateContext(c->egl_display, c->egl_config,
                                      EGL_NO_CONTEXT,
                                      egl_context_attribs(false));
  if (c->egl_context == EGL_NO_CONTEXT) {
    egl_report(screen, "eglCreateContext failed\n");
    abort();
  }

  egl_make_current_or_die(c);
  XFree(vi);

  GLboolean double_buffered = GL_FALSE;
  glGetBooleanv(GL_DOUBLEBUFFER, &double_buffered);
  glDrawBuffer(double_buffered ? GL_BACK : GL_FRONT);
  clear_gl_error();
  return c;
}

Visual *gl_deepest_visual_of_class(Screen *screen, int visual_class) {
  EGLDisplay d = egl_display_for_screen(screen);
  EGLint major = -1, minor = -1;
  if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor))
    return nullptr;
  Display *dpy = DisplayOfScreen(screen);

  // The native visuals of every configuration the window's search could
  // take, and their kinds: a visual is drawn into when it is one of them
  // or of the same depth and class (find_egl_config's rule).
  EglConfigPlan plan;
  egl_config_plan(egl_config_settings(dpy), EGL_ANY_VISUAL, &plan);
  std::vector<EGLint> natives;
  for (int i = 0; i < plan.count; i++) {
    const EGLint *attribs = plan.requests[i].attribs.attribs;
    EGLint count = 0;
    if (!eglChooseConfig(d, attribs, nullptr, 0, &count) || count < 1)
      continue;
    std::vector<EGLConfig> configs(count);
    if (!eglChooseConfig(d, attribs, configs.data(), count, &count))
      continue;
    for (int k = 0; k < count; k++) {
      EGLint id = 0;
      if (eglGetConfigAttrib(d, configs[k], EGL_NATIVE_VISUAL_ID, &id) &&
          std::find(natives.begin(), natives.end(), id) == natives.end())
        natives.push_back(id);
    }
  }
  std::vector<std::pair<int, int>> kinds;
  for (EGLint id : natives) {
    int depth = 0, c = -1;
    if (visual_kind(dpy, static_cast<VisualID>(static_cast<uint32_t>(id)),
                    &depth, &c))
      kinds.emplace_back(depth, c);
  }

  XVisualInfo tmpl = {};
  tmpl.c_class = visual_class;
  tmpl.screen = screen_number(screen);
  int n = 0;
  XVisualInfo *list =
      XGetVisualInfo(dpy, VisualClassMask | VisualScreenMask, &tmpl, &n);
  if (!list)
    return nullptr;
  std::vector<GlClassCandidate> candidates(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    const XVisualInfo &v = list[i];
    GlClassCandidate &c = candidates[static_cast<size_t>(i)];
    c.depth = v.depth;
    c.color_bits = visual_color_bits(v.c_class, v.depth, v.red_mask,
                                     v.green_mask, v.blue_mask);
    c.colormap_size = v.colormap_size;
    c.native = std::find(natives.begin(), natives.end(),
                         static_cast<EGLint>(v.visualid)) != natives.end();
    c.alike = std::find(kinds.begin(), kinds.end(),
                        std::make_pair(v.depth, v.c_class)) != kinds.end();
  }
  int best = gl_choose_class_candidate(candidates.data(), n);
  Visual *visual = best >= 0 ? list[best].visual : nullptr;
  XFree(list);
  return visual;
}

Visual *gl_pick_visual_hook(Screen *screen) {
  char *value =
      get_string_resource(DisplayOfScreen(screen), "visualID", "VisualID");
  if (!value)
    return get_gl_visual(screen);
  for (char *p = value; *p; p++)
    if (*p >= 'A' && *p <= 'Z')
      *p = static_cast<char>(*p - 'A' + 'a');
  bool ours = !*value || !strcmp(value, "gl") || !strcmp(value, "best") ||
              !strcmp(value, "color") || !strcmp(value, "default");
  VisualRequest request = visual_parse_name(value);
  free(value);
  if (ours)
    return get_gl_visual(screen);
  // The deepest of a class may be one GL cannot draw into, or one with an
  // alpha channel (the depth-32 visual for compositing, which newer Mesa
  // draws into): a compositing manager would show the desktop through
  // every translucent pixel. When the class has none that GL draws into,
  // the host's own choice stands and the window's search says why it
  // fails.
  if (request.kind == VISUAL_REQUEST_CLASS)
    return gl_deepest_visual_of_class(screen, request.visual_class);
  return nullptr;
}


Bool gl_validate_visual_hook(Screen *screen, const char *window_desc,
                             Visual *visual) {
  return validate_gl_visual(stderr, screen, window_desc, visual);
}
extern "C" void glXSwapBuffers(Display *dpy, GLXDrawable drawable) {
  EglWindowContext *c = current_egl_context;
  if (!c)
    return;
  // The driver's swap on a connection the server has closed never returns;
  // the loss ends the program here instead.
  if (dpy)
    host_check_connection(dpy);
  if (!eglSwapBuffers(c->egl_display, c->egl_surface))
    egl_die("eglSwapBuffers");
}

