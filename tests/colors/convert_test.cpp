/*
 * Checks the colour conversions and the palette builders by value, without a display: every
 * builder gets null for its display arguments, fills an XColor array and updates a count. rgb_of
 * brings converted colours and XColor entries to one comparable type, so expected palettes are
 * written as hsv_to_rgb calls and rest on the hand-computed cases for that function. The random
 * builders draw from one global generator, so their tests hold a SavedRandom while they run. Where
 * a test predicts the draws, it records them first and rewinds the state before calling the
 * builder.
 */
#include <gtest/gtest.h>

#include "base/host.h"
#include "base/yarandom.h"
#include "colors/colors.h"
#include "colors/colors_internal.h"
#include "tests/support/modeshim_stderr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Components are 16-bit as in XColor and equality has no tolerance, so a result off by a single
// unit of 65535 fails its case.
struct Rgb {
  unsigned short r, g, b;
  bool operator==(const Rgb &) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Rgb. Without it a failed comparison prints raw bytes.
void PrintTo(const Rgb &c, std::ostream *os) {
  *os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// c starts uninitialised and relies on hsv_to_rgb writing all three components.
Rgb rgb_of(int hue, double s, double v) {
  Rgb c;
  hsv_to_rgb(hue, s, v, &c.r, &c.g, &c.b);
  return c;
}

// Drops pixel and flags, so palettes compare by colour alone and flags need checks of their own.
Rgb rgb_of(const XColor &c) { return {c.red, c.green, c.blue}; }

TEST(HsvToRgb, HandComputedCases) {
  struct Case {
    int hue;
    double s, v;
    Rgb rgb;
  };
  // Components are cut, not rounded. Hue 90 with s 0.5 is sector 1 at f = 0.5: q = 1 - 0.5 × 0.5 =
  // 0.75 gives 49151.25, stored as 49151, and p = 0.5 gives 32767.5, stored as 32767. Hue -90 is
  // expected as (65535, 0, 65535), the colour of hue 300; adding a full turn would give 270 and a
  // red of 32767.
  const Case cases[] = {
      {0, 1, 1, {65535, 0, 0}},
      {120, 1, 1, {0, 65535, 0}},
      {240, 1, 1, {0, 0, 65535}},
      {360, 1, 1, {65535, 0, 0}},     // a full turn is hue 0
      {840, 1, 1, {0, 65535, 0}},     // 840 = 720 + 120
      {60, 1, 1, {65535, 65535, 0}},  // sector boundary: f = 0
      {30, 1, 1, {65535, 32767, 0}},  // t = 0.5, truncated
      {45, 1, 1, {65535, 49151, 0}},  // t = 0.75
      {90, 0.5, 1, {49151, 65535, 32767}}, // q = 0.75, p = 0.5
      {180, 1, 0.5, {0, 32767, 32767}},
      {330, 1, 1, {65535, 0, 32767}}, // sector 5: (v, p, q)
      {0, 0, 0.5, {32767, 32767, 32767}}, // no saturation: grey
      {200, 0, 1, {65535, 65535, 65535}},
      {0, 1.5, 1, {65535, 0, 0}},     // saturation held at 1
      {0, 1, -0.2, {0, 0, 0}},        // value held at 0
      {0, 1, 7, {65535, 0, 0}},       // value held at 1
      // Negative hues take the negative sectors; the components stay in
      // range instead of wrapping.
      {-30, 1, 1, {65535, 0, 0}},
      {-90, 1, 1, {65535, 0, 65535}},
  };
  // The inputs go into the message because a failure reports the same source line for every row.
  for (const Case &c : cases)
    EXPECT_EQ(rgb_of(c.hue, c.s, c.v), c.rgb)
        << "hue " << c.hue << " s " << c.s << " v " << c.v;
}

TEST(RgbToHsv, HandComputedCases) {
  struct Case {
    Rgb rgb;
    int hue;
    double s, v;
  };
  // Saturation is the spread of the components over the largest one: the last row has (65535 -
  // 32767) / 65535. Its hue is 0 because green equals blue. Greys have no spread at all and must
  // report hue 0 and saturation 0.
  const Case cases[] = {
      {{65535, 0, 65535}, 300, 1, 1},
      {{0, 0, 0}, 0, 0, 0},
      {{65535, 65535, 65535}, 0, 0, 1},
      {{65535, 0, 0}, 0, 1, 1},
      {{0, 65535, 0}, 120, 1, 1},
      {{0, 0, 65535}, 240, 1, 1},
      {{65535, 65535, 0}, 60, 1, 1},
      {{0, 65535, 65535}, 180, 1, 1},
      // (R - G)/delta + 4 = 3.49999..., so 209.99... truncated.
      {{0, 32768, 65535}, 209, 1, 1},
      // (G - B)/delta = -0.50000763 + 6 → 329.99...
      {{65535, 0, 32768}, 329, 1, 1},
      {{65535, 32767, 32767}, 0, 32768.0 / 65535.0, 1},
  };
  for (const Case &c : cases) {
    // The outputs start outside their valid ranges, so one left unwritten fails instead of passing
    // as 0.
    int hue = -1;
    double s = -1, v = -1;
    rgb_to_hsv(c.rgb.r, c.rgb.g, c.rgb.b, &hue, &s, &v);
    EXPECT_EQ(hue, c.hue) << c.rgb.r << " " << c.rgb.g << " " << c.rgb.b;
    EXPECT_NEAR(s, c.s, 1e-12);
    EXPECT_NEAR(v, c.v, 1e-12);
  }
}

// Components lose their fraction on the way out and the hue loses its own on the way back, so a
// hue may return one degree off. The difference does not wrap: hue 0 coming back as 359 would
// fail. The step of 7 meets the sectors at varying offsets.
TEST(RgbToHsv, InvertsHsvToRgbWithinOneDegree) {
  for (int hue = 0; hue < 360; hue += 7) {
    Rgb c = rgb_of(hue, 0.8, 0.9);
    int h;
    double s, v;
    rgb_to_hsv(c.r, c.g, c.b, &h, &s, &v);
    EXPECT_LE(std::abs(h - hue), 1) << hue;
    EXPECT_NEAR(s, 0.8, 1e-4);
    EXPECT_NEAR(v, 0.9, 1e-4);
  }
}

class ColorShortfall : public ::testing::Test {
protected:
  // The expected messages begin with this name.
  void SetUp() override { progname = "colortest"; }
  std::string report(int wanted, int got, Bool ww, Bool gw) {
    StderrCapture capture;
    report_color_shortfall(wanted, got, ww, gw);
    return capture.finish();
  }
};

// The edge is a difference of ten: 100 - 91 = 9 stays silent, 100 - 90 = 10 prints. The third
// argument alone adds the words about writable and read-only; once the fourth is True, the third
// no longer changes the text.
TEST_F(ColorShortfall, SilentBelowTenThenOneOfTwoTexts) {
  EXPECT_EQ(report(100, 91, False, False), "");
  EXPECT_EQ(report(100, 100, True, False), "");
  EXPECT_EQ(report(100, 90, False, False),
            "colortest: wanted 100 colors; got 90.\n");
  EXPECT_EQ(report(100, 50, True, False),
            "colortest: wanted 100 writable colors; got 50 read-only colors.\n");
  EXPECT_EQ(report(100, 50, True, True),
            "colortest: wanted 100 writable colors; got 50.\n");
  EXPECT_EQ(report(100, 50, False, True),
            "colortest: wanted 100 writable colors; got 50.\n");
  EXPECT_EQ(report(20, 0, False, False), "colortest: wanted 20 colors; got 0.\n");
}

// The colour maths with allocate false: no display is involved.
TEST(ColorRamp, ClosedRampMirrorsItsFirstHalf) {
  XColor colors[10];
  int count = 10;
  // count goes in as the number wanted and comes back as the number made, which is why it is
  // passed by address.
  make_color_ramp(nullptr, nullptr, 0, 0, 1.0, 1.0, 300, 0.5, 0.5, colors,
                  &count, True, False, nullptr);
  EXPECT_EQ(count, 10);
  // m = 6: hue 0 + i·300/6, saturation and value i·(−0.5)/6.
  for (int i = 0; i < 6; i++) {
    // Entry 3, for example, is hue 150 with saturation and value 1 - 3 × 0.5 / 6 = 0.75.
    EXPECT_EQ(rgb_of(colors[i]),
              rgb_of(i * 50, 1.0 - i * 0.5 / 6, 1.0 - i * 0.5 / 6))
        << i;
    EXPECT_EQ(colors[i].flags, DoRed | DoGreen | DoBlue);
  }
  // The four places after the first six walk back through 4, 3, 2, 1. The turning point 5 and the
  // start 0 appear once each, so cycling through the map never shows one colour twice in a row.
  const int mirror[] = {4, 3, 2, 1};
  for (int j = 6; j < 10; j++) {
    EXPECT_EQ(rgb_of(colors[j]), rgb_of(colors[mirror[j - 6]])) << j;
    EXPECT_EQ(colors[j].flags, DoRed | DoGreen | DoBlue);
  }
}

TEST(ColorRamp, OpenRampStopsOneStepShort) {
  XColor colors[4];
  int count = 4;
  make_color_ramp(nullptr, nullptr, 0, 0, 1.0, 1.0, 359, 1.0, 1.0, colors,
                  &count, False, False, nullptr);
  // The step is 359 / 4 = 89.75 and each hue is cut to whole degrees: 89.75, 179.5 and 269.25
  // become 89, 179 and 269. The end hue itself is not produced.
  const int hues[] = {0, 89, 179, 269};
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(rgb_of(colors[i]), rgb_of(hues[i], 1.0, 1.0)) << i;
}

TEST(ColorRamp, TinyAndEmptyRequestsStayInTheirArray) {
  // Guard entries catch any write past the requested count.
  XColor colors[3];
  // Every 16-bit field then reads 0xABAB, which the checks below look for in the first entry past
  // the count.
  memset(colors, 0xAB, sizeof colors);
  int count = 1;
  make_color_ramp(nullptr, nullptr, 0, 120, 1.0, 1.0, 240, 1.0, 1.0, colors,
                  &count, True, False, nullptr);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(rgb_of(colors[0]), rgb_of(120, 1.0, 1.0));
  EXPECT_EQ(colors[1].red, 0xABAB);

  memset(colors, 0xAB, sizeof colors);
  // count was rewritten by the call before, so it is set again; with zero wanted, even the first
  // entry must keep its fill.
  count = 0;
  make_color_ramp(nullptr, nullptr, 0, 120, 1.0, 1.0, 240, 1.0, 1.0, colors,
                  &count, True, False, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(colors[0].red, 0xABAB);
}

// Seeds the generator (unseeded, its two indices coincide and it decays
// to zeros) and restores it afterwards, so that tests do not see each
// other's draws.
struct SavedRandom {
  // The initialiser runs before the constructor body, so the copy is taken before the reseeding.
  // Assigning it after ya_rand_init would save the wrong state.
  YaRandomState saved = ya_state;
  SavedRandom() { ya_rand_init(20261222); }
  ~SavedRandom() { ya_state = saved; }
};

TEST(UniformColormap, HueCircleAtOneRandomSaturationAndValue) {
  SavedRandom guard;
  ya_rand_init(12345);
  YaRandomState start = ya_state;
  // Predicts the builder's two draws, saturation first and then value, each from 0.66 to 0.99.
  // Rewinding to start afterwards lets the builder draw the same two numbers.
  double s = (ya_random() % 34 + 66) / 100.0;
  double v = (ya_random() % 34 + 66) / 100.0;
  ya_state = start;

  XColor colors[12];
  int count = 12;
  make_uniform_colormap(nullptr, nullptr, 0, colors, &count, False, nullptr,
                        True);
  EXPECT_EQ(count, 12);
  // The hue step is 359 / 12 = 29.92, cut per entry: entry 1 has hue 29 and entry 6 has 179.
  for (int i = 0; i < 12; i++)
    EXPECT_EQ(rgb_of(colors[i]),
              rgb_of(static_cast<int>(i * 359.0 / 12), s, v))
        << i;
}

TEST(UniformColormap, DrawsTwoNumbersEvenForNoColours) {
  SavedRandom guard;
  YaRandomState start = ya_state;
  ya_random();
  ya_random();
  YaRandomState after_two = ya_state;
  ya_state = start;

  int count = 0;
  make_uniform_colormap(nullptr, nullptr, 0, nullptr, &count, False, nullptr,
                        False);
  // Comparing the whole state fixes the number of draws, not just the next value. The array is
  // null, so an empty request must not touch it.
  EXPECT_EQ(memcmp(&ya_state, &after_two, sizeof ya_state), 0);
  EXPECT_EQ(count, 0);
}

TEST(RandomColormap, SmallPlainSetsDifferInBrightness) {
  SavedRandom guard;
  // The sets are random and one could meet the brightness gap by chance, hence 200 rounds for each
  // size.
  for (int n = 1; n <= 4; n++) {
    for (int round = 0; round < 200; round++) {
      XColor colors[4];
      int count = n;
      make_random_colormap(nullptr, nullptr, 0, colors, &count, False, False,
                           nullptr, False);
      ASSERT_EQ(count, n);
      for (int k = 0; k < n; k++) {
        EXPECT_LT(colors[k].red, 65535);
        EXPECT_LT(colors[k].green, 65535);
        EXPECT_LT(colors[k].blue, 65535);
        EXPECT_EQ(colors[k].flags, DoRed | DoGreen | DoBlue);
      }
      if (n < 2)
        continue;
      int h;
      double s, v0, v1;
      rgb_to_hsv(colors[0].red, colors[0].green, colors[0].blue, &h, &s, &v0);
      rgb_to_hsv(colors[1].red, colors[1].green, colors[1].blue, &h, &s, &v1);
      ASSERT_GE(std::fabs(v0 - v1), 0.5) << "n " << n;
    }
  }
}

TEST(RandomColormap, BrightColoursAreSaturatedAndLight) {
  SavedRandom guard;
  XColor colors[300];
  int count = 300;
  // Becomes true when two bright colours lie less than 0.5 apart in value, which shows that the
  // gap demanded of small plain sets is not imposed here.
  bool some_dim_pair = false;
  make_random_colormap(nullptr, nullptr, 0, colors, &count, True, False,
                       nullptr, False);
  ASSERT_EQ(count, 300);
  for (int k = 0; k < 300; k++) {
    int h;
    double s, v;
    rgb_to_hsv(colors[k].red, colors[k].green, colors[k].blue, &h, &s, &v);
    // One 16-bit unit is about 1.5e-5 of the range, so 1e-4 covers what the cut components do to s
    // and v.
    EXPECT_GE(s, 0.30 - 1e-4);
    EXPECT_LE(s, 0.99 + 1e-4);
    EXPECT_GE(v, 0.66 - 1e-4);
    EXPECT_LE(v, 0.99 + 1e-4);
  }
  // No brightness test for bright sets: a 2-colour set may be of one value.
  for (int round = 0; round < 200 && !some_dim_pair; round++) {
    int two = 2;
    make_random_colormap(nullptr, nullptr, 0, colors, &two, True, False,
                         nullptr, False);
    int h;
    double s, v0, v1;
    rgb_to_hsv(colors[0].red, colors[0].green, colors[0].blue, &h, &s, &v0);
    rgb_to_hsv(colors[1].red, colors[1].green, colors[1].blue, &h, &s, &v1);
    some_dim_pair = std::fabs(v0 - v1) < 0.5;
  }
  EXPECT_TRUE(some_dim_pair);
}

TEST(SmoothColormap, SegmentsShareColoursByLength) {
  // Three equidistant points: ten colours each, 12 degrees apart.
  const int hues[] = {0, 120, 240};
  const double sats[] = {1.0, 1.0, 1.0};
  const double vals[] = {1.0, 1.0, 1.0};
  XColor colors[31];
  // Each segment gets 31 / 3 = 10.33 colours, cut to 10, so 30 are made and one place is left
  // over.
  int count = 31;
  smooth_colormap_through_points(nullptr, nullptr, 0, 3, hues, sats, vals,
                                 colors, &count, False, nullptr);
  EXPECT_EQ(count, 31);
  for (int k = 0; k < 30; k++)
    EXPECT_EQ(rgb_of(colors[k]), rgb_of(12 * k, 1.0, 1.0)) << k;
  // The place left over repeats the last colour made.
  EXPECT_EQ(rgb_of(colors[30]), rgb_of(colors[29]));
  EXPECT_EQ(colors[30].flags, DoRed | DoGreen | DoBlue);
}

TEST(SmoothColormap, GoesTheShortWayAroundTheCircle) {
  // 350 -> 10 crosses 0 upwards (20 degrees), 10 -> 180 and 180 -> 350 go
  // up inside the circle (170 each): of 74 colours, 4, 34 and 34, each
  // segment in steps of 5 degrees, and two copies of the last one.
  const int hues[] = {350, 10, 180};
  const double sats[] = {1.0, 1.0, 1.0};
  const double vals[] = {1.0, 1.0, 1.0};
  XColor colors[74];
  // The shares are 74 × 20 / 360 = 4.1 and 74 × 170 / 360 = 34.9, cut to 4 and 34.
  int count = 74;
  smooth_colormap_through_points(nullptr, nullptr, 0, 3, hues, sats, vals,
                                 colors, &count, False, nullptr);
  ASSERT_EQ(count, 74);
  auto hue_of = [&](int k) {
    int h;
    double s, v;
    rgb_to_hsv(colors[k].red, colors[k].green, colors[k].blue, &h, &s, &v);
    return h;
  };
  // Measures around the circle: 359 against 0 gives d = 359, and min(359, 1) = 1 passes.
  auto near_hue = [](int a, int b) {
    int d = std::abs(a - b) % 360;
    return std::min(d, 360 - d) <= 1;
  };
  const int first[] = {350, 355, 0, 5};
  for (int k = 0; k < 4; k++)
    EXPECT_PRED2(near_hue, hue_of(k), first[k]) << k;
  for (int k = 0; k < 34; k++) {
    EXPECT_PRED2(near_hue, hue_of(4 + k), 10 + 5 * k) << k;
    EXPECT_PRED2(near_hue, hue_of(38 + k), 180 + 5 * k) << k;
  }
  EXPECT_EQ(rgb_of(colors[72]), rgb_of(colors[71]));
  EXPECT_EQ(rgb_of(colors[73]), rgb_of(colors[71]));
}

TEST(SmoothColormap, TwoPointsMakeAClosedRamp) {
  const int hues[] = {0, 200};
  const double sats[] = {1.0, 0.5};
  const double vals[] = {1.0, 0.5};
  XColor a[8], b[8];
  int ca = 8, cb = 8;
  smooth_colormap_through_points(nullptr, nullptr, 0, 2, hues, sats, vals, a,
                                 &ca, False, nullptr);
  // The expected colours come from the closed ramp between the same two points, so this shows that
  // both functions agree, not that the colours are right.
  make_color_ramp(nullptr, nullptr, 0, 0, 1.0, 1.0, 200, 0.5, 0.5, b, &cb,
                  True, False, nullptr);
  for (int k = 0; k < 8; k++)
    EXPECT_EQ(rgb_of(a[k]), rgb_of(b[k])) << k;
}

TEST(SmoothColormap, TooFewColoursForAnySegmentGiveNone) {
  const int hues[] = {0, 72, 144, 216, 288};
  const double sats[] = {1, 1, 1, 1, 1};
  const double vals[] = {1, 1, 1, 1, 1};
  XColor colors[4];
  int count = 4; // each of five segments would get 0.8 of a colour
  smooth_colormap_through_points(nullptr, nullptr, 0, 5, hues, sats, vals,
                                 colors, &count, False, nullptr);
  // With every share cut to zero there is no last colour to repeat in the free places, so the
  // count drops to 0.
  EXPECT_EQ(count, 0);
}

TEST(SmoothColormap, RandomMapsAreCompleteAndSmooth) {
  SavedRandom guard;
  for (int round = 0; round < 50; round++) {
    XColor colors[64];
    int count = 64;
    make_smooth_colormap(nullptr, nullptr, 0, colors, &count, False, nullptr,
                         False);
    ASSERT_EQ(count, 64);
    for (int k = 0; k < 64; k++) {
      ASSERT_EQ(colors[k].flags, DoRed | DoGreen | DoBlue) << k;
      // Neighbours are close: no jump larger than a quarter of the range.
      const XColor &next = colors[(k + 1) % 64];
      int jump = std::abs(colors[k].red - next.red) +
                 std::abs(colors[k].green - next.green) +
                 std::abs(colors[k].blue - next.blue);
      EXPECT_LT(jump, 3 * 65536 / 4) << "round " << round << " colour " << k;
    }
  }
}

} // namespace
