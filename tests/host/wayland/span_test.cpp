// The arithmetic of a span: each output's part at that output's own scale,
// as the crop of the picture a window over the union would show at that
// scale, with the title's and the meter's outputs found for every part.
#include <gtest/gtest.h>

#include "host/wayland/span.h"

#include <vector>

namespace {

bool same(const SpanRect &a, const SpanRect &b) {
  return a.x == b.x && a.y == b.y && a.width == b.width &&
         a.height == b.height;
}

::testing::AssertionResult is_rect(const SpanRect &got, const SpanRect &want) {
  if (same(got, want))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "{" << got.x << ", " << got.y << ", " << got.width << ", "
         << got.height << "}, not {" << want.x << ", " << want.y << ", "
         << want.width << ", " << want.height << "}";
}

struct Expected {
  double scale;
  int picture_width, picture_height;
  SpanRect rect, title_area, meter_area, resting;
};

struct Case {
  const char *what;
  std::vector<SpanOutput> outputs;
  int max_side;
  int finest;
  std::vector<Expected> parts;
};

} // namespace

TEST(WaylandSpan, EachPartIsTheUnionsPictureAtItsOwnScale) {
  const Case cases[] = {
      {"side by side at one scale",
       {{0, 0, 1280, 720, 1}, {1280, 0, 1280, 720, 1}},
       0,
       0,
       {{1, 2560, 720, {0, 0, 1280, 720}, {0, 0, 1280, 720},
         {0, 0, 1280, 720}, {0, 0, 1280, 720}},
        {1, 2560, 720, {1280, 0, 1280, 720}, {0, 0, 1280, 720},
         {0, 0, 1280, 720}, {1280, 0, 1280, 720}}}},
      // The pair the benchmark measures: a 1280x720 panel at scale 2 (640x360
      // units) beside a 1280x720 monitor at 1. Each part is its output's
      // pixels, no more; the picture around it is the union at its scale.
      {"a panel at scale 2 beside a monitor at 1",
       {{0, 0, 640, 360, 2}, {640, 0, 1280, 720, 1}},
       0,
       0,
       {{2, 3840, 1440, {0, 720, 1280, 720}, {0, 720, 1280, 720},
         {0, 720, 1280, 720}, {0, 720, 1280, 720}},
        {1, 1920, 720, {640, 0, 1280, 720}, {0, 360, 640, 360},
         {0, 360, 640, 360}, {1280, 0, 2560, 1440}}}},
      // The finest part comes second: the mode rests at its picture, and
      // the first part's place in that picture is at its scale.
      {"a fractional output right of one at 1",
       {{0, 0, 1280, 720, 1}, {1280, 0, 1280, 720, 1.5}},
       0,
       1,
       {{1, 2560, 720, {0, 0, 1280, 720}, {0, 0, 1280, 720},
         {0, 0, 1280, 720}, {0, 0, 1920, 1080}},
        {1.5, 3840, 1080, {1920, 0, 1920, 1080}, {0, 0, 1920, 1080},
         {0, 0, 1920, 1080}, {1920, 0, 1920, 1080}}}},
      // Below the others the meter's output; the title's is the top left.
      {"one output under two of other scales",
       {{0, 0, 1280, 720, 2}, {1280, 0, 1280, 720, 1}, {0, 720, 1280, 720, 1}},
       0,
       0,
       {{2, 5120, 2880, {0, 1440, 2560, 1440}, {0, 1440, 2560, 1440},
         {0, 0, 2560, 1440}, {0, 1440, 2560, 1440}},
        {1, 2560, 1440, {1280, 720, 1280, 720}, {0, 720, 1280, 720},
         {0, 0, 1280, 720}, {2560, 1440, 2560, 1440}},
        {1, 2560, 1440, {0, 0, 1280, 720}, {0, 720, 1280, 720},
         {0, 0, 1280, 720}, {0, 0, 2560, 1440}}}},
      // A picture the driver cannot hold is drawn at the scale that fits;
      // a part already below it keeps its own.
      {"a union wider than the driver's limit",
       {{0, 0, 8000, 100, 2}, {8000, 0, 8000, 100, 1}},
       16000,
       0,
       {{1, 16000, 100, {0, 0, 8000, 100}, {0, 0, 8000, 100},
         {0, 0, 8000, 100}, {0, 0, 8000, 100}},
        {1, 16000, 100, {8000, 0, 8000, 100}, {0, 0, 8000, 100},
         {0, 0, 8000, 100}, {8000, 0, 8000, 100}}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SpanLayout l = span_layout(c.outputs, c.max_side);
    EXPECT_EQ(l.finest, c.finest);
    ASSERT_EQ(l.parts.size(), c.parts.size());
    for (size_t k = 0; k < c.parts.size(); k++) {
      SCOPED_TRACE("part " + std::to_string(k));
      const SpanPart &p = l.parts[k];
      const Expected &e = c.parts[k];
      EXPECT_DOUBLE_EQ(p.scale, e.scale);
      EXPECT_EQ(p.picture_width, e.picture_width);
      EXPECT_EQ(p.picture_height, e.picture_height);
      EXPECT_TRUE(is_rect(p.rect, e.rect));
      EXPECT_TRUE(is_rect(p.title_area, e.title_area));
      EXPECT_TRUE(is_rect(p.meter_area, e.meter_area));
      EXPECT_TRUE(is_rect(p.resting, e.resting));
    }
  }
}

// Outputs side by side at a shared fractional scale meet at one pixel
// column, with neither a gap nor an overlap, wherever rounding falls.
TEST(WaylandSpan, PartsOfOneScaleShareTheirSeam) {
  for (int left : {1, 333, 1001, 1280}) {
    SCOPED_TRACE(left);
    std::vector<SpanOutput> outputs = {{0, 0, left, 500, 1.25},
                                       {left, 0, 777, 500, 1.25}};
    SpanLayout l = span_layout(outputs, 0);
    const SpanRect &a = l.parts[0].rect, &b = l.parts[1].rect;
    EXPECT_EQ(a.x + a.width, b.x);
    EXPECT_EQ(b.x + b.width, l.parts[1].picture_width);
    EXPECT_EQ(l.parts[0].picture_width, l.parts[1].picture_width);
  }
}

// Parts of one picture that fill their bounding box are drawn at once, so
// that the mode's work per frame is not paid for each; any others alone,
// so that no draw touches a pixel no part shows. Hidden parts are left out.
TEST(WaylandSpan, DrawsJoinPartsOnlyWhereTheyFillTheirBox) {
  struct DrawCase {
    const char *what;
    std::vector<SpanOutput> outputs;
    std::vector<int> shown;
    std::vector<std::vector<int>> draws;
    std::vector<SpanRect> scissors;
  };
  const std::vector<SpanOutput> ell = {{0, 0, 1280, 720, 1},
                                       {1280, 0, 1280, 720, 1},
                                       {0, 720, 1280, 720, 1}};
  const DrawCase cases[] = {
      {"side by side at one scale",
       {{0, 0, 1280, 720, 1}, {1280, 0, 1280, 720, 1}},
       {0, 1},
       {{0, 1}},
       {{0, 0, 2560, 720}}},
      {"at scales 2 and 1",
       {{0, 0, 640, 360, 2}, {640, 0, 1280, 720, 1}},
       {0, 1},
       {{0}, {1}},
       {{0, 720, 1280, 720}, {640, 0, 1280, 720}}},
      {"an L of three", ell, {0, 1, 2}, {{0, 1}, {2}},
       {{0, 720, 2560, 720}, {0, 0, 1280, 720}}},
      {"the L with its top right hidden", ell, {0, 2}, {{0, 2}},
       {{0, 0, 1280, 1440}}},
      {"side by side with a gap",
       {{0, 0, 1280, 720, 1}, {1400, 0, 1280, 720, 1}},
       {0, 1},
       {{0}, {1}},
       {{0, 0, 1280, 720}, {1400, 0, 1280, 720}}},
      {"nothing shown", ell, {}, {}, {}},
  };
  for (const DrawCase &c : cases) {
    SCOPED_TRACE(c.what);
    SpanLayout l = span_layout(c.outputs, 0);
    std::vector<SpanDraw> draws = span_draws(l.parts, c.shown);
    ASSERT_EQ(draws.size(), c.draws.size());
    for (size_t k = 0; k < draws.size(); k++) {
      EXPECT_EQ(draws[k].parts, c.draws[k]) << "draw " << k;
      EXPECT_TRUE(is_rect(draws[k].scissor, c.scissors[k])) << "draw " << k;
    }
  }
}
