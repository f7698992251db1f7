#include <gtest/gtest.h>

#include "base/yarandom.h"
#include "motion/rotator.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr double DRAW_MAX = 4294967295.0;
constexpr uint32_t U_MAX = 4294967295u;

// A scripted random source: hands out the given values in order and
// counts how many were taken.
std::vector<uint32_t> script;
size_t script_taken;
bool script_overrun;

uint32_t scripted() {
  if (script_taken >= script.size()) {
    script_overrun = true;
    return 1; // a value that triggers none of the rare branches
  }
  return script[script_taken++];
}

void set_script(std::vector<uint32_t> values) {
  script = std::move(values);
  script_taken = 0;
  script_overrun = false;
}

// Predicts ya_random: after 55 draws its state words are those 55 outputs,
// and every later output is the sum of the ones 55 and 31 places back.
struct PredictedRandom {
  std::vector<uint32_t> history;
  void start() {
    history.clear();
    for (int k = 0; k < 55; k++)
      history.push_back(static_cast<uint32_t>(ya_random()));
  }
  uint32_t predict() {
    size_t n = history.size();
    uint32_t v = history[n - 55] + history[n - 31];
    history.push_back(v);
    return v;
  }
};
PredictedRandom predicted;
uint32_t from_prediction() { return predicted.predict(); }

struct AxisCase {
  const char *what;
  double angle, velocity, accel, speed, limit;
  std::vector<uint32_t> draws;
  double angle_after, velocity_after, accel_after;
};

} // namespace

TEST(RotatorWrap, ThreeCasesBySign) {
  struct Case {
    double a, v, expected;
  };
  const Case cases[] = {
      {0.5, 0.1, 0.6},     {0.95, 0.1, 0.05},   {0.05, -0.1, 0.95},
      {-0.3, 0.1, -0.2},   {-0.05, 0.1, -0.95}, {-0.95, -0.1, -0.05},
      {0.0, 0.1, -0.1},    {0.0, -0.1, -0.9},   {0.0, 0.0, -0.0},
      {0.5, 2.75, 0.25},   {-0.5, -3.25, -0.75},
  };
  for (const Case &c : cases)
    EXPECT_NEAR(rotator_wrap_angle(c.a, c.v), c.expected, 1e-12)
        << c.a << " + " << c.v;
  // A state stays within (-1, 1) even when the sum rounds to a whole turn.
  double tiny = rotator_wrap_angle(1e-300, -2e-300);
  EXPECT_GE(tiny, 0);
  EXPECT_LT(tiny, 1);
  // Huge or non-finite sums end (no loop of adding turns).
  EXPECT_LT(std::fabs(rotator_wrap_angle(0.5, 1e300)), 1);
  EXPECT_TRUE(std::isnan(rotator_wrap_angle(0.5, INFINITY)));
}

TEST(RotatorStep, VelocityRules) {
  const AxisCase cases[] = {
      {"frozen axis draws nothing", 0.4, 0.1, 0.01, 0, 1, {}, 0.4, 0.1, 0.01},
      {"plain step", 0.5, 0.1, 0.01, 1, 1, {1, 1}, 0.6, 0.11, 0.01},
      {"over the limit reverses the acceleration", 0.5, 0.1, 0.05, 1, 0.12,
       {1, 1}, 0.6, 0.15, -0.05},
      {"under minus the limit too", 0.5, -0.1, -0.05, 1, 0.12, {1, 1}, 0.4,
       -0.15, 0.05},
      {"at the limit is inside", 0.25, 0.5, 0.25, 1, 0.75, {1, 1}, 0.75, 0.75,
       0.25},
      {"negative: stop and coast", 0.5, -0.01, -0.02, 1, 1, {1, 3, 1, 1},
       0.49, 0.0, 0.0},
      {"negative: stop and speed up", 0.5, -0.01, -0.02, 1, 1, {2, 8, 1, 1},
       0.49, 0.0, 0.02},
      {"negative: flip everything", 0.5, -0.01, -0.02, 1, 1, {4, 1, 1},
       -0.49, 0.03, 0.02},
      {"occasional reversal", 0.5, 0.1, 0.01, 1, 1, {240, 1}, 0.6, 0.11,
       -0.01},
      {"acceleration from nothing", 0.5, 0.1, 0.0, 1, 1, {1, 200}, 0.6, 0.1,
       0.00001},
      {"acceleration up", 0.5, 0.1, 0.01, 1, 1, {1, 400, 7}, 0.6, 0.11,
       0.012},
      {"acceleration down", 0.5, 0.1, 0.01, 1, 1, {1, 600, 8}, 0.6, 0.11,
       0.008},
  };
  for (const AxisCase &c : cases) {
    SCOPED_TRACE(c.what);
    set_script(c.draws);
    double a = c.angle, v = c.velocity, d = c.accel;
    rotator_step_axis(&a, &v, &d, c.speed, c.limit, scripted);
    EXPECT_NEAR(a, c.angle_after, 1e-12);
    EXPECT_NEAR(v, c.velocity_after, 1e-12);
    EXPECT_NEAR(d, c.accel_after, 1e-12);
    EXPECT_EQ(script_taken, c.draws.size());
    EXPECT_FALSE(script_overrun);
  }
}

// With the limit 0 (x_speed 0) a moving axis reverses its acceleration
// every step, so its velocity alternates between two values.
TEST(RotatorStep, ZeroLimitAlternates) {
  set_script(std::vector<uint32_t>(100, 1));
  double a = 0.2, v = 0.003, d = 0.0001;
  for (int k = 0; k < 10; k++) {
    rotator_step_axis(&a, &v, &d, 1, 0, scripted);
    EXPECT_NEAR(v, k % 2 == 0 ? 0.0031 : 0.0030, 1e-12) << k;
  }
}

TEST(RotatorInit, DrawOrderRandomized) {
  set_script({U_MAX, 2,               // x: 1, even: negated
              2147483648u, 3,         // y: about 0.5, odd: kept
              0, 5,                   // z: 0
              65536,                  // drift tick: 65536 mod 65535
              U_MAX, 0, U_MAX,        // x velocity terms
              0, 0, 0,                // y
              U_MAX, U_MAX, U_MAX,    // z
              0, U_MAX, 0});          // accelerations
  RotatorRecord r = {};
  rotator_init(&r, 1, 2, 0.5, 2, 0.25, 1, scripted);
  EXPECT_EQ(script_taken, script.size());
  EXPECT_FALSE(script_overrun);
  EXPECT_EQ(r.x_speed, 1);
  EXPECT_EQ(r.y_speed, 2);
  EXPECT_EQ(r.z_speed, 0.5);
  EXPECT_EQ(r.drift_speed, 0.25);
  EXPECT_EQ(r.x_angle, -1.0);
  EXPECT_DOUBLE_EQ(r.y_angle, 2147483648.0 / DRAW_MAX);
  EXPECT_EQ(r.z_angle, 0);
  EXPECT_EQ(r.drift_tick, 1);
  EXPECT_DOUBLE_EQ(r.x_velocity, 0.004);
  EXPECT_EQ(r.y_velocity, 0);
  EXPECT_DOUBLE_EQ(r.z_velocity, 0.003);
  EXPECT_DOUBLE_EQ(r.velocity_limit, 0.008); // from x alone
  EXPECT_DOUBLE_EQ(r.x_accel, 0.00006 * 1 * 2);
  EXPECT_DOUBLE_EQ(r.y_accel, 0.00018 * 2 * 2);
  EXPECT_DOUBLE_EQ(r.z_accel, 0.00006 * 0.5 * 2);
}

TEST(RotatorInit, NotRandomizedStartsAtZero) {
  set_script({U_MAX, U_MAX, U_MAX, 0, 0, 0, 0, 0, 0, 0, U_MAX, U_MAX});
  RotatorRecord r = {};
  rotator_init(&r, 1, 1, 1, -1, 0, 0, scripted);
  EXPECT_EQ(script_taken, 12u);
  EXPECT_EQ(r.x_angle, 0);
  EXPECT_EQ(r.y_angle, 0);
  EXPECT_EQ(r.z_angle, 0);
  EXPECT_EQ(r.drift_tick, 0);
  EXPECT_DOUBLE_EQ(r.x_velocity, 0.006);
  EXPECT_EQ(r.y_velocity, 0);
  // A negative factor gives negative accelerations.
  EXPECT_DOUBLE_EQ(r.x_accel, -0.00006);
  EXPECT_DOUBLE_EQ(r.z_accel, -0.00018);
}

TEST(Rotator, PredictorMatchesGenerator) {
  ya_rand_init(12345);
  predicted.start();
  for (int k = 0; k < 200; k++)
    ASSERT_EQ(static_cast<uint32_t>(ya_random()), predicted.predict()) << k;
}

// make_rotator and get_rotation draw from ya_random, in the documented
// order: checked against the generator's own predicted sequence.
TEST(Rotator, DrawsFromYaRandomInOrder) {
  ya_rand_init(777);
  predicted.start();
  PredictedRandom look = predicted; // what the next draws will be
  std::vector<uint32_t> u;
  for (int k = 0; k < 19; k++)
    u.push_back(look.predict());

  RotatorRecord *r = make_rotator(1, 0.5, 2, 1, 1, 1);
  ASSERT_NE(r, nullptr);
  double x_angle = u[0] / DRAW_MAX * ((u[1] & 1) ? 1 : -1);
  EXPECT_DOUBLE_EQ(r->x_angle, x_angle);
  EXPECT_DOUBLE_EQ(r->y_angle, u[2] / DRAW_MAX * ((u[3] & 1) ? 1 : -1));
  EXPECT_DOUBLE_EQ(r->z_angle, u[4] / DRAW_MAX * ((u[5] & 1) ? 1 : -1));
  EXPECT_EQ(r->drift_tick, static_cast<int32_t>(u[6] % 65535));
  EXPECT_NEAR(r->x_velocity, (double(u[7]) + u[8] + u[9]) * 0.006 / DRAW_MAX / 3,
              1e-15);
  EXPECT_NEAR(r->z_velocity,
              (u[13] + double(u[14]) + u[15]) * 0.012 / DRAW_MAX / 3, 1e-15);
  EXPECT_NEAR(r->z_accel, (u[18] * 0.00012 / DRAW_MAX + 0.00006) * 2, 1e-15);

  // One step of x, y, z in that order from the following draws.
  for (int k = 0; k < 19; k++)
    predicted.predict();
  RotatorRecord expected = *r;
  double rx, ry, rz;
  get_rotation(r, &rx, &ry, &rz, 1);
  rotator_step_axis(&expected.x_angle, &expected.x_velocity, &expected.x_accel,
                    1, expected.velocity_limit, from_prediction);
  rotator_step_axis(&expected.y_angle, &expected.y_velocity, &expected.y_accel,
                    0.5, expected.velocity_limit, from_prediction);
  rotator_step_axis(&expected.z_angle, &expected.z_velocity, &expected.z_accel,
                    2, expected.velocity_limit, from_prediction);
  EXPECT_EQ(memcmp(r, &expected, sizeof expected), 0);
  EXPECT_EQ(rx, std::fabs(expected.x_angle));
  EXPECT_EQ(ry, std::fabs(expected.y_angle));
  EXPECT_EQ(rz, std::fabs(expected.z_angle));
  // The generator is exactly where the prediction says.
  EXPECT_EQ(static_cast<uint32_t>(ya_random()), predicted.predict());
  free_rotator(r);
}

TEST(Rotator, FrozenAxesKeepTheirPose) {
  RotatorRecord *r = make_rotator(0, 0, 0, 1, 0, 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->x_velocity, 0);
  EXPECT_EQ(r->z_accel, 0);
  double x0, y0, z0, x, y, z;
  get_rotation(r, &x0, &y0, &z0, 0);
  for (int k = 0; k < 50; k++)
    get_rotation(r, &x, &y, &z, 1);
  EXPECT_EQ(x, x0);
  EXPECT_EQ(y, y0);
  EXPECT_EQ(z, z0);
  EXPECT_GE(x0, 0);
  EXPECT_LE(x0, 1);
  free_rotator(r);

  r = make_rotator(0, 0, 0, 1, 0, 0);
  for (int k = 0; k < 5; k++) {
    get_rotation(r, &x, &y, &z, 1);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(z, 0);
  }
  free_rotator(r);
}

TEST(Rotator, RotationStaysInATurn) {
  RotatorRecord *r = make_rotator(1, 1, 1, 1, 0, 1);
  double x, y, z;
  for (int k = 0; k < 20000; k++) {
    get_rotation(r, &x, &y, &z, 1);
    ASSERT_GE(x, 0);
    ASSERT_LT(x, 1);
    ASSERT_LT(y, 1);
    ASSERT_LT(z, 1);
    ASSERT_LE(std::fabs(r->x_velocity),
              r->velocity_limit + std::fabs(r->x_accel) + 1e-12);
  }
  // Frozen reads leave everything as it was.
  RotatorRecord before = *r;
  get_rotation(r, &x, &y, &z, 0);
  get_position(r, &x, &y, &z, 0);
  EXPECT_EQ(memcmp(r, &before, sizeof before), 0);
  // Null outputs are skipped but the state still advances.
  get_rotation(r, nullptr, nullptr, nullptr, 1);
  EXPECT_NE(memcmp(r, &before, sizeof before), 0);
  free_rotator(r);
}

TEST(Rotator, Drift) {
  RotatorRecord *r = make_rotator(0, 0, 0, 1, 0, 1);
  int32_t tick = r->drift_tick;
  double x, y, z;
  get_position(r, &x, &y, &z, 1);
  EXPECT_EQ(x, 0.5);
  EXPECT_EQ(y, 0.5);
  EXPECT_EQ(z, 0.5);
  EXPECT_EQ(r->drift_tick, tick);
  free_rotator(r);

  r = make_rotator(0, 0, 0, 1, 1, 0);
  get_position(r, &x, &y, &z, 1); // tick 1
  EXPECT_EQ(r->drift_tick, 1);
  // (sin(0.71 * pi / 2) + 1) / 2 and likewise for 0.53, 0.37.
  EXPECT_NEAR(x, 0.94901378788031, 1e-12);
  EXPECT_NEAR(y, 0.86981554748930, 1e-12);
  EXPECT_NEAR(z, 0.77451140899907, 1e-12);
  get_position(r, nullptr, &y, nullptr, 1);
  EXPECT_EQ(r->drift_tick, 2);
  // 0.53 * 2 / 2 turns: sin(0.53 pi)
  EXPECT_NEAR(y, (std::sin(0.53 * 3.141592653589793) + 1) * 0.5, 1e-12);
  // The tick wraps instead of overflowing.
  r->drift_tick = INT32_MAX;
  get_position(r, &x, &y, &z, 1);
  EXPECT_EQ(r->drift_tick, INT32_MIN);
  EXPECT_GE(x, 0);
  EXPECT_LE(x, 1);
  free_rotator(r);
}

TEST(RotatorDeathTest, NegativeSpeedAborts) {
  EXPECT_DEATH(make_rotator(-1, 0, 0, 1, 0, 0), "");
  EXPECT_DEATH(make_rotator(0, 0, -0.5, 1, 0, 0), "");
  EXPECT_DEATH(make_rotator(0, 0, 0, 1, -1, 0), "");
}
