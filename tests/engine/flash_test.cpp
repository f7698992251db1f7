/*
 * Checks the firing flash twice: first as plain numbers, then as the faces a rendered frame adds.
 * The first half drives engine_spark_advance on a zeroed EngineState and needs no GL; its counter,
 * size and colour carry over from call to call, so each expected value depends on the calls before
 * it. The second half renders in the shared test context and subtracts the engine's fixed face
 * count, so what remains is 126 faces per full disc. Both halves expect the same courses, for
 * example two discs in a firing frame and none in the frame where the counter returns to 0.
 */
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
std::vector<FrameRecord> run_flashes(int flash_frames, int period, int frames) {
  // Value-initialisation leaves the flash idle at frame 0. The fourth colour component is set by
  // hand because beginning a flash resets only the first three.
  EngineState state{};
  state.spark_color[3] = 0.9f;
  std::vector<FrameRecord> out;
  for (int f = 0; f < frames; f++) {
    int discs = 0;
    auto count = [&](EngineSparkStep s) {
      if (s == ENGINE_SPARK_BEGIN || s == ENGINE_SPARK_RUN)
        discs++;
    };
    // The start call has to come before the plain step: it takes the counter from 0 to 1 and the
    // step takes it to 2, which gives the firing frame its two discs.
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
  // Each growth step adds 0.04 to the size, 0.2 to red and 0.1 to green. Beginning at 0.05, seven
  // steps by frame 6 give 0.05 + 7 * 0.04 = 0.33 and red 1.4.
  for (int f = 1; f <= 6; f++) {
    EXPECT_EQ(r[f].spark_frame, f + 2) << f;
    EXPECT_NEAR(r[f].size, 0.09 + 0.04 * f, 1e-5) << f;
    EXPECT_EQ(r[f].discs, 1) << f;
  }
  EXPECT_NEAR(r[6].red, 1.4f, 1e-5);
  EXPECT_NEAR(r[6].green, 0.7f, 1e-5);
  EXPECT_NEAR(r[6].size, 0.33f, 1e-5);
  // Shrinking takes off the same amounts, so seven steps bring the size back to 0.05 and the
  // colour to 0.
  for (int f = 7; f <= 13; f++) {
    EXPECT_EQ(r[f].spark_frame, f + 2) << f;
    EXPECT_NEAR(r[f].size, 0.33 - 0.04 * (f - 6), 1e-5) << f;
    EXPECT_EQ(r[f].discs, 1) << f;
  }
  EXPECT_NEAR(r[13].size, 0.05f, 1e-5);
  EXPECT_NEAR(r[13].red, 0.0f, 1e-5);
  EXPECT_NEAR(r[13].green, 0.0f, 1e-5);
  // The counter stood at 15, the flash length, so this step ends the flash and draws nothing. It
  // is idle again just in time for the firing at frame 15.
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
  // The colour is not clamped either: 1.4 - 12 * 0.2 = -1.0. This is why a new flash has to reset
  // it.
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
  // The flash ends before growth does: four steps give 0.05 + 4 * 0.04 = 0.21, and no shrink step
  // is reached.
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

// A start during a running flash does not begin it anew. It forces a growth step even at counter
// 9, where a plain step would shrink the size to 0.25.
TEST(FlashStep, StartPastTheGrowthPhaseGrows) {
  EngineState state{};
  state.spark_frame = 9;
  state.spark_size = 0.29f;
  EXPECT_EQ(engine_spark_advance(&state, 1, 15), ENGINE_SPARK_RUN);
  EXPECT_EQ(state.spark_frame, 10);
  EXPECT_NEAR(state.spark_size, 0.33f, 1e-6);
}

// The step changes the size before deriving the radius: 0.17 becomes 0.21 and gives 0.63, while
// 0.21 becomes 0.25, whose 0.75 is cut to 0.7.
TEST(FlashStep, RadiusIsThreeTimesSizeUpToSevenTenths) {
  struct Case {
    float size_before; // grown by 0.04 in the step
    float radius;
  } cases[] = {
      {0.05f, 0.27f},
      {0.17f, 0.63f},
      {0.21f, 0.7f},
      {0.29f, 0.7f},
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

// --- In a GL context ------------------------------------------------------

#include "tests/engine/engine_gl_support.h"

namespace {

// Holds movement and spin off and starts with light 1 disabled, since these globals and the GL
// context are shared by the whole test program and a drawn spark leaves the light on.
class FlashDiscs : public ::testing::Test {
protected:
  void SetUp() override {
    gl = engine_test_gl();
    ASSERT_NE(gl, nullptr) << "no GL context";
    saved_move = engine_move;
    saved_spin = engine_spin;
    engine_move = engine_spin = 0;
    glDisable(GL_LIGHT1);
  }
  void TearDown() override {
    engine_move = saved_move;
    engine_spin = saved_spin;
    glDisable(GL_LIGHT1);
  }
  // Faces of the flash discs in each of the first frames of a model.
  std::vector<int32_t> disc_faces(const char *name, int frames) {
    auto state = engine_test_state(engine_model_index(name));
    const EngineModel &m = engine_models[state->model];
    // Everything but the flashes, at a 9-degree step.
    int n = m.cylinders;
    // A single bank has fillers only between neighbouring cylinders, hence one fewer than its
    // cylinders.
    int fillers = engine_banks(m) == 1 ? n - 1 : n;
    // For four cylinders in one bank this is 1570 + 4 * 798 + 30 + 6 * 3 = 4810 faces.
    int32_t base = state->crank_list_faces + n * (252 + 168 + 252 + 126) +
                   30 * engine_banks(m) + 6 * fillers;
    std::vector<int32_t> out;
    // All frames use one state, because the flash and crank angle advance with each render.
    for (int f = 0; f < frames; f++)
      out.push_back(engine_render(state.get(), gl->width, gl->height) - base);
    engine_test_free_lists(state.get());
    return out;
  }
  TestGlContext *gl = nullptr;
  int saved_move = 0, saved_spin = 0;
};

TEST_F(FlashDiscs, HondaInsightDrawsShrunkenDiscsAsWallsOnly) {
  std::vector<int32_t> faces = disc_faces("Honda Insight", 21);
  EXPECT_EQ(faces[0], 252);
  for (int f = 1; f <= 14; f++) // sizes 0.13 .. 0.33 .. 0.01
    EXPECT_EQ(faces[f], 126) << f;
  // At a negative size only the 42 wall faces remain of a disc's 126; the two ends make up the
  // other 84.
  for (int f = 15; f <= 18; f++) // sizes -0.03 .. -0.15: no end discs
    EXPECT_EQ(faces[f], 42) << f;
  EXPECT_EQ(faces[19], 0);
  EXPECT_EQ(faces[20], 252);
}

TEST_F(FlashDiscs, JaguarFlashStopsAfterFiveSteps) {
  std::vector<int32_t> faces = disc_faces("Jaguar XKE", 11);
  // Two discs in the firing frame and one in each of the next three make five per flash.
  const int32_t expected[] = {252, 126, 126, 126, 0,  252,
                              126, 126, 126, 0,   252};
  for (int f = 0; f < 11; f++)
    EXPECT_EQ(faces[f], expected[f]) << f;
}

TEST_F(FlashDiscs, IdleSparkDrawsNothingAndLeavesLightOneOff) {
  auto state = engine_test_state(engine_model_index("BMW M3"));
  EXPECT_EQ(engine_spark(state.get(), -0.75f, 0), 0);
  EXPECT_FALSE(glIsEnabled(GL_LIGHT1));
  // A direct call with start set makes one step only, so it draws one disc, not the 252 faces of a
  // whole firing frame.
  EXPECT_EQ(engine_spark(state.get(), -0.75f, 1), 126);
  EXPECT_TRUE(glIsEnabled(GL_LIGHT1));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  GLfloat position[4];
  glGetLightfv(GL_LIGHT1, GL_POSITION, position);
  EXPECT_EQ(position[3], 1.0f); // positional
  engine_test_free_lists(state.get());
}

} // namespace
