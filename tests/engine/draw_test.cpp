/*
 * Tests the drawing from its arithmetic upwards: crank tables, angle steps, firing order and
 * viewport sizes need no GL, while whole frames and reshapes run in a context from engine_test_gl.
 * The second half builds on the first: each engine_render call moves the crank on by one step, so
 * the frame number predicts the angle, the firing cylinder, the face count and the flash light. GL
 * state and the engine's globals outlive a single test, so the fixtures set what they depend on
 * and put the globals back.
 */
#include <gtest/gtest.h>

#include "engine/catalog.h"
#include "engine/engine.h"

#include <cmath>
#include <cstring>

namespace {

// One record, filled on first use and shared by the table tests, which only read it. Static
// storage also starts it zeroed.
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
  // The pin circles at radius 1 and the rod is 5 long, so the piston stands at 5 + 1 = 6 at the
  // top and 5 - 1 = 4 at the bottom.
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
  // Floating-point comparison takes -0.0 and 0.0 as equal, so the sign of the zero is not tested.
  EXPECT_EQ(s->rod_angle_table[0], -0.0f);
  // The tilt uses a factor of 57, not 180 / pi.
  EXPECT_NEAR(s->rod_angle_table[90], -std::asin(0.2) * 57.0, 1e-4);
  // The pin is 1 to the side on a rod of 5, and asin(0.2) × 57 is 11.477. With 180 / pi it would
  // be 11.537, far outside the tolerance, so changing the factor fails here.
  EXPECT_NEAR(s->rod_angle_table[270], std::asin(0.2) * 57.0, 1e-4);
  EXPECT_NEAR(s->rod_angle_table[45], -s->rod_angle_table[315], 1e-5);
}

TEST(CrankAngle, AdvancesByTheModelsStepAndWrapsAt720) {
  struct Case {
    const char *name;
    int step, frames;
  } cases[] = {{"BMW M3", 12, 60}, {"Corvette Z06", 15, 48}};
  for (const Case &c : cases) {
    // Found by name, so the step is checked against the right model whatever its index; -1 makes a
    // renamed model stop the test.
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
    // After frames - 1 steps the angle is one step short of a cycle: 708 + 12 and 705 + 15 both
    // reach 720 and must return to 0.
    EXPECT_EQ(engine_next_crank_angle(angle, step), 0) << c.name;
  }
}

// Over one cycle each model fires every cylinder once, one every
// flash_frames frames, starting with cylinder 0 at angle 0.
TEST(FiringOrder, OneCylinderEveryFlashPeriodStartingWithCylinderZero) {
  for (int model = 0; model < 10; model++) {
    const EngineModel &m = engine_models[model];
    // Frames in a cycle over cylinders: 720 / 12 / 4 = 15 for the BMW M3 and 720 / 15 / 8 = 6 for
    // the Corvette.
    int period = (720 / m.crank_step) / m.cylinders;
    // Sized for the largest model, the twelve-cylinder Jaguar.
    int fired[12] = {};
    int32_t angle = 0;
    for (int f = 0; f < 720 / m.crank_step; f++) {
      int c = engine_firing_cylinder(model, angle);
      if (f % period == 0) {
        // Must stop the test, because c indexes fired on the next line and -1 means that nothing
        // fires.
        ASSERT_GE(c, 0) << m.name << " frame " << f;
        fired[c]++;
      } else {
        ASSERT_EQ(c, -1) << m.name << " frame " << f;
      }
      if (f == 0) {
        EXPECT_EQ(c, 0) << m.name;
      }
      angle = engine_next_crank_angle(angle, m.crank_step);
    }
    for (int c = 0; c < m.cylinders; c++)
      EXPECT_EQ(fired[c], 1) << m.name << " cylinder " << c;
  }
}

TEST(FiringOrder, BmwM3FiresOneThreeFourTwo) {
  // Offsets 0, 180, 540, 360: cylinders 0, 2, 3, 1 at 0, 180, 360, 540.
  int model = 1;
  // The index is written out, so a reordered table stops the test here instead of failing with
  // another engine's firing order.
  ASSERT_STREQ(engine_models[model].name, "BMW M3");
  EXPECT_EQ(engine_firing_cylinder(model, 0), 0);
  EXPECT_EQ(engine_firing_cylinder(model, 180), 2);
  EXPECT_EQ(engine_firing_cylinder(model, 360), 3);
  EXPECT_EQ(engine_firing_cylinder(model, 540), 1);
  // One step past a firing angle, no cylinder is due.
  EXPECT_EQ(engine_firing_cylinder(model, 12), -1);
}

TEST(Viewport, StripWindowShowsTheUpperHalfOfA16By9Viewport) {
  // Above five to one, the height is replaced by width × 9 / 16 and the viewport is centred on the
  // window's bottom edge: 1000 × 9 / 16 = 562.5, cut to 562, placed at -281. For a width of 501
  // the height is 281 and y is -140, both cut towards zero.
  struct Case {
    int w, h;
    EngineViewport v;
  } cases[] = {
      {1000, 100, {0, -281, 1000, 562}}, {1280, 720, {0, 0, 1280, 720}},
      {500, 100, {0, 0, 500, 100}}, // exactly five times: not a strip
      {501, 100, {0, -140, 501, 281}},   {500, 1000, {0, 0, 500, 1000}},
  };
  for (const Case &c : cases) {
    EngineViewport v = engine_viewport(c.w, c.h);
    EXPECT_EQ(v.x, c.v.x) << c.w << "x" << c.h;
    EXPECT_EQ(v.y, c.v.y) << c.w << "x" << c.h;
    EXPECT_EQ(v.width, c.v.width) << c.w << "x" << c.h;
    EXPECT_EQ(v.height, c.v.height) << c.w << "x" << c.h;
  }
}

TEST(Viewport, FittedViewportIsTheWindowsOwnWithinTheLimits) {
  // Every size up to the limit on both sides keeps today's viewport.
  const int sizes[][2] = {{1, 1},       {640, 480},    {1000, 100},
                          {16384, 16384}, {16384, 1000}, {16384, 100},
                          {1000, 16384}, {100, 16384},  {16384, 1}};
  // A strip asks for more height than its window has: {16384, 1} needs 16384 × 9 / 16 = 9216,
  // which is still within the limit.
  for (const auto &s : sizes) {
    EngineViewport a = engine_viewport(s[0], s[1]);
    EngineViewport b = engine_fitted_viewport(s[0], s[1], 16384, 16384);
    EXPECT_EQ(b.x, a.x) << s[0] << "x" << s[1];
    EXPECT_EQ(b.y, a.y) << s[0] << "x" << s[1];
    EXPECT_EQ(b.width, a.width) << s[0] << "x" << s[1];
    EXPECT_EQ(b.height, a.height) << s[0] << "x" << s[1];
  }
}

TEST(Viewport, BeyondTheLimitShrunkAboutItsCentre) {
  // The side that is further over sets the scale, and the centre stays put. For 20000x2000 the
  // factor is 16384 / 20000 = 0.8192, the height 11250 becomes 9216, x is (20000 - 16384) / 2 =
  // 1808 and y is -5625 + (11250 - 9216) / 2 = -4608. For 1280x720 within 2048x512 the height
  // decides: 720 becomes 512 and the width 910.
  struct Case {
    int w, h, max_w, max_h;
    EngineViewport v;
  } cases[] = {
      // A strip of a wide desktop: (0, -5625, 20000, 11250) scaled by 0.8192.
      {20000, 2000, 16384, 16384, {1808, -4608, 16384, 9216}},
      {20000, 5000, 16384, 16384, {1808, 452, 16384, 4096}},
      {2000, 20000, 16384, 16384, {181, 1808, 1638, 16384}},
      {30000, 30000, 16384, 16384, {6808, 6808, 16384, 16384}},
      // Over on both sides, the width further: the width decides.
      {32767, 20000, 16384, 16384, {8191, 5000, 16384, 10000}},
      {32767, 1, 16384, 16384, {8191, -4607, 16384, 9215}},
      {1, 32767, 16384, 16384, {0, 8191, 1, 16384}},
      // A driver with a smaller or uneven limit.
      {1280, 720, 1024, 1024, {128, 72, 1024, 576}},
      {1280, 720, 2048, 512, {185, 104, 910, 512}},
      // No limit known.
      {20000, 2000, 0, 0, {0, -5625, 20000, 11250}},
  };
  for (const Case &c : cases) {
    EngineViewport v = engine_fitted_viewport(c.w, c.h, c.max_w, c.max_h);
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(v.x, c.v.x);
    EXPECT_EQ(v.y, c.v.y);
    EXPECT_EQ(v.width, c.v.width);
    EXPECT_EQ(v.height, c.v.height);
    // A limit of 0 stands for none known, so that row has nothing to stay within.
    if (c.max_w > 0) {
      EXPECT_LE(v.width, c.max_w);
      EXPECT_LE(v.height, c.max_h);
    }
    // Proportions kept to within the rounding of one side.
    EngineViewport u = engine_viewport(c.w, c.h);
    double want = static_cast<double>(u.width) / u.height;
    double got = static_cast<double>(v.width) / v.height;
    // Cutting a side to whole pixels matters most when it is short. The 1x32767 window keeps a
    // width of 1 while its height is halved, so the ratio is about 1.99994, just inside 1 + 1 / 1.
    EXPECT_NEAR(got / want, 1.0, 1.0 / std::min(v.width, v.height) + 1e-9);
  }
}

// Only windows taller than wide are scaled; square and wide ones stay at 1.
TEST(PortraitScale, ScalesTallWindowsByWidthOverHeight) {
  EXPECT_EQ(engine_portrait_scale(500, 1000), 0.5f);
  EXPECT_EQ(engine_portrait_scale(1000, 500), 1.0f);
  EXPECT_EQ(engine_portrait_scale(600, 600), 1.0f);
  EXPECT_FLOAT_EQ(engine_portrait_scale(720, 1280), 0.5625f);
}

} // namespace

// --- In a GL context ------------------------------------------------------

#include "tests/engine/engine_gl_support.h"

#include "modeshim/modeshim.h"

namespace {

class Frames : public ::testing::Test {
protected:
  void SetUp() override {
    gl = engine_test_gl();
    // A fatal failure in SetUp keeps the test body from running, so the tests use gl without
    // checking it.
    ASSERT_NE(gl, nullptr) << "no GL context";
    saved_move = engine_move;
    saved_spin = engine_spin;
    // With movement and spin off the model keeps its place, so light positions and face counts can
    // be predicted.
    engine_move = 0;
    engine_spin = 0;
    glViewport(0, 0, gl->width, gl->height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    // The tests go straight to engine_render without engine_init, so the depth and lighting state
    // is set up here.
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
  }
  void TearDown() override {
    engine_move = saved_move;
    engine_spin = saved_spin;
    // A test may end in the middle of a flash, with the flash light still on for whatever runs
    // next in this context.
    glDisable(GL_LIGHT1);
  }
  TestGlContext *gl = nullptr;
  int saved_move = 0, saved_spin = 0;
};

// The BMW M3 at a 9-degree step: 4,810 faces without a flash, one disc of
// 126 while a flash runs, two in the firing frame.
TEST_F(Frames, BmwM3FacesFollowTheFlashes) {
  auto state = engine_test_state(engine_model_index("BMW M3"));
  for (int f = 0; f <= 30; f++) {
    int32_t expected = 4810;
    // The M3 fires every 15 frames. Phase 0 draws two discs, 2 × 126 = 252, phases 1 to 13 draw
    // one, and phase 14 is dark.
    int phase = f % 15;
    if (phase == 0)
      expected += 252;
    else if (phase <= 13)
      expected += 126;
    // Read before rendering, because engine_render leaves the angle already moved on to the next
    // frame.
    EXPECT_EQ(state->crank_angle, (f * 12) % 720) << "frame " << f;
    EXPECT_EQ(engine_render(state.get(), gl->width, gl->height), expected)
        << "frame " << f;
    EXPECT_EQ(glIsEnabled(GL_LIGHT1), phase <= 13 ? GL_TRUE : GL_FALSE)
        << "frame " << f;
  }
  EXPECT_EQ(state->tables_ready, 1);
  EXPECT_FLOAT_EQ(state->piston_height_table[0], 6.0f);
  // Cylinders fire 0, 2, 3, 1.
  EXPECT_EQ(state->last_fired, 3);
  // A depth of 1 shows that every push was popped; one matrix left behind per frame would soon
  // overflow the stack.
  GLint depth = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, 1);
  // Frame 30 draws flash discs, so blending and the depth mask must be back to normal afterwards,
  // or the next frame's solid parts would be drawn with the wrong state.
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  GLboolean mask = GL_FALSE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
  EXPECT_EQ(mask, GL_TRUE);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  engine_test_free_lists(state.get());
}

TEST_F(Frames, CrankAngleRunsThroughTheCycleAndWraps) {
  struct Case {
    const char *name;
    int frames;
  } cases[] = {{"Honda Insight", 60}, {"Corvette Z06", 48}};
  for (const Case &c : cases) {
    auto state = engine_test_state(engine_model_index(c.name));
    int step = engine_models[state->model].crank_step;
    for (int f = 0; f < c.frames; f++) {
      ASSERT_EQ(state->crank_angle, f * step) << c.name;
      engine_render(state.get(), gl->width, gl->height);
    }
    // 60 frames of 12 degrees and 48 of 15 both make 720, which must read as 0 again.
    EXPECT_EQ(state->crank_angle, 0) << c.name;
    engine_test_free_lists(state.get());
  }
}

// The light is given after the portrait scale, so its eye position shows
// the scale: the model is halved about the world origin, which the camera
// at (0, 2, 30) sees at a distance of sqrt(904) straight ahead.
TEST_F(Frames, PortraitWindowScalesTheModelByWidthOverHeight) {
  auto state = engine_test_state(engine_model_index("VW Beetle"));
  GLfloat wide[4], tall[4];
  engine_render(state.get(), 1000, 500);
  glGetLightfv(GL_LIGHT0, GL_POSITION, wide);
  engine_render(state.get(), 500, 1000);
  glGetLightfv(GL_LIGHT0, GL_POSITION, tall);
  // GL stores a light's position in eye coordinates. Halving the model about the world origin puts
  // the light midway between its unscaled place and the origin, and the origin lies sqrt(2² + 30²)
  // = sqrt(904) in front of the camera.
  const double origin[3] = {0.0, 0.0, -std::sqrt(904.0)};
  for (int i = 0; i < 3; i++)
    EXPECT_NEAR(tall[i], 0.5 * wide[i] + 0.5 * origin[i], 1e-4) << i;
  EXPECT_FLOAT_EQ(tall[3], 1.0f);
  engine_test_free_lists(state.get());
}

// The flash light sits at the top of the firing cylinder: 8 - size up the
// cylinder, at the cylinder's place along the crankshaft.
TEST_F(Frames, FlashLightStandsOverTheFiringCylinder) {
  auto state = engine_test_state(engine_model_index("BMW M3"));
  engine_render(state.get(), gl->width, gl->height);
  EXPECT_EQ(state->last_fired, 0);
  // Component 0 runs up the cylinder and component 1 along the crankshaft.
  EXPECT_FLOAT_EQ(state->spark_light_position[0], 8.0f - state->spark_size);
  EXPECT_FLOAT_EQ(state->spark_light_position[1], -0.75f);
  // Fifteen more frames at 12 degrees bring the last one drawn to crank angle 180.
  for (int f = 1; f <= 15; f++)
    engine_render(state.get(), gl->width, gl->height);
  EXPECT_EQ(state->last_fired, 2); // offset 180 fires at crank angle 180
  // Cylinders stand 3.3 apart from -0.75 downwards, so cylinder 2 is at -0.75 - 6.6 = -7.35.
  EXPECT_NEAR(state->spark_light_position[1], -0.75f - 2 * 3.3f, 1e-5);
  GLfloat attenuation[2];
  glGetLightfv(GL_LIGHT1, GL_LINEAR_ATTENUATION, &attenuation[0]);
  glGetLightfv(GL_LIGHT1, GL_CONSTANT_ATTENUATION, &attenuation[1]);
  EXPECT_FLOAT_EQ(attenuation[0], 1.3f);
  EXPECT_FLOAT_EQ(attenuation[1], 0.0f);
  GLfloat diffuse[4];
  glGetLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
  EXPECT_FLOAT_EQ(diffuse[0], state->spark_color[0]);
  EXPECT_FLOAT_EQ(diffuse[3], 0.9f);
  engine_test_free_lists(state.get());
}

class Reshape : public ::testing::Test {
protected:
  void SetUp() override {
    gl = engine_test_gl();
    ASSERT_NE(gl, nullptr) << "no GL context";
    saved_states = engine_states;
    // engine_reshape finds its record through this global and the context's screen number. Two
    // records with screen 1 selected show whether the index is used, since record 0 must stay
    // untouched.
    engine_states = states;
    context.screen_number = 1;
  }
  // The records belong to the fixture and go with it, so the global must not keep pointing at
  // them.
  void TearDown() override { engine_states = saved_states; }
  // Aspect of the current perspective: f / aspect over f.
  double aspect() {
    GLdouble p[16];
    glGetDoublev(GL_PROJECTION_MATRIX, p);
    // GL returns the matrix column by column, so entries 0 and 5 are the first two on the
    // diagonal.
    return p[5] / p[0];
  }
  TestGlContext *gl = nullptr;
  EngineState *saved_states = nullptr;
  EngineState states[2] = {};
  ModeContext context = {};
};

TEST_F(Reshape, StripWindowGetsATallerViewport) {
  engine_reshape(&context, 1000, 100);
  GLint v[4];
  glGetIntegerv(GL_VIEWPORT, v);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[1], -281);
  EXPECT_EQ(v[2], 1000);
  EXPECT_EQ(v[3], 562);
  // The projection must follow the enlarged viewport, 1000 / 562 = 1.78, not the window's 10 to 1,
  // or the engine would appear squashed.
  EXPECT_NEAR(aspect(), 1000.0 / 562.0, 1e-5);
  EXPECT_EQ(states[1].viewport_width, 1000);
  EXPECT_EQ(states[1].viewport_height, 562);
  EXPECT_EQ(states[0].viewport_width, 0); // another screen's record
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  // Left in projection mode, the transforms of the next frame would go to the wrong matrix.
  EXPECT_EQ(mode, GL_MODELVIEW);
}

// The driver clamps a viewport to its largest; the engine asks for one
// within it, of the window's proportions, rather than being squeezed.
TEST_F(Reshape, WindowBeyondTheLargestViewportKeepsItsProportions) {
  GLint dims[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
  // The expected sizes below are worked out for exactly this limit, so another driver stops here
  // instead of failing row by row.
  ASSERT_EQ(dims[0], 16384) << "the cases assume llvmpipe's limit";
  ASSERT_EQ(dims[1], 16384);
  struct Case {
    int w, h;
    GLint v[4];
  } cases[] = {
      {20000, 2000, {1808, -4608, 16384, 9216}},
      {2000, 20000, {181, 1808, 1638, 16384}},
      {16384, 16384, {0, 0, 16384, 16384}}, // the largest kept as it is
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    engine_reshape(&context, c.w, c.h);
    GLint v[4];
    glGetIntegerv(GL_VIEWPORT, v);
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(v[i], c.v[i]) << i;
    EXPECT_NEAR(aspect(), static_cast<double>(c.v[2]) / c.v[3], 1e-5);
    EXPECT_EQ(states[1].viewport_width, c.v[2]);
    EXPECT_EQ(states[1].viewport_height, c.v[3]);
  }
  // Brings viewport and projection back to the context's own size after the oversized cases.
  engine_reshape(&context, gl->width, gl->height);
}

TEST_F(Reshape, PortraitWindowKeepsItsShape) {
  engine_reshape(&context, 500, 1000);
  GLint v[4];
  glGetIntegerv(GL_VIEWPORT, v);
  // A tall window is no strip, so its viewport is the window itself; fitting the engine to the
  // width is left to the scale applied when rendering.
  EXPECT_EQ(v[1], 0);
  EXPECT_EQ(v[3], 1000);
  EXPECT_NEAR(aspect(), 0.5, 1e-6);
  // 40 degrees vertical field of view.
  GLdouble p[16];
  // Entry 5 is the cotangent of half the angle, cot 20° = 2.747. Entry 10 is -(70 + 1.5) / (70 -
  // 1.5) = -1.044 and depends on both clipping planes.
  glGetDoublev(GL_PROJECTION_MATRIX, p);
  EXPECT_NEAR(p[5], 1.0 / std::tan(20.0 * M_PI / 180.0), 1e-5);
  // Near 1.5 and far 70.
  EXPECT_NEAR(p[10], -(70.0 + 1.5) / (70.0 - 1.5), 1e-6);
  EXPECT_EQ(states[1].viewport_height, 1000);
  engine_reshape(&context, gl->width, gl->height);
}

} // namespace
