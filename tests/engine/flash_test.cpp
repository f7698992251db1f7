#include <gtest/gtest.h>

#include "engine/engine.h"

#include <cmath>
#include <vector>

namespace {

struct FrameRecord {
  int spark_frame; // after the frame
  float size;      // after the frame
  float red, green;
  int discs; // steps that drew a disc
};

// Runs the firing pass's two calls per frame on the flash fields alone:
// the cylinder fires at frames 0, period, 2 * period ...
std::vector<FrameRecord> run_flashes(int flash_frames, int period,
                                     int frames) {
  EngineState state{};
  state.spark_color[3] = 0.9f;
  std::vector<FrameRecord> out;
  for (int f = 0; f < frames; f++) {
    int discs = 0;
    auto count = [&](EngineSparkStep s) {
      if (s == ENGINE_SPARK_BEGIN || s == ENGINE_SPARK_RUN)
        discs++;
    };
    if (f % period == 0)
      count(engine_spark_advance(&state, 1, flash_frames));
    count(engine_spark_advance(&state, 0, flash_frames));
    out.push_back({state.spark_frame, state.spark_size, state.spark_color[0],
                   state.spark_color[1], discs});
  }
  return out;
}

TEST(FlashCourse, FifteenFrameFlashGrowsSevenStepsThenShrinks) {
  auto r = run_flashes(15, 15, 31);
  // Firing frame: begun (1), then stepped (2); two discs.
  EXPECT_EQ(r[0].spark_frame, 2);
  EXPECT_EQ(r[0].discs, 2);
  EXPECT_NEAR(r[0].size, 0.09f, 1e-6);
  EXPECT_NEAR(r[0].red, 0.2f, 1e-6);
  EXPECT_NEAR(r[0].green, 0.1f, 1e-6);
  for (int f = 1; f <= 6; f++) {
    EXPECT_EQ(r[f].spark_frame, f + 2) << f;
    EXPECT_NEAR(r[f].size, 0.09 + 0.04 * f, 1e-5) << f;
    EXPECT_EQ(r[f].discs, 1) << f;
  }
  EXPECT_NEAR(r[6].red, 1.4f, 1e-5);
  EXPECT_NEAR(r[6].green, 0.7f, 1e-5);
  EXPECT_NEAR(r[6].size, 0.33f, 1e-5);
  for (int f = 7; f <= 13; f++) {
    EXPECT_EQ(r[f].spark_frame, f + 2) << f;
    EXPECT_NEAR(r[f].size, 0.33 - 0.04 * (f - 6), 1e-5) << f;
    EXPECT_EQ(r[f].discs, 1) << f;
  }
  EXPECT_NEAR(r[13].size, 0.05f, 1e-5);
  EXPECT_NEAR(r[13].red, 0.0f, 1e-5);
  EXPECT_NEAR(r[13].green, 0.0f, 1e-5);
  EXPECT_EQ(r[14].spark_frame, 0);
  EXPECT_EQ(r[14].discs, 0);
  // The next firing begins a fresh flash, exactly like the first.
  EXPECT_EQ(r[15].spark_frame, 2);
  EXPECT_EQ(r[15].discs, 2);
  EXPECT_FLOAT_EQ(r[15].size, r[0].size);
  EXPECT_FLOAT_EQ(r[15].red, r[0].red);
}

TEST(FlashCourse, TwentyFrameFlashShrinksPastZero) {
  auto r = run_flashes(20, 20, 21);
  EXPECT_EQ(r[6].spark_frame, 8);
  // Twelve shrink steps from 0.33: through 0.01 down to -0.15.
  EXPECT_EQ(r[14].spark_frame, 16);
  EXPECT_NEAR(r[14].size, 0.01f, 1e-5);
  EXPECT_NEAR(r[15].size, -0.03f, 1e-5);
  EXPECT_EQ(r[18].spark_frame, 20);
  EXPECT_NEAR(r[18].size, -0.15f, 1e-5);
  EXPECT_NEAR(r[18].red, -1.0f, 1e-5);
  EXPECT_NEAR(r[18].green, -0.5f, 1e-5);
  EXPECT_EQ(r[18].discs, 1);
  EXPECT_EQ(r[19].spark_frame, 0);
  EXPECT_EQ(r[19].discs, 0);
  EXPECT_EQ(r[20].spark_frame, 2);
}

TEST(FlashCourse, FiveFrameFlashOnlyGrows) {
  auto r = run_flashes(5, 5, 11);
  const int expected_frames[] = {2, 3, 4, 5, 0, 2, 3, 4, 5, 0, 2};
  for (int f = 0; f < 11; f++)
    EXPECT_EQ(r[f].spark_frame, expected_frames[f]) << f;
  EXPECT_NEAR(r[3].size, 0.21f, 1e-5);
  EXPECT_EQ(r[4].discs, 0);
}

TEST(FlashStep, IdleWithoutStartDrawsNothingAndChangesNothing) {
  EngineState state{};
  state.spark_color[3] = 0.9f;
  EXPECT_EQ(engine_spark_advance(&state, 0, 15), ENGINE_SPARK_IDLE);
  EXPECT_EQ(state.spark_frame, 0);
  EXPECT_EQ(state.spark_size, 0.0f);
  EXPECT_EQ(state.spark_color[3], 0.9f);
}

TEST(FlashStep, BeginResetsColourAndSize) {
  EngineState state{};
  state.spark_color[0] = -1.0f;
  state.spark_color[1] = -0.5f;
  state.spark_color[3] = 0.9f;
  EXPECT_EQ(engine_spark_advance(&state, 1, 15), ENGINE_SPARK_BEGIN);
  EXPECT_EQ(state.spark_frame, 1);
  EXPECT_EQ(state.spark_color[0], 0.0f);
  EXPECT_EQ(state.spark_color[1], 0.0f);
  EXPECT_EQ(state.spark_color[2], 0.0f);
  EXPECT_EQ(state.spark_color[3], 0.9f);
  EXPECT_EQ(state.spark_size, 0.05f);
  EXPECT_FLOAT_EQ(state.spark_radius, 0.15f);
}

TEST(FlashStep, StartPastTheGrowthPhaseGrows) {
  EngineState state{};
  state.spark_frame = 9;
  state.spark_size = 0.29f;
  EXPECT_EQ(engine_spark_advance(&state, 1, 15), ENGINE_SPARK_RUN);
  EXPECT_EQ(state.spark_frame, 10);
  EXPECT_NEAR(state.spark_size, 0.33f, 1e-6);
}

TEST(FlashStep, RadiusIsThreeTimesSizeUpToSevenTenths) {
  struct Case {
    float size_before; // grown by 0.04 in the step
    float radius;
  } cases[] = {
      {0.05f, 0.27f}, {0.17f, 0.63f}, {0.21f, 0.7f}, {0.29f, 0.7f},
  };
  for (const Case &c : cases) {
    EngineState state{};
    state.spark_frame = 2;
    state.spark_size = c.size_before;
    engine_spark_advance(&state, 0, 15);
    EXPECT_NEAR(state.spark_radius, c.radius, 1e-6) << c.size_before;
  }
}

} // namespace
