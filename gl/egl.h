// The GL visual and the EGL context of a window. The program renders with
// OpenGL through EGL on the X11 platform and never uses GLX; display modes
// still call glXMakeCurrent and glXSwapBuffers, which this file defines with
// the GLX argument lists on top of EGL. The program is linked with its
// symbols exported, so these definitions win over any GLX function of the
// same name in the GL library.
//
// The choice of EGL configuration requests and context attributes is pure
// (egl_config_plan, egl_context_attribs) and tested without a display.
#pragma once

#include <EGL/egl.h>
#include <X11/Xlib.h>
#include <cstdint>
#include <cstdio>

// One per GL window; created by openGL_context_for_window, kept for the
// process. Its address is the GLX context handle modes pass around.
struct EglWindowContext {
  EGLDisplay egl_display;
  EGLSurface egl_surface;
  EGLContext egl_context;
  EGLConfig egl_config;
  EGLint samples; // per pixel, 0 when the configuration has none
};

// The few GLX types the entry points need. The context handle is our own
// record, so the GLX headers must never be included with this one.
typedef XID GLXDrawable;
typedef EglWindowContext *GLXContext;

// The context made current last; glXSwapBuffers swaps its surface.
extern EglWindowContext *current_egl_context;

extern "C" {
// Both ignore the display and drawable: the record carries everything.
// Aborts when ctx is null or EGL refuses; otherwise True.
Bool glXMakeCurrent(Display *dpy, GLXDrawable drawable, GLXContext ctx);
// Does nothing before the first glXMakeCurrent; aborts when EGL refuses.
void glXSwapBuffers(Display *dpy, GLXDrawable drawable);
}

// --- pure ---

// The resources that steer the configuration search.
struct EglConfigSettings {
  bool multi_sample;        // "multiSample"
  bool force_single_sample; // "forceSingleSample"
  bool prefers_glsl;        // "prefersGLSL"
};

constexpr int EGL_CONFIG_LIST_COUNT = 13;
constexpr int EGL_FIRST_SINGLE_SAMPLE_LIST = 4;
// Surface and buffer type, eight sizes, renderable type, native visual,
// terminator.
constexpr int EGL_CONFIG_ATTRIB_CAPACITY = 2 * 12 + 1;
constexpr int EGL_CONFIG_MAX_REQUESTS = 2 * EGL_CONFIG_LIST_COUNT;
// visual id meaning "any visual"
constexpr int32_t EGL_ANY_VISUAL = -1;

// An EGL_NONE-terminated attribute list; count excludes the terminator.
struct EglAttribList {
  EGLint attribs[EGL_CONFIG_ATTRIB_CAPACITY];
  int count;
};

// One eglChooseConfig request: which candidate list and pass it came from.
struct EglConfigRequest {
  int list; // 0..12
  int pass; // 0, or 1 for the second pass of prefersGLSL
  EglAttribList attribs;
};

// The requests to try, in order, until one yields exactly one config.
struct EglConfigPlan {
  EglConfigRequest requests[EGL_CONFIG_MAX_REQUESTS];
  int count;
};

void egl_config_plan(const EglConfigSettings &, int32_t visual_id,
                     EglConfigPlan *plan);
// The context attribute list: OpenGL 3.0 for GLSL, else 1.3 (also the
// fallback). EGL_NONE-terminated, static.
const EGLint *egl_context_attribs(bool glsl);
// What a window surface may measure. X addresses pixels with 16-bit signed
// coordinates (and a GL viewport can start no further out), so a side
// beyond 32767 cannot be drawn whole; Mesa's software rasteriser draws
// nothing at all into a surface 65535 wide. Its pixel samples (pixels times
// samples per pixel, counted as one when a configuration has none) are
// bounded too: that rasteriser silently draws nothing into a colour buffer
// of more than about 1.2 GB, its software swap computes row offsets in 32
// bits and fails past 2 GB, and its buffer size wraps to almost nothing at
// 4 GB, after which its threads write outside the buffer. A gigabyte at
// four bytes a sample keeps clear of all three and still holds
// 16384 x 16384.
constexpr long long GL_WINDOW_MAX_SIDE = 32767;
constexpr long long GL_WINDOW_MAX_SAMPLES = 1LL << 28;
// The most pixels a window surface with this many samples per pixel may
// have.
long long gl_window_pixel_limit(EGLint samples);
// Whether a window of this size is within both limits. Sizes are as X
// reports them (0 to 65535); a side of 0 always fits.
bool gl_window_size_fits(long long width, long long height, EGLint samples);

// A visual of the class asked for, as the choice among them sees it.
struct GlClassCandidate {
  int depth;
  int color_bits; // bits of red, green and blue (visual_color_bits)
  int colormap_size;
  bool native; // some configuration's native visual
  bool alike;  // same depth and class as some configuration's native visual
};
// Bits a visual gives to colour: those of its red, green and blue masks
// for TrueColor and DirectColor, its depth for the other classes. A depth
// beyond them is an alpha channel, which a compositing manager blends the
// windows beneath through.
int visual_color_bits(int visual_class, int depth, unsigned long red_mask,
                      unsigned long green_mask, unsigned long blue_mask);
// Index of the candidate a class name gets, -1 when GL draws into none
// (neither native nor alike): one without alpha before one with, then the
// most colour bits, then a native visual, then the larger colormap, then
// the later in the list among equals. A window takes an alpha channel
// only when the class has nothing else that GL draws into.
int gl_choose_class_candidate(const GlClassCandidate *candidates, int count);

// The name of an EGL error code ("EGL_BAD_MATCH"), or "unknown EGL error".
const char *egl_error_text(EGLint code);

// --- EGL and X ---

// The EGL display of the screen's X display and screen, or EGL_NO_DISPLAY.
// It is not initialised here.
EGLDisplay egl_display_for_screen(Screen *);
// *config is null when nothing matched (the reason is printed).
void find_egl_config(Screen *, EGLDisplay, int32_t visual_id,
                     EGLConfig *config);
// Initialises the screen's EGL display and returns the native visual of
// the configuration EGL prefers, or, where that one has an alpha channel,
// the class's opaque one that GL draws into (as a class name gets it); the
// default visual when there is no EGL.
Visual *get_gl_visual(Screen *);
bool validate_gl_visual(FILE *out, Screen *, const char *window_desc,
                        Visual *);
// Surface and context for the window, made current in EGL (but not
// recorded in current_egl_context). Never null: failures end the process,
// a window too large for the driver with one line and status 1.
EglWindowContext *openGL_context_for_window(Screen *, Window);
// Ends the program with one line and status 1 when the context's window,
// now of this size, is more than the driver can draw into; to be called
// before the driver sees the new size, that is, before the next frame.
void gl_check_window_size(const EglWindowContext *, int width, int height);

// Among the screen's visuals of the X visual class that a configuration of
// the search draws into, the one gl_choose_class_candidate takes (the most
// colour bits without alpha); null when EGL has none of them (or none at
// all). Initialises the screen's EGL display.
Visual *gl_deepest_visual_of_class(Screen *, int visual_class);

// --- shared by the window systems ---

// Makes the record's surface and context current in EGL; aborts when c is
// null or EGL refuses.
void egl_make_current_or_die(EglWindowContext *c);
// The configuration resources, read for the display (null on Wayland).
EglConfigSettings egl_config_settings(Display *);
// Says which EGL call failed and why, then aborts.
[[noreturn]] void egl_die(const char *call);

// The mode's visual hooks for the host. A class name gets the class's
// deepest opaque visual that GL draws into; other names but the GL
// keywords are left to the host. (On Wayland there are no visuals: the
// hooks are there for the program's descriptor and never called.)
Visual *gl_pick_visual_hook(Screen *);
Bool gl_validate_visual_hook(Screen *, const char *window_desc, Visual *);
