// EGL on the Wayland platform: one display for the connection, and for each
// surface the configuration the same plan picks on X, a window surface and
// a context of its own. The swap never waits: the host paces frames with
// the compositor's frame callbacks, and a surface the compositor does not
// show would otherwise block the whole program in its swap.
#include "gl/egl_wayland.h"

#include "base/host.h"
#include "base/host_wayland.h"
#include "base/resources.h"
#include "gl/gl_setup.h"

#include <EGL/eglext.h>
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <vector>
#include <wayland-client.h>

namespace {

// A part's EGL surface, made on its first swap.
struct SpanSurface {
  wl_egl_window *native;
  EGLSurface surface;
};

// An offscreen picture of a span at one scale: a depth-stencil buffer and
// the picture, a texture, or with a multisampled configuration a
// multisampled colour buffer that is resolved into the picture before it
// is shown. Parts of one scale share it.
//
// The picture is kept as the surfaces' own buffers are, so that copying a
// part to its surface is a copy of memory and not a drawn quad (in Mesa's
// llvmpipe the quad cost as much as the engine's frame): in their byte
// order (an unsized format given BGRA data, which Mesa stores as given)
// and with its rows top down (GL_MESA_framebuffer_flip_y, where offered).
// It has the size of a window over the whole span, so that the mode draws
// exactly what it would draw there; the scissor keeps the cost to the
// part's pixels.
struct SpanPicture {
  int width, height;
  GLuint framebuffer, color, depth;
  // Without multisampling the depth-stencil buffer is a texture, so that a
  // part's clear can fill the part alone (clear_span_part).
  GLuint depth_texture;
  GLenum depth_format;
  GLuint resolved_framebuffer;
  GLuint picture;
};

struct SpanTarget {
  std::vector<EglSpanPart> parts;
  std::vector<SpanSurface> surfaces;
  std::vector<SpanPicture> pictures;
  std::vector<size_t> selected; // the parts being drawn, of one picture
  GLint scissor[4];              // and the box they are drawn through
  bool state_kept;  // a GL state is pushed for the frame's next part
  bool flip_y;
  bool flip_known;
  bool clear_texture; // GL_ARB_clear_texture
};

struct NativeWindow {
  Window handle;
  wl_egl_window *native; // null for a span
  int width, height;     // a span's: its largest picture's
  EglWindowContext *context; // null until the mode asks for it
  SpanTarget *span;          // null but for a span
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

// The context of w current without a surface; the span's framebuffer is
// drawn into instead.
void make_span_current(NativeWindow *w) {
  EglWindowContext *c = w->context;
  if (!eglMakeCurrent(c->egl_display, EGL_NO_SURFACE, EGL_NO_SURFACE,
                      c->egl_context))
    egl_die("eglMakeCurrent");
  current_egl_context = c;
}

// Whether the current context offers the GL extension.
bool gl_extension(const char *name) {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint k = 0; k < count; k++) {
    const auto *e = reinterpret_cast<const char *>(
        glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(k)));
    if (e && strcmp(e, name) == 0)
      return true;
  }
  if (count > 0)
    return false;
  // Before GL 3.0 the extensions come as one list.
  const auto *all = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
  size_t n = strlen(name);
  for (const char *p = all; p && (p = strstr(p, name)); p += n)
    if ((p == all || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0))
      return true;
  return false;
}

// (Re)makes a texture at the size, leaving the mode's texture and unpack
// buffer bound as they were.
void size_texture(GLuint name, GLenum internal, int width, int height,
                  GLenum format, GLenum type) {
  GLint texture = 0, unpack = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), width, height,
               0, format, type, nullptr);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpack));
}

// Makes a picture's buffers and leaves its framebuffer bound; the context
// must be current.
SpanPicture build_picture(NativeWindow *w, int width, int height) {
  SpanTarget *t = w->span;
  EglWindowContext *c = w->context;
  if (!t->flip_known) {
    t->flip_y = gl_extension("GL_MESA_framebuffer_flip_y");
    t->clear_texture = gl_extension("GL_ARB_clear_texture");
    t->flip_known = true;
  }
  SpanPicture p = {};
  p.width = width;
  p.height = height;
  glGenFramebuffers(1, &p.framebuffer);
  glGenTextures(1, &p.picture);
  if (c->samples > 0) {
    glGenRenderbuffers(1, &p.color);
    glGenFramebuffers(1, &p.resolved_framebuffer);
  }
  EGLint depth_size = 24, stencil_size = 8;
  eglGetConfigAttrib(c->egl_display, c->egl_config, EGL_DEPTH_SIZE,
                     &depth_size);
  eglGetConfigAttrib(c->egl_display, c->egl_config, EGL_STENCIL_SIZE,
                     &stencil_size);
  // A stencil only where the configuration has one: a clear of the depth
  // alone then fills its texture alone.
  GLenum depth_format = depth_size <= 16   ? GL_DEPTH_COMPONENT16
                        : depth_size > 24  ? GL_DEPTH_COMPONENT32
                        : stencil_size > 0 ? GL_DEPTH24_STENCIL8
                                           : GL_DEPTH_COMPONENT24;
  GLenum depth_attachment = depth_format == GL_DEPTH24_STENCIL8
                                ? GL_DEPTH_STENCIL_ATTACHMENT
                                : GL_DEPTH_ATTACHMENT;
  p.depth_format = depth_format;
  size_texture(p.picture, GL_RGBA, width, height, GL_BGRA, GL_UNSIGNED_BYTE);
  if (c->samples > 0) {
    glGenRenderbuffers(1, &p.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, p.depth);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, c->samples,
                                     depth_format, width, height);
  } else {
    glGenTextures(1, &p.depth_texture);
    bool stencil = depth_format == GL_DEPTH24_STENCIL8;
    size_texture(p.depth_texture, depth_format, width, height,
                 stencil ? GL_DEPTH_STENCIL : GL_DEPTH_COMPONENT,
                 stencil ? GL_UNSIGNED_INT_24_8 : GL_UNSIGNED_INT);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, p.framebuffer);
  if (c->samples > 0) {
    glBindRenderbuffer(GL_RENDERBUFFER, p.color);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, c->samples, GL_RGBA8,
                                     width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                              GL_RENDERBUFFER, p.color);
  } else {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           p.picture, 0);
  }
  if (p.depth)
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, depth_attachment,
                              GL_RENDERBUFFER, p.depth);
  else
    glFramebufferTexture2D(GL_FRAMEBUFFER, depth_attachment, GL_TEXTURE_2D,
                           p.depth_texture, 0);
  if (t->flip_y)
    glFramebufferParameteri(GL_FRAMEBUFFER, GL_FRAMEBUFFER_FLIP_Y_MESA, 1);
  if (c->samples > 0) {
    glBindFramebuffer(GL_FRAMEBUFFER, p.resolved_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           p.picture, 0);
    // The resolve keeps the rows' order.
    if (t->flip_y)
      glFramebufferParameteri(GL_FRAMEBUFFER, GL_FRAMEBUFFER_FLIP_Y_MESA, 1);
    glBindFramebuffer(GL_FRAMEBUFFER, p.framebuffer);
  }
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    fprintf(stderr, "%s: 0: the GL driver cannot draw a picture of %dx%d\n",
            blurb(), width, height);
    exit(1);
  }
  return p;
}

void free_picture(const SpanPicture &p) {
  glDeleteFramebuffers(1, &p.framebuffer);
  if (p.depth)
    glDeleteRenderbuffers(1, &p.depth);
  if (p.depth_texture)
    glDeleteTextures(1, &p.depth_texture);
  glDeleteTextures(1, &p.picture);
  if (p.color)
    glDeleteRenderbuffers(1, &p.color);
  if (p.resolved_framebuffer)
    glDeleteFramebuffers(1, &p.resolved_framebuffer);
}

// The picture the part is drawn in, made on first use; the context must
// be current.
SpanPicture &picture_for(NativeWindow *w, const EglSpanPart &part) {
  SpanTarget *t = w->span;
  for (SpanPicture &p : t->pictures)
    if (p.width == part.picture_width && p.height == part.picture_height)
      return p;
  t->pictures.push_back(
      build_picture(w, part.picture_width, part.picture_height));
  return t->pictures.back();
}

// Selects the first part alone, when there is one: the mode's first
// draw, or one after the parts changed, goes somewhere its GL state is
// kept until the host selects.
void select_first(SpanTarget *t) {
  t->selected.clear();
  if (t->parts.empty())
    return;
  const EglSpanPart &p = t->parts[0];
  t->selected.push_back(0);
  t->scissor[0] = p.src_x;
  t->scissor[1] = p.src_y;
  t->scissor[2] = p.src_width;
  t->scissor[3] = p.src_height;
}

// Binds the selected parts' picture and their scissor box; the context
// must be current.
void bind_selected(NativeWindow *w) {
  SpanTarget *t = w->span;
  if (t->selected.empty())
    return;
  const EglSpanPart &part = t->parts[t->selected[0]];
  glBindFramebuffer(GL_FRAMEBUFFER, picture_for(w, part).framebuffer);
  glEnable(GL_SCISSOR_TEST);
  glScissor(t->scissor[0], t->scissor[1], t->scissor[2], t->scissor[3]);
}

// Drops the pictures no part is drawn in.
void prune_pictures(NativeWindow *w) {
  SpanTarget *t = w->span;
  for (size_t k = 0; k < t->pictures.size();) {
    bool kept = false;
    for (const EglSpanPart &p : t->parts)
      kept |= p.picture_width == t->pictures[k].width &&
              p.picture_height == t->pictures[k].height;
    if (kept) {
      k++;
      continue;
    }
    free_picture(t->pictures[k]);
    t->pictures.erase(t->pictures.begin() + static_cast<long>(k));
  }
}

// An EGL surface on the native window, or the program ends with the
// driver's reason.
EGLSurface window_surface(const EglWindowContext *c, wl_egl_window *native) {
  EGLSurface surface = eglCreatePlatformWindowSurface(
      c->egl_display, c->egl_config, native, nullptr);
  if (surface == EGL_NO_SURFACE) {
    fprintf(stderr, "%s: 0: eglCreatePlatformWindowSurface failed: %s\n",
            blurb(), egl_error_text(eglGetError()));
    exit(1);
  }
  return surface;
}

EGLSurface span_surface(NativeWindow *w, wl_egl_window *native) {
  SpanTarget *t = w->span;
  for (const SpanSurface &s : t->surfaces)
    if (s.native == native)
      return s.surface;
  EglWindowContext *c = w->context;
  EGLSurface surface = window_surface(c, native);
  if (!eglMakeCurrent(c->egl_display, surface, surface, c->egl_context))
    egl_die("eglMakeCurrent");
  eglSwapInterval(c->egl_display, 0);
  t->surfaces.push_back({native, surface});
  return surface;
}

// Drops the EGL surfaces of natives that are no longer parts.
void prune_span_surfaces(NativeWindow *w) {
  SpanTarget *t = w->span;
  EglWindowContext *c = w->context;
  for (size_t k = 0; k < t->surfaces.size();) {
    bool kept = false;
    for (const EglSpanPart &p : t->parts)
      kept |= p.native == t->surfaces[k].native;
    if (kept) {
      k++;
      continue;
    }
    if (c) {
      make_span_current(w);
      eglDestroySurface(c->egl_display, t->surfaces[k].surface);
    }
    t->surfaces.erase(t->surfaces.begin() + static_cast<long>(k));
  }
}

void swap_or_lost(EGLDisplay d, EGLSurface s);

// Shows the selected parts: each copied to its surface's back buffer and
// swapped, then their picture bound again. The context's first binding to
// a surface sets its viewport and scissor box to that surface's size: both
// are kept as they were.
void present_span(NativeWindow *w) {
  SpanTarget *t = w->span;
  EglWindowContext *c = w->context;
  if (t->selected.empty())
    return;
  const SpanPicture &picture = picture_for(w, t->parts[t->selected[0]]);
  GLint viewport[4], scissor_box[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_SCISSOR_BOX, scissor_box);
  GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  glDisable(GL_SCISSOR_TEST);
  GLuint source = picture.framebuffer;
  if (c->samples > 0) {
    const GLint *b = t->scissor;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, picture.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, picture.resolved_framebuffer);
    glBlitFramebuffer(b[0], b[1], b[0] + b[2], b[1] + b[3], b[0], b[1],
                      b[0] + b[2], b[1] + b[3], GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    source = picture.resolved_framebuffer;
  }
  for (size_t k : t->selected) {
    const EglSpanPart &p = t->parts[k];
    EGLSurface surface = span_surface(w, p.native);
    if (!eglMakeCurrent(c->egl_display, surface, surface, c->egl_context))
      egl_die("eglMakeCurrent");
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
    bool same = p.src_width == p.width && p.src_height == p.height;
    glBlitFramebuffer(p.src_x, p.src_y, p.src_x + p.src_width,
                      p.src_y + p.src_height, 0, 0, p.width, p.height,
                      GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
    // What is shown is read from the default framebuffer.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    swap_or_lost(c->egl_display, surface);
  }
  make_span_current(w);
  glBindFramebuffer(GL_FRAMEBUFFER, picture.framebuffer);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  glScissor(scissor_box[0], scissor_box[1], scissor_box[2], scissor_box[3]);
  if (scissor)
    glEnable(GL_SCISSOR_TEST);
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

bool config_attrib(EGLDisplay d, EGLConfig c, EGLint name, EGLint *value) {
  *value = 0;
  return eglGetConfigAttrib(d, c, name, value) == EGL_TRUE;
}

// The configuration like `chosen` in every size but with no alpha, or
// `chosen` itself when it has none or the driver offers no such twin.
// Compositors blend a buffer that has alpha with whatever lies beneath, and
// the translucent block leaves alpha below 1: without an alpha channel the
// compositor shows exactly the colours drawn, as an X server does.
EGLConfig opaque_twin(EGLDisplay d, EGLConfig chosen) {
  constexpr EGLint SAME[] = {EGL_RED_SIZE,       EGL_GREEN_SIZE,
                             EGL_BLUE_SIZE,      EGL_DEPTH_SIZE,
                             EGL_STENCIL_SIZE,   EGL_SAMPLE_BUFFERS,
                             EGL_SAMPLES,        EGL_COLOR_BUFFER_TYPE};
  EGLint alpha = 0;
  if (!config_attrib(d, chosen, EGL_ALPHA_SIZE, &alpha) || alpha == 0)
    return chosen;
  EGLint renderable = 0;
  config_attrib(d, chosen, EGL_RENDERABLE_TYPE, &renderable);
  EGLint count = 0;
  if (!eglGetConfigs(d, nullptr, 0, &count) || count < 1)
    return chosen;
  std::vector<EGLConfig> all(static_cast<size_t>(count));
  if (!eglGetConfigs(d, all.data(), count, &count))
    return chosen;
  all.resize(static_cast<size_t>(count));
  for (EGLConfig c : all) {
    EGLint value = 0, surface = 0, types = 0;
    if (!config_attrib(d, c, EGL_ALPHA_SIZE, &value) || value != 0 ||
        !config_attrib(d, c, EGL_SURFACE_TYPE, &surface) ||
        !(surface & EGL_WINDOW_BIT) ||
        !config_attrib(d, c, EGL_RENDERABLE_TYPE, &types) ||
        (types & renderable) != renderable)
      continue;
    bool same = true;
    for (EGLint name : SAME) {
      EGLint a = 0, b = 0;
      same = same && config_attrib(d, c, name, &a) &&
             config_attrib(d, chosen, name, &b) && a == b;
    }
    if (same)
      return c;
  }
  return chosen;
}

// The plan's first request that matches, as on X, made opaque.
EGLConfig choose_config(EGLDisplay d) {
  EglConfigPlan plan;
  egl_config_plan(egl_config_settings(nullptr), EGL_ANY_VISUAL, &plan);
  for (int i = 0; i < plan.count; i++) {
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (eglChooseConfig(d, plan.requests[i].attribs.attribs, &config, 1,
                        &count) &&
        count >= 1)
      return opaque_twin(d, config);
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
  native_windows.push_back({handle, native, width, height, nullptr, nullptr});
}

void egl_wayland_register_span(Window handle,
                               const std::vector<EglSpanPart> &parts) {
  NativeWindow *w = find_window(handle);
  if (!w) {
    native_windows.push_back({handle, nullptr, 1, 1, nullptr,
                              new SpanTarget{}});
    w = &native_windows.back();
  }
  w->width = w->height = 1;
  for (const EglSpanPart &p : parts) {
    w->width = std::max(w->width, p.picture_width);
    w->height = std::max(w->height, p.picture_height);
  }
  SpanTarget *t = w->span;
  t->parts = parts;
  select_first(t);
  prune_span_surfaces(w);
  if (w->context) {
    make_span_current(w);
    for (const EglSpanPart &p : parts)
      gl_check_window_size(w->context, p.picture_width, p.picture_height);
    prune_pictures(w);
    bind_selected(w);
  }
}

void egl_wayland_select_span_parts(Window handle,
                                   const std::vector<size_t> &parts, int x,
                                   int y, int width, int height, bool more) {
  NativeWindow *w = find_window(handle);
  if (!w || !w->span)
    return;
  SpanTarget *t = w->span;
  t->selected.clear();
  for (size_t k : parts)
    if (k < t->parts.size())
      t->selected.push_back(k);
  t->scissor[0] = x;
  t->scissor[1] = y;
  t->scissor[2] = width;
  t->scissor[3] = height;
  if (!w->context)
    return;
  make_span_current(w);
  if (t->state_kept) {
    glPopAttrib();
    t->state_kept = false;
  }
  bind_selected(w);
  if (more) {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    t->state_kept = true;
  }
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
      if (w.span)
        for (const SpanSurface &ss : w.span->surfaces)
          eglDestroySurface(c->egl_display, ss.surface);
      if (c->egl_surface != EGL_NO_SURFACE)
        eglDestroySurface(c->egl_display, c->egl_surface);
      eglDestroyContext(c->egl_display, c->egl_context);
      free(c);
    }
    delete w.span;
    native_windows.erase(native_windows.begin() + static_cast<long>(k));
    return;
  }
}

EglWindowContext *egl_wayland_context_for_window(Window handle) {
  NativeWindow *w = find_window(handle);
  if (!w || (!w->native && !w->span))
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

  c->egl_surface = w->span ? EGL_NO_SURFACE : window_surface(c, w->native);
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
  w->context = c;
  if (w->span) {
    make_span_current(w);
    bind_selected(w);
    clear_gl_error();
    return c;
  }
  egl_make_current_or_die(c);
  // Frames are paced by the compositor's frame callbacks, never by a swap
  // that waits for one.
  eglSwapInterval(c->egl_display, 0);

  GLboolean double_buffered = GL_FALSE;
  glGetBooleanv(GL_DOUBLEBUFFER, &double_buffered);
  glDrawBuffer(double_buffered ? GL_BACK : GL_FRONT);
  clear_gl_error();
  return c;
}

namespace {

// A swap over a connection the compositor has closed fails; that is the
// compositor going away, not a fault of EGL.
void swap_or_lost(EGLDisplay d, EGLSurface s) {
  if (egl_wl_display && wl_display_get_error(egl_wl_display))
    host_wayland_connection_lost();
  if (!eglSwapBuffers(d, s)) {
    if (egl_wl_display && wl_display_get_error(egl_wl_display))
      host_wayland_connection_lost();
    egl_die("eglSwapBuffers");
  }
}

} // namespace

extern "C" void glXSwapBuffers(Display *, GLXDrawable) {
  EglWindowContext *c = current_egl_context;
  if (!c)
    return;
  swaps++;
  for (NativeWindow &w : native_windows)
    if (w.context == c && w.span) {
      present_span(&w);
      return;
    }
  swap_or_lost(c->egl_display, c->egl_surface);
}

namespace {

// The mode's clear of a span's part, done for the part's pixels alone.
// Through a scissor box smaller than the framebuffer GL draws a clear as
// a quad, which in Mesa's llvmpipe cost as much as the rest of the frame;
// filling the textures' rectangle sets the same values. False (and nothing
// done) where the clear is not the whole part's, or not plain.
bool clear_span_part(GLbitfield mask) {
  EglWindowContext *c = current_egl_context;
  if (!c || c->samples > 0)
    return false;
  NativeWindow *w = nullptr;
  for (NativeWindow &n : native_windows)
    if (n.context == c && n.span)
      w = &n;
  if (!w || w->span->selected.empty() || !w->span->clear_texture)
    return false;
  SpanTarget *t = w->span;
  const SpanPicture &p = picture_for(w, t->parts[t->selected[0]]);
  GLint framebuffer = 0, box[4];
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  glGetIntegerv(GL_SCISSOR_BOX, box);
  if (static_cast<GLuint>(framebuffer) != p.framebuffer ||
      !glIsEnabled(GL_SCISSOR_TEST) || glIsEnabled(GL_RASTERIZER_DISCARD) ||
      memcmp(box, t->scissor, sizeof box) != 0 ||
      (mask & ~(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT |
                GL_STENCIL_BUFFER_BIT)))
    return false;
  GLboolean color_mask[4], depth_mask = GL_FALSE;
  GLint stencil_mask = 0;
  glGetBooleanv(GL_COLOR_WRITEMASK, color_mask);
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
  glGetIntegerv(GL_STENCIL_WRITEMASK, &stencil_mask);
  bool stencil = p.depth_format == GL_DEPTH24_STENCIL8;
  bool depth_bits = mask & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  if ((mask & GL_COLOR_BUFFER_BIT) &&
      !(color_mask[0] && color_mask[1] && color_mask[2] && color_mask[3]))
    return false;
  // Depth and stencil share their texture and are set at once: a clear
  // of the depth alone sets the stencil too, which is taken only while the
  // stencil test is off (the engine never turns it on).
  if (depth_bits && stencil &&
      (!(mask & GL_DEPTH_BUFFER_BIT) || !depth_mask ||
       (stencil_mask & 0xff) != 0xff ||
       (!(mask & GL_STENCIL_BUFFER_BIT) && glIsEnabled(GL_STENCIL_TEST))))
    return false;
  if (depth_bits && !stencil && (!(mask & GL_DEPTH_BUFFER_BIT) || !depth_mask))
    return false;
  // The rows as the textures hold them.
  int y = t->flip_y ? p.height - (box[1] + box[3]) : box[1];
  if (mask & GL_COLOR_BUFFER_BIT) {
    GLfloat value[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, value);
    glClearTexSubImage(p.picture, 0, box[0], y, 0, box[2], box[3], 1, GL_RGBA,
                       GL_FLOAT, value);
  }
  if (depth_bits) {
    GLfloat depth = 1.0f;
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
    if (stencil) {
      GLint s = 0;
      glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &s);
      struct {
        GLfloat depth;
        GLuint stencil;
      } value = {depth, static_cast<GLuint>(s) & 0xff};
      glClearTexSubImage(p.depth_texture, 0, box[0], y, 0, box[2], box[3], 1,
                         GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV,
                         &value);
    } else {
      glClearTexSubImage(p.depth_texture, 0, box[0], y, 0, box[2], box[3], 1,
                         GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    }
  }
  return true;
}

} // namespace

// The mode's glClear comes here first: a span's part is cleared by
// clear_span_part, anything else by GL's own.
extern "C" void glClear(GLbitfield mask) {
  using ClearFn = void (*)(GLbitfield);
  static ClearFn real =
      reinterpret_cast<ClearFn>(dlsym(RTLD_NEXT, "glClear"));
  if (clear_span_part(mask))
    return;
  if (real)
    real(mask);
}

// The program's descriptor names the visual hooks; a Wayland surface has no
// visual to pick or vet, and the Wayland host never calls them.
Visual *gl_pick_visual_hook(Screen *) { return nullptr; }

Bool gl_validate_visual_hook(Screen *, const char *, Visual *) { return True; }
