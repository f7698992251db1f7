#include <gtest/gtest.h>

#include "engine/catalog.h"
#include "engine/engine.h"

#include <cmath>
#include <cstring>

namespace {

EngineState *tables() {
  static EngineState state;
  static bool ready = false;
  if (!ready) {
    engine_fill_angle_tables(&state);
    engine_fill_crank_tables(&state);
    ready = true;
  }
  return &state;
}

TEST(CrankTables, PistonAtTopAndBottomDeadCentre) {
  EngineState *s = tables();
  EXPECT_FLOAT_EQ(s->piston_height_table[0], 6.0f);
  EXPECT_NEAR(s->piston_height_table[180], 4.0f, 1e-6);
  // The table repeats with the crank turn.
  EXPECT_NEAR(s->piston_height_table[360], 6.0f, 1e-6);
  EXPECT_NEAR(s->piston_height_table[540], 4.0f, 1e-6);
  // Quarter turn: the pin is beside the axis, sqrt(25 - 1) above it.
  EXPECT_NEAR(s->piston_height_table[90], std::sqrt(24.0), 1e-4);
}

TEST(CrankTables, RodLengthStaysFiveAndTiltsWithTheCrank) {
  EngineState *s = tables();
  for (int k = 0; k < 720; k++)
    ASSERT_NEAR(s->rod_length_table[k], 5.0f, 1e-5) << k;
  EXPECT_EQ(s->rod_angle_table[0], -0.0f);
  // The tilt uses a factor of 57, not 180 / pi.
  EXPECT_NEAR(s->rod_angle_table[90], -std::asin(0.2) * 57.0, 1e-4);
  EXPECT_NEAR(s->rod_angle_table[270], std::asin(0.2) * 57.0, 1e-4);
  EXPECT_NEAR(s->rod_angle_table[45], -s->rod_angle_table[315], 1e-5);
}

TEST(CrankAngle, AdvancesByTheModelsStepAndWrapsAt720) {
  struct Case {
    const char *name;
    int step, frames;
  } cases[] = {{"BMW M3", 12, 60}, {"Corvette Z06", 15, 48}};
  for (const Case &c : cases) {
    int model = -1;
    for (int i = 0; i < 10; i++)
      if (strcmp(engine_models[i].name, c.name) == 0)
        model = i;
    ASSERT_GE(model, 0) << c.name;
    int32_t step = engine_models[model].crank_step;
    EXPECT_EQ(step, c.step) << c.name;
    int32_t angle = 0;
    for (int f = 1; f < c.frames; f++) {
      angle = engine_next_crank_angle(angle, step);
      ASSERT_EQ(angle, f * c.step) << c.name;
    }
    EXPECT_EQ(engine_next_crank_angle(angle, step), 0) << c.name;
  }
}

// Over one cycle each model fires every cylinder once, one every
// flash_frames frames, starting with cylinder 0 at angle 0.
TEST(FiringOrder, OneCylinderEveryFlashPeriodStartingWithCylinderZero) {
  for (int model = 0; model < 10; model++) {
    const EngineModel &m = engine_models[model];
    int period = (720 / m.crank_step) / m.cylinders;
    int fired[12] = {};
    int32_t angle = 0;
    for (int f = 0; f < 720 / m.crank_step; f++) {
      int c = engine_firing_cylinder(model, angle);
      if (f % period == 0) {
        ASSERT_GE(c, 0) << m.name << " frame " << f;
        fired[c]++;
      } else {
        ASSERT_EQ(c, -1) << m.name << " frame " << f;
      }
      if (f == 0)
        EXPECT_EQ(c, 0) << m.name;
      angle = engine_next_crank_angle(angle, m.crank_step);
    }
    for (int c = 0; c < m.cylinders; c++)
      EXPECT_EQ(fired[c], 1) << m.name << " cylinder " << c;
  }
}

TEST(FiringOrder, BmwM3FiresOneThreeFourTwo) {
  // Offsets 0, 180, 540, 360: cylinders 0, 2, 3, 1 at 0, 180, 360, 540.
  int model = 1;
  ASSERT_STREQ(engine_models[model].name, "BMW M3");
  EXPECT_EQ(engine_firing_cylinder(model, 0), 0);
  EXPECT_EQ(engine_firing_cylinder(model, 180), 2);
  EXPECT_EQ(engine_firing_cylinder(model, 360), 3);
  EXPECT_EQ(engine_firing_cylinder(model, 540), 1);
  EXPECT_EQ(engine_firing_cylinder(model, 12), -1);
}

TEST(Viewport, StripWindowShowsTheUpperHalfOfA16By9Viewport) {
  struct Case {
    int w, h;
    EngineViewport v;
  } cases[] = {
      {1000, 100, {0, -281, 1000, 562}},
      {1280, 720, {0, 0, 1280, 720}},
      {500, 100, {0, 0, 500, 100}}, // exactly five times: not a strip
      {501, 100, {0, -140, 501, 281}},
      {500, 1000, {0, 0, 500, 1000}},
  };
  for (const Case &c : cases) {
    EngineViewport v = engine_viewport(c.w, c.h);
    EXPECT_EQ(v.x, c.v.x) << c.w << "x" << c.h;
    EXPECT_EQ(v.y, c.v.y) << c.w << "x" << c.h;
    EXPECT_EQ(v.width, c.v.width) << c.w << "x" << c.h;
    EXPECT_EQ(v.height, c.v.height) << c.w << "x" << c.h;
  }
}

TEST(PortraitScale, ScalesTallWindowsByWidthOverHeight) {
  EXPECT_EQ(engine_portrait_scale(500, 1000), 0.5f);
  EXPECT_EQ(engine_portrait_scale(1000, 500), 1.0f);
  EXPECT_EQ(engine_portrait_scale(600, 600), 1.0f);
  EXPECT_FLOAT_EQ(engine_portrait_scale(720, 1280), 0.5625f);
}

} // namespace
