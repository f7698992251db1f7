// Test GL contexts on EGL's X11 platform.
#include "tests/support/gl_context.h"

#include <unistd.h>

#include <EGL/eglext.h>
#include <X11/Xutil.h>

// Goes from X server to connection, EGL display, config, window, surface and current context, each
// step using handles from the one before. Handles are stored in gl as they come into being, so a
// false return midway leaves a partly filled struct. test_gl_stop checks the handles, which lets
// it take down a partial start as well as a full one, in reverse order and only in the process
// that started it.
bool test_gl_start(TestGlContext *gl, int width, int height,
                   const char *display_name) {
  // Set before anything can fail, so that test_gl_stop also cleans up after a start that stopped
  // halfway.
  gl->owner = getpid();
  if (!display_name) {
    if (!xvfb_start(&gl->server, "1280x1024x24"))
      return false;
    display_name = gl->server.name.c_str();
  }
  gl->dpy = XOpenDisplay(display_name);
  if (!gl->dpy)
    return false;
  auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  gl->egl_display = get_platform_display
                        ? get_platform_display(EGL_PLATFORM_X11_KHR, gl->dpy, nullptr)
                        : eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(gl->dpy));
  if (gl->egl_display == EGL_NO_DISPLAY ||
      !eglInitialize(gl->egl_display, nullptr, nullptr))
    return false;
  const EGLint attrs[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RED_SIZE, 8,
                          EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_DEPTH_SIZE, 24,
                          EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config;
  EGLint n = 0;
  if (!eglChooseConfig(gl->egl_display, attrs, &config, 1, &n) || n < 1)
    return false;
  // An EGL window surface needs a window whose visual matches the config, so the window's depth
  // and visual are looked up from the config's visual id.
  EGLint visual_id = 0;
  eglGetConfigAttrib(gl->egl_display, config, EGL_NATIVE_VISUAL_ID, &visual_id);
  XVisualInfo tmpl = {};
  tmpl.visualid = static_cast<VisualID>(visual_id);
  int count = 0;
  XVisualInfo *vi = XGetVisualInfo(gl->dpy, VisualIDMask, &tmpl, &count);
  if (!vi)
    return false;
  Window root = RootWindow(gl->dpy, vi->screen);
  XSetWindowAttributes swa = {};
  // This visual may differ from the root's, and then the window can't inherit the root's colormap
  // or border: without both set here, XCreateWindow would fail with BadMatch. The border pixel is
  // the 0 from swa's initialisation.
  swa.colormap = XCreateColormap(gl->dpy, root, vi->visual, AllocNone);
  swa.event_mask = StructureNotifyMask;
  gl->window = XCreateWindow(gl->dpy, root, 0, 0, width, height, 0, vi->depth,
                             InputOutput, vi->visual,
                             CWColormap | CWEventMask | CWBorderPixel, &swa);
  XFree(vi);
  XMapWindow(gl->dpy, gl->window);
  XEvent ev;
  // StructureNotifyMask was selected at creation, before mapping, so MapNotify can't be missed;
  // this blocks until it comes.
  do
    XNextEvent(gl->dpy, &ev);
  while (ev.type != MapNotify);
  gl->width = width;
  gl->height = height;
  // EGL's default API is OpenGL ES, so this must come before eglCreateContext.
  eglBindAPI(EGL_OPENGL_API);
  gl->surface = eglCreateWindowSurface(gl->egl_display, config,
                                       static_cast<EGLNativeWindowType>(gl->window),
                                       nullptr);
  if (gl->surface == EGL_NO_SURFACE)
    return false;
  gl->context = eglCreateContext(gl->egl_display, config, EGL_NO_CONTEXT, nullptr);
  if (gl->context == EGL_NO_CONTEXT)
    return false;
  return eglMakeCurrent(gl->egl_display, gl->surface, gl->surface, gl->context);
}

void test_gl_stop(TestGlContext *gl) {
  // A forked child that exits runs the destructors too; tearing down would
  // talk on the parent's connection.
  if (gl->owner != getpid())
    return;
  if (gl->egl_display != EGL_NO_DISPLAY) {
    // A context or surface that is still current is only marked for destruction, so both are
    // released first.
    eglMakeCurrent(gl->egl_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (gl->context != EGL_NO_CONTEXT)
      eglDestroyContext(gl->egl_display, gl->context);
    if (gl->surface != EGL_NO_SURFACE)
      eglDestroySurface(gl->egl_display, gl->surface);
    eglTerminate(gl->egl_display);
    gl->egl_display = EGL_NO_DISPLAY;
    gl->context = EGL_NO_CONTEXT;
    gl->surface = EGL_NO_SURFACE;
  }
  // Closed after eglTerminate, since the EGL display works over this connection, and before the
  // server goes away.
  if (gl->dpy) {
    XCloseDisplay(gl->dpy);
    gl->dpy = nullptr;
  }
  xvfb_stop(&gl->server);
}
