#include <gtest/gtest.h>

#include "tests/engine/engine_gl_support.h"

#include <GL/glu.h>
#include <algorithm>
#include <cmath>

namespace {

TEST(AngleTables, WholeDegreesInSinglePrecision) {
  EngineState state{};
  engine_fill_angle_tables(&state);
  EXPECT_EQ(state.sin_table[0], 0.0f);
  EXPECT_EQ(state.cos_table[0], 1.0f);
  // The divisor is 57.29578 in single precision, not 180 / pi.
  for (int k : {1, 30, 90, 180, 359, 360, 719}) {
    float radians = static_cast<float>(k) / 57.29578f;
    EXPECT_EQ(state.sin_table[k], static_cast<float>(std::sin(double(radians))))
        << k;
    EXPECT_EQ(state.cos_table[k], static_cast<float>(std::cos(double(radians))))
        << k;
  }
  EXPECT_NEAR(state.sin_table[30], 0.5f, 1e-6);
  EXPECT_NEAR(state.sin_table[90], 1.0f, 1e-6);
  EXPECT_NEAR(state.cos_table[180], -1.0f, 1e-6);
  EXPECT_NEAR(state.sin_table[450], state.sin_table[90], 1e-6);
}

// Mesa's feedback mode loses triangle batches replayed from display lists,
// so the geometry is captured as the builders emit it, in immediate mode.
class ModelLists : public ::testing::Test {
protected:
  void SetUp() override {
    gl = engine_test_gl();
    ASSERT_NE(gl, nullptr) << "no GL context";
    glViewport(0, 0, gl->width, gl->height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-20, 20, -20, 20, -20, 20);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }
  // Window x back to model x under the orthographic set-up above.
  float model_x(float wx) const { return wx / gl->width * 40.0f - 20.0f; }
  float model_y(float wy) const { return wy / gl->height * 40.0f - 20.0f; }
  TestGlContext *gl = nullptr;
};

TEST_F(ModelLists, CrankshaftFacesGrowBy316PerCylinder) {
  for (int model = 0; model < ENGINE_MODEL_COUNT; model++) {
    auto state = engine_test_state(model);
    int n = engine_models[model].cylinders;
    EXPECT_EQ(state->crank_list_faces, 306 + 316 * n)
        << engine_models[model].name;
    EXPECT_EQ(state->piston_list_faces, 252) << engine_models[model].name;
    EXPECT_FLOAT_EQ(state->cylinder_spacing,
                    engine_models[model].layout_angle == 0 ? 3.3f : 1.65f);
    engine_test_free_lists(state.get());
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ModelLists, BmwM3CrankshaftRunsFromFlywheelToNose) {
  auto state = engine_test_state(engine_model_index("BMW M3"));
  FeedbackCapture f =
      engine_feedback([&] { engine_build_crankshaft(state.get()); });
  ASSERT_FALSE(f.overflow);
  ASSERT_FALSE(f.vertices.empty());
  auto [lo, hi] =
      std::minmax_element(f.vertices.begin(), f.vertices.end(),
                          [](const FeedbackVertex &a, const FeedbackVertex &b) {
                            return a.x < b.x;
                          });
  // Flywheel rim from -2.5; nose at 11.2, 0.9 long.
  EXPECT_NEAR(model_x(lo->x), -2.5f, 0.01f);
  EXPECT_NEAR(model_x(hi->x), 12.1f, 0.01f);
  // Flywheel radius 3 is the tallest part.
  auto top =
      std::max_element(f.vertices.begin(), f.vertices.end(),
                       [](const FeedbackVertex &a, const FeedbackVertex &b) {
                         return a.y < b.y;
                       });
  EXPECT_NEAR(model_y(top->y), 3.0f, 0.01f);
  engine_test_free_lists(state.get());
}

// At crank angle 0 the pin of a cylinder whose offset is a multiple of 360
// stands straight up: its piston is at top dead centre. The pin's end disc
// has its centre on the pin's axis, at the throw's start.
TEST_F(ModelLists, PinsPointUpAtTopDeadCentre) {
  auto state = engine_test_state(engine_model_index("BMW M3"));
  FeedbackCapture f =
      engine_feedback([&] { engine_build_crankshaft(state.get()); });
  ASSERT_FALSE(f.overflow);
  auto has_vertex = [&](float x, float y) {
    for (const auto &v : f.vertices)
      if (std::fabs(model_x(v.x) - x) < 0.01f &&
          std::fabs(model_y(v.y) - y) < 0.01f && std::fabs(v.z - 0.5f) < 1e-4f)
        return true;
    return false;
  };
  // Offsets 0 and 360 (cylinders 0 and 3) up; 180 and 540 (1 and 2) down.
  const float pin_y[4] = {1.0f, -1.0f, -1.0f, 1.0f};
  for (int j = 0; j < 4; j++) {
    EXPECT_TRUE(has_vertex(j * 3.3f, pin_y[j])) << "throw " << j;
    EXPECT_FALSE(has_vertex(j * 3.3f, -pin_y[j])) << "throw " << j;
  }
  engine_test_free_lists(state.get());
}

// The second bank's pins carry the bank's further turn: at crank angle 0 a
// pin at (y, z) = (-1, 0) turned by offset + 180 (+ 90 when odd) about x.
TEST_F(ModelLists, CorvetteSecondBankPinsFollowTheirBank) {
  auto state = engine_test_state(engine_model_index("Corvette Z06"));
  FeedbackCapture f =
      engine_feedback([&] { engine_build_crankshaft(state.get()); });
  ASSERT_FALSE(f.overflow);
  const EngineModel &m = engine_models[state->model];
  for (int j = 0; j < m.cylinders; j++) {
    double turn = (m.firing_offsets[j] + 180 + (j & 1 ? 90 : 0)) * M_PI / 180;
    float y = static_cast<float>(-std::cos(turn));
    float z = static_cast<float>(-std::sin(turn));
    bool found = false;
    for (const auto &v : f.vertices)
      if (std::fabs(model_x(v.x) - j * 1.65f) < 0.01f &&
          std::fabs(model_y(v.y) - y) < 0.01f &&
          std::fabs(v.z - (0.5f - z / 40.0f)) < 1e-4f)
        found = true;
    EXPECT_TRUE(found) << "pin centre of throw " << j;
  }
  engine_test_free_lists(state.get());
}

TEST_F(ModelLists, PistonStandsOnItsAxisWithCrownAboveTwo) {
  auto state = engine_test_state(engine_model_index("BMW M3"));
  FeedbackCapture f = engine_feedback([&] {
    glPushMatrix();
    engine_build_piston(state.get());
    glPopMatrix();
  });
  ASSERT_FALSE(f.overflow);
  float lo = 100, hi = -100, widest = 0;
  for (const auto &v : f.vertices) {
    lo = std::min(lo, model_y(v.y));
    hi = std::max(hi, model_y(v.y));
    widest = std::max(widest, std::fabs(model_x(v.x)));
  }
  EXPECT_NEAR(lo, 0.0f, 0.01f);
  EXPECT_NEAR(hi, 2.01f, 0.01f);     // the crown disc
  EXPECT_NEAR(widest, 1.05f, 0.01f); // the rings
  engine_test_free_lists(state.get());
}

} // namespace
