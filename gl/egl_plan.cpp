// Which EGL configurations to ask for, in which order, and the context
// attributes: pure tables and the rules that pick from them.
#include "gl/egl.h"

#include <array>
#include <cstdlib>

namespace {

// Builds ordered tables of EGL config requests, and answers small questions about context
// attributes, window size and visuals, without calling EGL, GL or X. A caller fills a plan from
// its settings, tries the requests in order and takes the first that matches, so the order is the
// preference. Each request carries its own finished attribute list, assembled from one table row
// by the append helpers. No state is kept between calls, so the remaining functions can be used in
// any order.
constexpr EGLint ABSENT = -1;

// Sizes of one candidate request; ABSENT leaves the attribute out.
struct EglCandidate {
  EGLint red, green, blue, alpha, depth, stencil, sample_buffers, samples;
};

// Lists 0-3 ask for multisampling; EGL takes the sizes as minimums.
constexpr std::array<EglCandidate, EGL_CONFIG_LIST_COUNT> EGL_CANDIDATES = {{
    {8, 8, 8, 8, 8, 1, 1, 8},
    {8, 8, 8, 8, 8, 1, 1, 6},
    {8, 8, 8, 8, 8, 1, 1, 4},
    {8, 8, 8, 8, 8, 1, 1, 2},
    {8, 8, 8, 8, 8, 1, ABSENT, ABSENT},
    {8, 8, 8, ABSENT, 8, 1, ABSENT, ABSENT},
    {4, 4, 4, ABSENT, 4, 1, ABSENT, ABSENT},
    {2, 2, 2, ABSENT, 2, 1, ABSENT, ABSENT},
    {8, 8, 8, 8, 8, ABSENT, ABSENT, ABSENT},
    {8, 8, 8, ABSENT, 8, ABSENT, ABSENT, ABSENT},
    {4, 4, 4, ABSENT, 4, ABSENT, ABSENT, ABSENT},
    {2, 2, 2, ABSENT, 2, ABSENT, ABSENT, ABSENT},
    {1, 1, 1, ABSENT, 1, ABSENT, ABSENT, ABSENT},
}};
// Guarantees that a plan limited to single-sample lists still has at least one request.
static_assert(EGL_FIRST_SINGLE_SAMPLE_LIST < EGL_CONFIG_LIST_COUNT);

// The renderable types asked for; the ES bits, as the search always has,
// although the context is made for desktop OpenGL.
constexpr EGLint RENDERABLE_ES3 = 0x40; // EGL_OPENGL_ES3_BIT
constexpr EGLint RENDERABLE_ES = 0x01;  // EGL_OPENGL_ES_BIT

// Appends one pair and keeps the list terminated; the bound is checked
// for the pair and the terminator.
void egl_attrib_add(EglAttribList *list, EGLint name, EGLint value) {
  // The count leaves out the terminator, so a pair needs three free places: two for itself and one
  // for EGL_NONE. The fullest list here has 12 pairs, which is 24 values and 25 places.
  if (list->count + 3 > EGL_CONFIG_ATTRIB_CAPACITY)
    abort();
  list->attribs[list->count++] = name;
  list->attribs[list->count++] = value;
  list->attribs[list->count] = EGL_NONE;
}

void egl_attrib_add_present(EglAttribList *list, EGLint name, EGLint value) {
  // A size of 0 would still be written; only ABSENT drops the pair, and EGL's default for that
  // attribute then applies.
  if (value != ABSENT)
    egl_attrib_add(list, name, value);
}

void egl_candidate_attribs(const EglCandidate &c, EGLint renderable,
                           int32_t visual_id, EglAttribList *list) {
  // Resetting both makes the result independent of what the list held before.
  list->count = 0;
  list->attribs[0] = EGL_NONE;
  egl_attrib_add(list, EGL_SURFACE_TYPE, EGL_WINDOW_BIT);
  egl_attrib_add(list, EGL_COLOR_BUFFER_TYPE, EGL_RGB_BUFFER);
  egl_attrib_add_present(list, EGL_RED_SIZE, c.red);
  egl_attrib_add_present(list, EGL_GREEN_SIZE, c.green);
  egl_attrib_add_present(list, EGL_BLUE_SIZE, c.blue);
  egl_attrib_add_present(list, EGL_ALPHA_SIZE, c.alpha);
  egl_attrib_add_present(list, EGL_DEPTH_SIZE, c.depth);
  egl_attrib_add_present(list, EGL_STENCIL_SIZE, c.stencil);
  egl_attrib_add_present(list, EGL_SAMPLE_BUFFERS, c.sample_buffers);
  egl_attrib_add_present(list, EGL_SAMPLES, c.samples);
  egl_attrib_add(list, EGL_RENDERABLE_TYPE, renderable);
  if (visual_id != EGL_ANY_VISUAL)
    egl_attrib_add(list, EGL_NATIVE_VISUAL_ID, visual_id);
}

constexpr EGLint CONTEXT_COMPATIBILITY[] = {
    EGL_CONTEXT_MAJOR_VERSION, 1, EGL_CONTEXT_MINOR_VERSION, 3, EGL_NONE};
constexpr EGLint CONTEXT_GLSL[] = {
    EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};

} // namespace

// The largest plan, with multisampling and prefers_glsl, has twice EGL_CONFIG_LIST_COUNT requests,
// and the array must hold them because the loop checks no bound.
void egl_config_plan(const EglConfigSettings &settings, int32_t visual_id,
                     EglConfigPlan *plan) {
  // force_single_sample wins over multi_sample.
  int first = settings.multi_sample && !settings.force_single_sample
                  ? 0
                  : EGL_FIRST_SINGLE_SAMPLE_LIST;
  int passes = settings.prefers_glsl ? 2 : 1;
  plan->count = 0;
  for (int pass = 0; pass < passes; pass++) {
    // The ES3 pass runs through every list before the ES pass starts, so even the smallest ES3
    // sizes come ahead of the best ES ones.
    EGLint renderable =
        settings.prefers_glsl && pass == 0 ? RENDERABLE_ES3 : RENDERABLE_ES;
    for (int list = first; list < EGL_CONFIG_LIST_COUNT; list++) {
      EglConfigRequest &r = plan->requests[plan->count++];
      r.list = list;
      r.pass = pass;
      egl_candidate_attribs(EGL_CANDIDATES[list], renderable, visual_id,
                            &r.attribs);
    }
  }
}

// The result points at constant static data: it stays valid and must not be freed. The Wayland
// code retries with false when the GLSL context cannot be created.
const EGLint *egl_context_attribs(bool glsl) {
  return glsl ? CONTEXT_GLSL : CONTEXT_COMPATIBILITY;
}

long long gl_window_pixel_limit(EGLint samples) {
  // Sample counts of 0 and 1 both mean one sample per pixel; 4 samples leave a quarter of the
  // pixels.
  return GL_WINDOW_MAX_SAMPLES / (samples > 1 ? samples : 1);
}

bool gl_window_size_fits(long long width, long long height, EGLint samples) {
  // Empty sizes count as fitting, and returning here also keeps a zero width out of the division
  // below.
  if (width <= 0 || height <= 0)
    return true;
  if (width > GL_WINDOW_MAX_SIDE || height > GL_WINDOW_MAX_SIDE)
    return false;
  // Dividing instead of multiplying keeps any size clear of overflow.
  return height <= gl_window_pixel_limit(samples) / width;
}

const char *egl_error_text(EGLint code) {
  switch (code) {
  case EGL_SUCCESS: return "EGL_SUCCESS";
  case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
  case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
  case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
  case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
  case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
  case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
  case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
  case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
  case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
  case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
  case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
  case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
  case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
  case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
  default: return "unknown EGL error";
  }
}

int visual_color_bits(int visual_class, int depth, unsigned long red_mask,
                      unsigned long green_mask, unsigned long blue_mask) {
  // For the mask classes only colour bits count: a depth of 32 with three 8-bit masks gives 24.
  if (visual_class != TrueColor && visual_class != DirectColor)
    return depth;
  return __builtin_popcountl(red_mask | green_mask | blue_mask);
}

// Returns the index of the best candidate in one pass, or -1 when the list is empty or no entry is
// native or alike.
int gl_choose_class_candidate(const GlClassCandidate *candidates, int count) {
  int best = -1;
  for (int i = 0; i < count; i++) {
    const GlClassCandidate &c = candidates[i];
    if (!c.native && !c.alike)
      continue;
    if (best < 0) {
      best = i;
      continue;
    }
    const GlClassCandidate &b = candidates[best];
    // Depth beyond the colour bits is taken as alpha, and having none outranks everything else:
    // depth 16 with 16 colour bits beats depth 32 with 24. After that come more colour bits, then
    // native, then the larger colormap.
    bool c_alpha = c.depth > c.color_bits, b_alpha = b.depth > b.color_bits;
    // Later entries win complete ties, as among visuals of a class.
    if (c_alpha != b_alpha ? !c_alpha
        : c.color_bits != b.color_bits ? c.color_bits > b.color_bits
        : c.native != b.native ? c.native
                               : c.colormap_size >= b.colormap_size)
      best = i;
  }
  return best;
}
