// Visual lookup and queries on real servers: a 24-bit screen (TrueColor
// 0x21 by default, DirectColor 0x22, TrueColor depth 32; GLX off so that
// it lists nothing else), an 8-bit screen with one visual of each class,
// and both together as two screens of one display.
#include <gtest/gtest.h>

#include "gl/visual.h"
#include "tests/gl/gl_test_server.h"

#include <cstdlib>

namespace {

constexpr const char *SCREEN_24 = "1280x1024x24";
constexpr const char *SCREEN_8 = "1024x768x8";
constexpr const char *NO_GLX = "-extension GLX";

VisualID id_of(Visual *v) { return v ? XVisualIDFromVisual(v) : 0; }

struct Captured {
  Visual *visual;
  std::string err;
};

Captured get_visual_captured(Screen *s, const char *name, bool writable,
                             bool verbose) {
  testing::internal::CaptureStderr();
  Visual *v = get_visual(s, name, writable, verbose);
  return {v, testing::internal::GetCapturedStderr()};
}

class Visual24 : public testing::Test {
protected:
  GlTestServer server{SCREEN_24, NO_GLX};
  Screen *s = nullptr;
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    s = server.screen();
  }
};

struct LookupCase {
  const char *name;
  bool prefer_writable;
  VisualID want; // 0: null
  const char *message; // exact stderr when verbose
};

TEST_F(Visual24, NamesKeywordsAndIds) {
  const VisualID deepest_true = id_of(deepest_visual_of_class(s, TrueColor));
  ASSERT_NE(deepest_true, 0u);
  ASSERT_EQ(visual_depth(s, deepest_visual_of_class(s, TrueColor)), 32);
  const LookupCase cases[] = {
      {"DEFAULT", false, 0x21, ""},
      {"default", true, 0x21, ""},
      {"TrueColor", false, deepest_true, ""},
      {"directCOLOR", false, 0x22, ""},
      {"0x21", false, 0x21, ""},
      {"33", false, 0x21, ""},
      {"0x21 ", false, 0x21, ""},
      {"0X22", false, 0x22, ""},
      {"best", false, deepest_true, ""},
      {"", false, deepest_true, ""},
      {"color", false, 0x21, ""},
      {"gl", false, deepest_true, ""},
      {"33x", false, 0x21, "engine: unrecognized visual \"33x\".\n"},
      {"0x21z", false, 0x21, "engine: unrecognized visual \"0x21z\".\n"},
      {"Bogus", false, 0x21, "engine: unrecognized visual \"bogus\".\n"},
      {"0x99", false, 0, "engine: no visual with id 0x99.\n"},
      {"PseudoColor", false, 0, "engine: no visual of class pseudocolor.\n"},
      {"Mono", false, 0, "engine: no monochrome visuals.\n"},
      {"grey", true, 0, "engine: no GrayScale or StaticGray visuals.\n"},
  };
  for (const LookupCase &c : cases) {
    SCOPED_TRACE(std::string("name \"") + c.name + "\"");
    Captured verbose = get_visual_captured(s, c.name, c.prefer_writable, true);
    EXPECT_EQ(id_of(verbose.visual), c.want);
    EXPECT_EQ(verbose.err, c.message);
    // Quiet lookups say nothing, except about a name nobody understands.
    Captured quiet = get_visual_captured(s, c.name, c.prefer_writable, false);
    EXPECT_EQ(id_of(quiet.visual), c.want);
    bool unrecognized = std::string(c.message).find("unrecognized") == 0 ||
                        std::string(c.message).find("engine: unrecognized") == 0;
    EXPECT_EQ(quiet.err, unrecognized ? c.message : "");
  }
}

TEST_F(Visual24, NullNameIsBest) {
  EXPECT_EQ(get_visual(s, nullptr, false, true),
            best_visual_for_screen(s, false, false));
}

TEST_F(Visual24, Queries) {
  Visual *tc = server.visual(0, 0x21), *dc = server.visual(0, 0x22);
  ASSERT_TRUE(tc && dc);
  EXPECT_EQ(screen_number(s), 0);
  EXPECT_EQ(id_to_visual(s, 0x21), tc);
  EXPECT_EQ(id_to_visual(s, 0x7777), nullptr);
  EXPECT_EQ(visual_depth(s, tc), 24);
  EXPECT_EQ(visual_class(s, tc), TrueColor);
  EXPECT_EQ(visual_class(s, dc), DirectColor);
  EXPECT_FALSE(has_writable_cells(s, tc));
  EXPECT_TRUE(has_writable_cells(s, dc));
  EXPECT_EQ(deepest_visual_of_class(s, PseudoColor), nullptr);
  EXPECT_EQ(deepest_visual_of_class(s, DirectColor), dc);
}

TEST_F(Visual24, ResourceNamesTheVisualOrFallsBackToDefault) {
  struct {
    const char *lines;
    VisualID want;
  } cases[] = {
      {"", id_of(best_visual_for_screen(s, false, false))},
      {"*visualID: DirectColor\n", 0x22},
      {"*visualID: 34\n", 0x22},
      {"*visualID: pseudocolor\n", 0x21}, // none: default visual
      {"*visualID: 0x4242\n", 0x21},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.lines);
    server.set_resources(c.lines);
    testing::internal::CaptureStderr();
    Visual *v = get_visual_resource(s, "visualID", "VisualID", false);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(id_of(v), c.want);
  }
}

// Among visuals of equal depth and colormap size the server's last one
// wins; the GLX extension lists dozens of identical TrueColor visuals.
TEST(VisualTies, LaterOfEqualVisualsWins) {
  GlTestServer server(SCREEN_24);
  ASSERT_TRUE(server.ok());
  XVisualInfo tmpl = {};
  tmpl.c_class = TrueColor;
  tmpl.screen = 0;
  int n = 0;
  XVisualInfo *all = XGetVisualInfo(server.dpy, VisualClassMask | VisualScreenMask,
                                    &tmpl, &n);
  ASSERT_GT(n, 3);
  int max_depth = 0;
  for (int i = 0; i < n; i++)
    max_depth = std::max(max_depth, all[i].depth);
  int last = -1, equal = 0;
  for (int i = 0; i < n; i++)
    if (all[i].depth == max_depth) {
      last = i;
      equal++;
    }
  ASSERT_GT(equal, 1) << "needs several visuals of the deepest depth";
  EXPECT_EQ(deepest_visual_of_class(server.screen(), TrueColor),
            all[last].visual);
  XFree(all);
}

class Visual8 : public testing::Test {
protected:
  GlTestServer server{SCREEN_8};
  Screen *s = nullptr;
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    s = server.screen();
  }
  VisualID deepest(int c) { return id_of(deepest_visual_of_class(s, c)); }
};

TEST_F(Visual8, EveryClassAndItsCells) {
  struct {
    int visual_class;
    bool writable;
  } classes[] = {{StaticGray, false},  {GrayScale, true},  {StaticColor, false},
                 {PseudoColor, true},  {TrueColor, false}, {DirectColor, true}};
  for (auto c : classes) {
    SCOPED_TRACE(visual_class_name(c.visual_class));
    Visual *v = deepest_visual_of_class(s, c.visual_class);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(visual_class(s, v), c.visual_class);
    EXPECT_EQ(visual_depth(s, v), 8);
    EXPECT_EQ(has_writable_cells(s, v), c.writable);
    // The class name reaches the same visual.
    EXPECT_EQ(get_visual(s, visual_class_name(c.visual_class), false, true), v);
  }
  ASSERT_EQ(visual_class(s, DefaultVisualOfScreen(s)), PseudoColor);
}

TEST_F(Visual8, KeywordsOnAnEightBitScreen) {
  VisualID pseudo = deepest(PseudoColor);
  // TrueColor of depth 8 is too shallow to be taken at once.
  EXPECT_EQ(id_of(best_visual_for_screen(s, false, false)), pseudo);
  EXPECT_EQ(id_of(best_visual_for_screen(s, true, false)), pseudo);
  EXPECT_EQ(id_of(get_visual(s, "Gray", false, true)), deepest(StaticGray));
  EXPECT_EQ(id_of(get_visual(s, "grey", true, true)), deepest(GrayScale));
  EXPECT_EQ(id_of(get_visual(s, "color", false, true)),
            id_of(DefaultVisualOfScreen(s)));
  // Half of the deepest listed depth (32) has no TrueColor visual, nor
  // has 12: the deepest TrueColor one is taken.
  EXPECT_EQ(id_of(get_visual(s, "GL", false, true)), deepest(TrueColor));
}

class VisualTwoScreens : public testing::Test {
protected:
  GlTestServer server{std::string(SCREEN_24) + " " + SCREEN_8, NO_GLX};
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    ASSERT_EQ(ScreenCount(server.dpy), 2);
  }
};

TEST_F(VisualTwoScreens, SimilarVisualOnTheOtherScreen) {
  Screen *s0 = server.screen(0), *s1 = server.screen(1);
  EXPECT_EQ(screen_number(s1), 1);
  // Same class and depth exists: TrueColor 24 has no twin on screen 1, so
  // the same class at another depth is taken.
  Visual *tc24 = server.visual(0, 0x21);
  Visual *got = find_similar_visual(s0, s1, tc24);
  EXPECT_EQ(visual_class(s1, got), TrueColor);
  EXPECT_EQ(visual_depth(s1, got), 8);
  // A PseudoColor visual has no class twin on screen 0: its default.
  Visual *pseudo = deepest_visual_of_class(s1, PseudoColor);
  EXPECT_EQ(find_similar_visual(s1, s0, pseudo), DefaultVisualOfScreen(s0));
  // Same class and depth: DirectColor 8 maps onto itself.
  Visual *dc8 = deepest_visual_of_class(s1, DirectColor);
  EXPECT_EQ(find_similar_visual(s1, s1, dc8), dc8);
  // Ids are per screen.
  EXPECT_EQ(id_to_visual(s1, XVisualIDFromVisual(tc24)) == tc24, false);
}

TEST_F(VisualTwoScreens, VisualOfAnotherScreenAborts) {
  gl_test_use_threadsafe_death_tests();
  Visual *tc24 = server.visual(0, 0x21);
  ASSERT_NE(tc24, nullptr);
  Screen *s1 = server.screen(1);
  if (id_to_visual(s1, 0x21))
    GTEST_SKIP() << "screen 1 lists id 0x21 too";
  EXPECT_DEATH(visual_depth(s1, tc24), "");
  EXPECT_DEATH(has_writable_cells(s1, tc24), "");
  EXPECT_DEATH(find_similar_visual(s1, server.screen(0), tc24), "");
}

} // namespace
