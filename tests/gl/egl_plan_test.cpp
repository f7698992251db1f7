// The EGL configuration requests chosen for each combination of the
// multiSample, forceSingleSample and prefersGLSL resources, and the
// context attribute lists.
#include <gtest/gtest.h>

#include "gl/egl.h"

#include <map>
#include <vector>

namespace {

constexpr EGLint ES3 = 0x40, ES = 0x01;

// An attribute list as a map, after checking that it is well formed: pairs,
// no name twice, EGL_NONE right after the counted part.
std::map<EGLint, EGLint> attrib_map(const EglAttribList &l) {
  std::map<EGLint, EGLint> m;
  EXPECT_EQ(l.count % 2, 0);
  EXPECT_LT(l.count, EGL_CONFIG_ATTRIB_CAPACITY);
  EXPECT_EQ(l.attribs[l.count], EGL_NONE);
  for (int i = 0; i + 1 < l.count; i += 2) {
    EXPECT_NE(l.attribs[i], EGL_NONE);
    EXPECT_TRUE(m.emplace(l.attribs[i], l.attribs[i + 1]).second)
        << "attribute 0x" << std::hex << l.attribs[i] << " twice";
  }
  return m;
}

struct PlanCase {
  bool multi_sample, force_single_sample, prefers_glsl;
  int first_list;
  std::vector<EGLint> renderable_per_pass;
};

const PlanCase PLAN_CASES[] = {
    {false, false, false, 4, {ES}},
    {true, false, false, 0, {ES}},
    {true, true, false, 4, {ES}},
    {false, true, false, 4, {ES}},
    {false, false, true, 4, {ES3, ES}},
    {true, false, true, 0, {ES3, ES}},
    {true, true, true, 4, {ES3, ES}},
    {false, true, true, 4, {ES3, ES}},
};

TEST(EglConfigPlan, ListsAndPassesForEachResourceCombination) {
  for (const PlanCase &c : PLAN_CASES) {
    SCOPED_TRACE(testing::Message()
                 << "multiSample " << c.multi_sample << " forceSingleSample "
                 << c.force_single_sample << " prefersGLSL " << c.prefers_glsl);
    EglConfigPlan plan;
    egl_config_plan({c.multi_sample, c.force_single_sample, c.prefers_glsl},
                    EGL_ANY_VISUAL, &plan);
    int per_pass = EGL_CONFIG_LIST_COUNT - c.first_list;
    ASSERT_EQ(plan.count,
              per_pass * static_cast<int>(c.renderable_per_pass.size()));
    for (int i = 0; i < plan.count; i++) {
      const EglConfigRequest &r = plan.requests[i];
      int pass = i / per_pass;
      EXPECT_EQ(r.pass, pass);
      EXPECT_EQ(r.list, c.first_list + i % per_pass);
      auto m = attrib_map(r.attribs);
      EXPECT_EQ(m[EGL_RENDERABLE_TYPE], c.renderable_per_pass[pass]);
      EXPECT_EQ(m.count(EGL_NATIVE_VISUAL_ID), 0u);
    }
  }
}

// The thirteen candidates in full: -1 marks an absent attribute.
struct Sizes {
  EGLint red, green, blue, alpha, depth, stencil, sample_buffers, samples;
};
const Sizes CANDIDATES[EGL_CONFIG_LIST_COUNT] = {
    {8, 8, 8, 8, 8, 1, 1, 8},       {8, 8, 8, 8, 8, 1, 1, 6},
    {8, 8, 8, 8, 8, 1, 1, 4},       {8, 8, 8, 8, 8, 1, 1, 2},
    {8, 8, 8, 8, 8, 1, -1, -1},     {8, 8, 8, -1, 8, 1, -1, -1},
    {4, 4, 4, -1, 4, 1, -1, -1},    {2, 2, 2, -1, 2, 1, -1, -1},
    {8, 8, 8, 8, 8, -1, -1, -1},    {8, 8, 8, -1, 8, -1, -1, -1},
    {4, 4, 4, -1, 4, -1, -1, -1},   {2, 2, 2, -1, 2, -1, -1, -1},
    {1, 1, 1, -1, 1, -1, -1, -1},
};

TEST(EglConfigPlan, EachCandidateListInOrderWithTheVisualAppended) {
  EglConfigPlan plan;
  egl_config_plan({true, false, false}, 0x21, &plan);
  ASSERT_EQ(plan.count, EGL_CONFIG_LIST_COUNT);
  for (int list = 0; list < EGL_CONFIG_LIST_COUNT; list++) {
    SCOPED_TRACE(testing::Message() << "list " << list);
    const Sizes &s = CANDIDATES[list];
    std::vector<EGLint> want = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT,
                                EGL_COLOR_BUFFER_TYPE, EGL_RGB_BUFFER};
    const std::pair<EGLint, EGLint> sizes[] = {
        {EGL_RED_SIZE, s.red},         {EGL_GREEN_SIZE, s.green},
        {EGL_BLUE_SIZE, s.blue},       {EGL_ALPHA_SIZE, s.alpha},
        {EGL_DEPTH_SIZE, s.depth},     {EGL_STENCIL_SIZE, s.stencil},
        {EGL_SAMPLE_BUFFERS, s.sample_buffers}, {EGL_SAMPLES, s.samples}};
    for (auto [name, value] : sizes)
      if (value != -1) {
        want.push_back(name);
        want.push_back(value);
      }
    for (EGLint v : {EGL_RENDERABLE_TYPE, ES, EGL_NATIVE_VISUAL_ID, 0x21})
      want.push_back(v);
    const EglAttribList &got = plan.requests[list].attribs;
    attrib_map(got);
    ASSERT_EQ(got.count, static_cast<int>(want.size()));
    EXPECT_EQ(std::vector<EGLint>(got.attribs, got.attribs + got.count), want);
  }
}

TEST(EglConfigPlan, LongestRequestFitsWithItsTerminator) {
  EglConfigPlan plan;
  egl_config_plan({true, false, true}, 0x7fffffff, &plan);
  EXPECT_EQ(plan.requests[0].attribs.count, EGL_CONFIG_ATTRIB_CAPACITY - 1);
  EXPECT_EQ(plan.count, EGL_CONFIG_MAX_REQUESTS);
}

TEST(EglContextAttribs, GlslAskFor30ElseFor13) {
  const EGLint *glsl = egl_context_attribs(true);
  const EGLint *compat = egl_context_attribs(false);
  EXPECT_EQ(std::vector<EGLint>(glsl, glsl + 5),
            (std::vector<EGLint>{EGL_CONTEXT_MAJOR_VERSION, 3,
                                 EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE}));
  EXPECT_EQ(std::vector<EGLint>(compat, compat + 5),
            (std::vector<EGLint>{EGL_CONTEXT_MAJOR_VERSION, 1,
                                 EGL_CONTEXT_MINOR_VERSION, 3, EGL_NONE}));
}

TEST(EglErrorText, CodesByName) {
  EXPECT_STREQ(egl_error_text(EGL_SUCCESS), "EGL_SUCCESS");
  EXPECT_STREQ(egl_error_text(EGL_NOT_INITIALIZED), "EGL_NOT_INITIALIZED");
  EXPECT_STREQ(egl_error_text(EGL_BAD_MATCH), "EGL_BAD_MATCH");
  EXPECT_STREQ(egl_error_text(EGL_CONTEXT_LOST), "EGL_CONTEXT_LOST");
  EXPECT_STREQ(egl_error_text(0x2fff), "unknown EGL error");
  EXPECT_STREQ(egl_error_text(0x300f), "unknown EGL error");
}

// What the driver is trusted to hold: 32767 a side and 2^28 pixel samples.
TEST(GlWindowSize, SidesAndPixelSamplesWithinTheLimits) {
  struct Case {
    long long w, h;
    EGLint samples;
    bool fits;
  } cases[] = {
      {1280, 720, 0, true},
      {16384, 16384, 0, true},   // exactly 2^28
      {16384, 16384, 1, true},   // one sample counts as none
      {16385, 16384, 0, false},
      {16384, 16385, 0, false},
      {32767, 8192, 0, true},    // a wide desktop: still under 2^28
      {32767, 8193, 0, false},
      {17345, 17345, 0, false},  // where the rasteriser stops drawing
      {23170, 23170, 0, false},  // where its swap fails
      {32767, 32767, 0, false},  // where its buffer size wraps
      {24200, 100, 0, true},
      {100, 32767, 0, true},
      {32767, 1, 0, true},
      {32768, 1, 0, false},      // beyond X's 16-bit coordinates
      {1, 32768, 0, false},
      {65535, 1, 0, false},
      {65535, 65535, 0, false},
      {34463, 34463, 0, false},  // what -geometry 99999x99999 gives
      {8192, 8192, 4, true},     // 2^28 samples at 4 a pixel
      {8193, 8192, 4, false},
      {11585, 11585, 4, false},  // where 4-sample buffers stop drawing
      {0, 99999, 0, true},       // nothing to draw
      {99999, 0, 4, true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(gl_window_size_fits(c.w, c.h, c.samples), c.fits)
        << c.w << "x" << c.h << " samples " << c.samples;
  EXPECT_EQ(gl_window_pixel_limit(0), 268435456);
  EXPECT_EQ(gl_window_pixel_limit(1), 268435456);
  EXPECT_EQ(gl_window_pixel_limit(4), 67108864);
  EXPECT_EQ(gl_window_pixel_limit(8), 33554432);
}

} // namespace

// The choice among the visuals of a class: GL must draw into it; then one
// without alpha, the most colour bits, a configuration's own visual before
// a look-alike, the larger colormap, the later of equals.
TEST(GlClassCandidate, DeepestOpaqueThatGlDrawsInto) {
  using C = GlClassCandidate;
  struct Case {
    const char *what;
    std::vector<C> list;
    int chosen;
  } cases[] = {
      {"none drawable",
       {{32, 24, 256, false, false}, {24, 24, 256, false, false}}, -1},
      {"empty", {}, -1},
      // Xvfb's depth-32 visual for compositing, which Mesa 22 has no
      // configuration for, beside its depth-24 ones.
      {"deeper but not drawable",
       {{24, 24, 256, true, false}, {32, 24, 256, false, false},
        {24, 24, 256, false, true}},
       0},
      // Mesa 25 draws into it, wherever it stands in the list.
      {"same colour bits: the one without alpha, after",
       {{24, 24, 256, true, false}, {32, 24, 256, true, false}}, 0},
      {"same colour bits: the one without alpha, before",
       {{32, 24, 256, true, false}, {24, 24, 256, true, false},
        {32, 24, 256, true, false}},
       1},
      {"an opaque look-alike before a native ARGB visual",
       {{32, 24, 256, true, false}, {24, 24, 256, false, true}}, 1},
      // A 16-bit screen whose depth-32 visual has more colour bits.
      {"fewer colour bits without alpha before more with",
       {{32, 24, 256, true, false}, {16, 16, 64, true, false}}, 1},
      {"alpha only where nothing else is drawable",
       {{15, 15, 32, false, false}, {32, 24, 256, true, false}}, 1},
      {"of two with alpha, more colour bits",
       {{32, 30, 1024, true, false}, {32, 24, 256, true, false}}, 0},
      {"deeper alike wins over shallower native",
       {{16, 16, 64, true, false}, {24, 24, 256, false, true}}, 1},
      {"30 colour bits before 24",
       {{30, 30, 1024, false, true}, {24, 24, 256, true, false}}, 0},
      {"native before alike at one depth",
       {{24, 24, 256, false, true}, {24, 24, 256, true, false},
        {24, 24, 256, false, true}},
       1},
      {"larger colormap",
       {{24, 24, 64, true, false}, {24, 24, 256, true, false},
        {24, 24, 128, true, false}},
       1},
      {"later of equals",
       {{24, 24, 256, true, false}, {24, 24, 256, true, false}}, 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(gl_choose_class_candidate(c.list.data(),
                                        static_cast<int>(c.list.size())),
              c.chosen)
        << c.what;
}

// Colour bits from the masks, where the rest of the depth is alpha.
TEST(GlClassCandidate, ColourBitsOfAVisual) {
  struct Case {
    int visual_class, depth;
    unsigned long red, green, blue;
    int bits;
  } cases[] = {
      {TrueColor, 24, 0xff0000, 0xff00, 0xff, 24},
      {TrueColor, 32, 0xff0000, 0xff00, 0xff, 24}, // ARGB
      {TrueColor, 32, 0xff, 0xff00, 0xff0000, 24}, // ABGR
      {DirectColor, 32, 0xff0000, 0xff00, 0xff, 24},
      {TrueColor, 30, 0x3ff00000, 0xffc00, 0x3ff, 30},
      {TrueColor, 32, 0x3ff00000, 0xffc00, 0x3ff, 30}, // 2-10-10-10
      {TrueColor, 16, 0xf800, 0x7e0, 0x1f, 16},
      {TrueColor, 15, 0x7c00, 0x3e0, 0x1f, 15},
      {PseudoColor, 8, 0, 0, 0, 8}, // no masks: the depth is all colour
      {StaticGray, 1, 0, 0, 0, 1},
      {GrayScale, 8, 0, 0, 0, 8},
  };
  for (const Case &c : cases)
    EXPECT_EQ(visual_color_bits(c.visual_class, c.depth, c.red, c.green,
                                c.blue),
              c.bits)
        << "class " << c.visual_class << " depth " << c.depth;
}
