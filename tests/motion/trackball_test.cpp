/*
 * Checks trackball rotation from its vector and quaternion arithmetic up to drawing in a GL
 * context. Window positions are mapped into a square from -1 to 1, two such points make a
 * rotation, and that rotation is multiplied into the orientation held in a TrackballRecord. The
 * event tests build X events by hand, pass them to gltrackball_event_handler and read the record's
 * fields directly. Order matters there: motion turns the ball only after a press, and it leaves
 * the velocity and deceleration that gltrackball_coast then uses up frame by frame.
 */
#include <gtest/gtest.h>

#include "motion/trackball.h"
#include "tests/support/gl_context.h"

#include <GL/gl.h>
#include <X11/Xlib.h>
#include <cmath>
#include <memory>

namespace {

constexpr double PI = 3.141592653589793;

// Compares part by part, so q and -q count as different although they turn by the same amount. A
// tolerance of 0 demands exact equality.
void expect_quat(Quaternion q, double x, double y, double z, double w,
                 double tolerance = 1e-12) {
  EXPECT_NEAR(q.x, x, tolerance);
  EXPECT_NEAR(q.y, y, tolerance);
  EXPECT_NEAR(q.z, z, tolerance);
  EXPECT_NEAR(q.w, w, tolerance);
}

// Frees the record when the Ball goes out of scope, which also covers a test that a failing ASSERT
// leaves early.
struct BallDeleter {
  void operator()(TrackballRecord *b) const { gltrackball_free(b); }
};
using Ball = std::unique_ptr<TrackballRecord, BallDeleter>;

// The 1 passed here is what FreshRecord expects to find in init_flag.
Ball new_ball() { return Ball(gltrackball_init(1)); }

// Fields not set here stay zero, display and window included, so no X server is involved.
XEvent button_event(int type, unsigned button, int x, int y,
                    unsigned state = 0) {
  XEvent e = {};
  e.type = type;
  e.xbutton.button = button;
  e.xbutton.x = x;
  e.xbutton.y = y;
  e.xbutton.state = state;
  return e;
}

// The state field stays 0, so the event itself does not say that a button is down.
XEvent motion_event(int x, int y) {
  XEvent e = {};
  e.type = MotionNotify;
  e.xmotion.x = x;
  e.xmotion.y = y;
  return e;
}

// Angle in degrees of a unit quaternion's rotation.
double angle_degrees(Quaternion q) { return 2 * std::acos(q.w) * 180 / PI; }

} // namespace

TEST(Vector3, LengthSubCross) {
  EXPECT_DOUBLE_EQ(vec3_length(3, 4, 12), 13);
  Vector3 d = vec3_sub({5, 7, 9}, {1, 2, 3});
  EXPECT_EQ(d.x, 4);
  EXPECT_EQ(d.y, 5);
  EXPECT_EQ(d.z, 6);
  // x cross y must be +z, which fixes the handedness; swapped operands would give -z.
  Vector3 c = vec3_cross({1, 0, 0}, {0, 1, 0});
  EXPECT_EQ(c.x, 0);
  EXPECT_EQ(c.y, 0);
  EXPECT_EQ(c.z, 1);
  c = vec3_cross({1, 2, 3}, {4, 5, 6}); // (2*6-3*5, 3*4-1*6, 1*5-2*4)
  EXPECT_EQ(c.x, -3);
  EXPECT_EQ(c.y, 6);
  EXPECT_EQ(c.z, -3);
}

// quat_mult(a, b) is the Hamilton product b·a.
TEST(Quaternion, ProductTable) {
  struct Case {
    Quaternion a, b, product;
  };
  const Quaternion I = {1, 0, 0, 0}, J = {0, 1, 0, 0}, K = {0, 0, 1, 0},
                   ONE = {0, 0, 0, 1};
  // The last row has no zero parts and tells the two orders apart: b·a gives x = 8*1 + 4*5 + (6*3
  // - 7*2) = 32, while a·b would give 24.
  const Case cases[] = {
      {I, J, {0, 0, -1, 0}},  // j·i = -k
      {J, I, {0, 0, 1, 0}},   // i·j = k
      {J, K, {-1, 0, 0, 0}},  // k·j = -i
      {I, I, {0, 0, 0, -1}},  // i·i = -1
      {ONE, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {{1, 2, 3, 4}, ONE, {1, 2, 3, 4}},
      {{1, 2, 3, 4}, {5, 6, 7, 8}, {32, 32, 56, -6}},
  };
  for (const Case &c : cases) {
    Quaternion p = quat_mult(c.a, c.b);
    // Small whole numbers are exact in a double, so no tolerance is needed.
    expect_quat(p, c.product.x, c.product.y, c.product.z, c.product.w, 0);
  }
}

TEST(Quaternion, NormalizeAndAxis) {
  // The length is sqrt(9 + 16) = 5, so 3 and 4 become 0.6 and 0.8.
  expect_quat(quat_normalize({0, 3, 0, 4}), 0, 0.6, 0, 0.8);
  // The axis need not be unit length.
  double s = std::sqrt(0.5);
  // The quaternion holds half the angle: a quarter turn gives sin 45° and cos 45°, both sqrt(0.5).
  expect_quat(axis_to_quat(0, 0, 2, PI / 2), 0, 0, s, s);
  expect_quat(axis_to_quat(-5, 0, 0, PI), -1, 0, 0, std::cos(PI / 2));
  // A null axis turns by nothing instead of producing NaN.
  expect_quat(axis_to_quat(0, 0, 0, 1.0), 0, 0, 0, 1, 0);
}

TEST(Quaternion, RotationMatrix) {
  double s = std::sqrt(0.5);
  double m[16];
  quat_to_rotmatrix({0, 0, s, s}, m); // 90 degrees about z
  // Written row by row for column vectors: the first column (0, 1, 0) is where the x axis goes.
  // The transposed matrix would turn the other way.
  const double expected[16] = {0, -1, 0, 0, 1, 0, 0, 0,
                               0, 0,  1, 0, 0, 0, 0, 1};
  for (int k = 0; k < 16; k++)
    EXPECT_NEAR(m[k], expected[k], 1e-15) << "element " << k;

  quat_to_rotmatrix({0, 0, 0, 1}, m);
  // In a 4 x 4 matrix the diagonal sits at 0, 5, 10 and 15, the multiples of 5.
  for (int k = 0; k < 16; k++)
    EXPECT_EQ(m[k], k % 5 == 0 ? 1 : 0) << "element " << k;

  // A general unit quaternion gives an orthonormal matrix.
  Quaternion q = quat_normalize({1, 2, 3, 4});
  quat_to_rotmatrix(q, m);
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) {
      // Dot product of rows r and c: 1 for a row with itself, 0 for two different rows.
      double dot = 0;
      for (int k = 0; k < 3; k++)
        dot += m[4 * r + k] * m[4 * c + k];
      EXPECT_NEAR(dot, r == c ? 1 : 0, 1e-12);
    }
}

TEST(Trackball, Projection) {
  // The same point exactly: the identity.
  expect_quat(trackball(0.3, -0.2, 0.3, -0.2), 0, 0, 0, 1, 0);
  // Centre to (0.4, 0): both on the ball, 30 degrees apart (cos = 0.8 *
  // sqrt(0.48) / 0.64), about -y since the axis is new x old.
  double half = 15 * PI / 180;
  expect_quat(trackball(0, 0, 0.4, 0), 0, -std::sin(half), 0, std::cos(half));
  // Centre to (0, 0.4): about +x.
  expect_quat(trackball(0, 0, 0, 0.4), std::sin(half), 0, 0, std::cos(half));
  // Far outside the window: the hyperbolic sheet keeps it finite and the
  // clamped angle is half a turn.
  Quaternion far = trackball(0, 0, 2, 0);
  expect_quat(far, 0, -1, 0, std::cos(PI / 2));
  // With both points far outside, only finite parts and the half-turn clamp are checked, not the
  // axis.
  Quaternion very_far = trackball(-50, 30, 80, -90);
  EXPECT_TRUE(std::isfinite(very_far.x) && std::isfinite(very_far.y) &&
              std::isfinite(very_far.z) && std::isfinite(very_far.w));
  EXPECT_NEAR(very_far.w, 0, 1e-12);
}

TEST(Trackball, FreshRecord) {
  Ball ball = new_ball();
  ASSERT_TRUE(ball);
  expect_quat(ball->orientation, 0, 0, 0, 1, 0);
  EXPECT_EQ(ball->init_flag, 1);
  EXPECT_EQ(ball->held, 0);
  EXPECT_EQ(ball->width, 0);
  EXPECT_EQ(ball->last_x, 0);
  EXPECT_EQ(ball->coast_decel_x, 0);
}

TEST(Trackball, DragMapsWindowToSquare) {
  Ball ball = new_ball();
  ball->last_x = 100; // centre of a 200 x 100 window
  ball->last_y = 50;
  // Pixels map to (2x - width) / width, here (280 - 200) / 200 = 0.4, so the turn is the 30
  // degrees worked out in the Projection test.
  gltrackball_drag(ball.get(), 140, 50, 200, 100); // to (0.4, 0)
  double half = 15 * PI / 180;
  expect_quat(ball->orientation, 0, -std::sin(half), 0, std::cos(half));
  EXPECT_EQ(ball->last_x, 140);
  EXPECT_EQ(ball->last_y, 50);
  // Upwards on the screen is +y in the square: from (100, 50) the point
  // (100, 30) is (0, 0.4). The new increment is the first factor.
  ball->last_x = 100;
  // last_y is still 50 from the first drag, so the start is the centre again. The y axis is
  // flipped: (100 - 2*30) / 100 = 0.4.
  gltrackball_drag(ball.get(), 100, 30, 200, 100);
  Quaternion expected =
      quat_mult({std::sin(half), 0, 0, std::cos(half)},
                {0, -std::sin(half), 0, std::cos(half)});
  // z is sin² 15°, about 0.067; with the factors swapped it would be -0.067.
  EXPECT_NE(expected.z, 0); // the order matters here
  expect_quat(ball->orientation, expected.x, expected.y, expected.z,
              expected.w);
}

TEST(Trackball, DragInEmptyWindowChangesNothing) {
  Ball ball = new_ball();
  // A window of size 0 gives nothing to divide by, so the orientation must remain the exact
  // identity.
  gltrackball_drag(ball.get(), 10, 10, 0, 0);
  expect_quat(ball->orientation, 0, 0, 0, 1, 0);
}

TEST(TrackballEvents, PressMotionRelease) {
  Ball ball = new_ball();
  int down = 0;
  // Stale coasting values are planted so that the zeros after the press show that the press
  // cleared them.
  ball->coast_dx = 3;
  ball->coast_decel_y = 1;

  XEvent press = button_event(ButtonPress, 1, 100, 50);
  EXPECT_EQ(gltrackball_event_handler(&press, ball.get(), 200, 100, &down), 1);
  EXPECT_EQ(down, 1);
  EXPECT_EQ(ball->held, 1);
  EXPECT_EQ(ball->last_x, 100);
  EXPECT_EQ(ball->last_y, 50);
  EXPECT_EQ(ball->coast_dx, 0);
  EXPECT_EQ(ball->coast_decel_y, 0);

  // Motion to the same pixel: no turn, no velocity.
  XEvent still = motion_event(100, 50);
  EXPECT_EQ(gltrackball_event_handler(&still, ball.get(), 200, 100, &down), 1);
  expect_quat(ball->orientation, 0, 0, 0, 1, 0);
  EXPECT_EQ(ball->coast_dx, 0);

  XEvent move = motion_event(140, 50);
  EXPECT_EQ(gltrackball_event_handler(&move, ball.get(), 200, 100, &down), 1);
  // gltrackball_coast is given no window size, so the motion has to leave it in the record.
  EXPECT_EQ(ball->width, 200);
  EXPECT_EQ(ball->height, 100);
  // The velocity is the last move in pixels, 140 - 100, and the deceleration is a hundredth of it.
  EXPECT_EQ(ball->coast_dx, 40);
  EXPECT_EQ(ball->coast_dy, 0);
  EXPECT_DOUBLE_EQ(ball->coast_decel_x, 0.4);
  double half = 15 * PI / 180;
  expect_quat(ball->orientation, 0, -std::sin(half), 0, std::cos(half));

  XEvent release = button_event(ButtonRelease, 1, 140, 50);
  EXPECT_EQ(gltrackball_event_handler(&release, ball.get(), 200, 100, &down),
            1);
  EXPECT_EQ(down, 0);
  EXPECT_EQ(ball->held, 0);
  EXPECT_EQ(ball->coast_dx, 40); // coasting follows

  // Pressing again stops the coasting at once.
  EXPECT_EQ(gltrackball_event_handler(&press, ball.get(), 200, 100, &down), 1);
  EXPECT_EQ(ball->coast_dx, 0);
  EXPECT_EQ(ball->coast_decel_x, 0);
}

// A result of 0 means the event was not used, and then neither the record nor the button flag may
// change. Wheel presses 4 to 7 are used, but the release of 4 is not.
TEST(TrackballEvents, LeftToTheCaller) {
  Ball ball = new_ball();
  int down = 0;
  struct Case {
    XEvent event;
    const char *what;
  };
  XEvent key = {};
  key.type = KeyPress;
  const Case cases[] = {
      {button_event(ButtonPress, 2, 5, 5), "press 2"},
      {button_event(ButtonPress, 3, 5, 5), "press 3"},
      {button_event(ButtonPress, 8, 5, 5), "press 8"},
      {button_event(ButtonRelease, 3, 5, 5), "release 3"},
      {button_event(ButtonRelease, 4, 5, 5), "release 4"},
      {motion_event(30, 40), "motion without a drag"},
      {key, "key"},
  };
  for (const Case &c : cases) {
    // The table is const and the handler takes a plain pointer, so each event is copied first.
    XEvent e = c.event;
    EXPECT_EQ(gltrackball_event_handler(&e, ball.get(), 200, 100, &down), 0)
        << c.what;
    EXPECT_EQ(down, 0) << c.what;
    EXPECT_EQ(ball->held, 0) << c.what;
    EXPECT_EQ(ball->last_x, 0) << c.what;
    EXPECT_EQ(ball->coast_dx, 0) << c.what;
    expect_quat(ball->orientation, 0, 0, 0, 1, 0);
  }
}

// Each wheel button turns about a screen axis by about 0.7 degrees; a
// modifier swaps the axes and the direction.
TEST(TrackballEvents, WheelSteps) {
  struct Case {
    unsigned button;
    unsigned state;
    double coast_dx, coast_dy, last_x, last_y;
    int axis;      // 0 = x, 1 = y
    double sign;   // of the rotation axis
  };
  // A wheel step acts as a 10 pixel drag from the centre of a 2000 x 2000 window. That is 0.01 in
  // the square, and on a ball of radius 0.8 about 0.0125 radians or 0.716 degrees. The last four
  // rows show the swap: button 4 with Shift does what button 7 does alone.
  const Case cases[] = {
      {4, 0, 0, -10, 1000, 990, 0, +1},  // as a drag upwards
      {5, 0, 0, 10, 1000, 1010, 0, -1},  // downwards
      {6, 0, -10, 0, 990, 1000, 1, +1},  // to the left
      {7, 0, 10, 0, 1010, 1000, 1, -1},  // to the right
      {4, ShiftMask, 10, 0, 1010, 1000, 1, -1},
      {5, ControlMask, -10, 0, 990, 1000, 1, +1},
      {6, Button1Mask, 0, 10, 1000, 1010, 0, -1},
      {7, Mod1Mask, 0, -10, 1000, 990, 0, +1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "button " << c.button << " state "
                                    << c.state);
    Ball ball = new_ball();
    int down = 0;
    XEvent e = button_event(ButtonPress, c.button, 3, 4, c.state);
    EXPECT_EQ(gltrackball_event_handler(&e, ball.get(), 640, 480, &down), 1);
    EXPECT_EQ(down, 0);
    EXPECT_EQ(ball->held, 1);
    // The 640 x 480 passed in is not used, so a step turns by the same angle in a window of any
    // size.
    EXPECT_EQ(ball->width, 2000);
    EXPECT_EQ(ball->height, 2000);
    EXPECT_EQ(ball->coast_dx, c.coast_dx);
    EXPECT_EQ(ball->coast_dy, c.coast_dy);
    EXPECT_DOUBLE_EQ(ball->coast_decel_x, c.coast_dx * 0.01);
    EXPECT_DOUBLE_EQ(ball->coast_decel_y, c.coast_dy * 0.01);
    EXPECT_EQ(ball->last_x, c.last_x);
    EXPECT_EQ(ball->last_y, c.last_y);
    Quaternion q = ball->orientation;
    double axis_part[2] = {q.x, q.y};
    // Multiplying by the expected sign lets one comparison serve both directions.
    EXPECT_GT(axis_part[c.axis] * c.sign, 0);
    EXPECT_EQ(axis_part[1 - c.axis], 0);
    EXPECT_EQ(q.z, 0);
    EXPECT_NEAR(angle_degrees(q), 0.716, 0.005);
  }
}

TEST(TrackballEventsDeathTest, WheelButtonOutOfRangeAborts) {
  Ball ball = new_ball();
  // 3 and 8 are the nearest values outside the wheel range. The death test runs the call in a
  // child process, so the ball here survives for the next check.
  EXPECT_DEATH(gltrackball_mousewheel(ball.get(), 3, 1, 0), "");
  EXPECT_DEATH(gltrackball_mousewheel(ball.get(), 8, 1, 0), "");
}

TEST(TrackballCoasting, SlowsLinearlyAndStops) {
  Ball ball = new_ball();
  int down = 0;
  XEvent press = button_event(ButtonPress, 1, 100, 50);
  // A move of 10 pixels leaves velocity 10 and deceleration 0.1.
  XEvent move = motion_event(110, 50);
  XEvent release = button_event(ButtonRelease, 1, 110, 50);
  gltrackball_event_handler(&press, ball.get(), 200, 100, &down);
  gltrackball_event_handler(&move, ball.get(), 200, 100, &down);
  gltrackball_event_handler(&release, ball.get(), 200, 100, &down);
  ASSERT_EQ(ball->coast_dx, 10);

  // 10, 9.9, 9.8, ... pixels per frame: about 100 frames.
  int frames = 0;
  double travelled = 0;
  // The frame cap turns a coast that never ends into a failed count instead of a hung test.
  while (ball->coast_decel_x != 0 && frames < 1000) {
    double before = ball->last_x;
    double velocity = ball->coast_dx;
    gltrackball_coast(ball.get());
    // The position moves by the velocity from before this frame's slowing.
    EXPECT_NEAR(ball->last_x - before, velocity, 1e-9);
    travelled += ball->last_x - before;
    frames++;
  }
  // 10 / 0.1 is 100 frames, but 0.1 is not exact in binary, so repeated subtraction may end one
  // frame off.
  EXPECT_GE(frames, 99);
  EXPECT_LE(frames, 101);
  EXPECT_EQ(ball->coast_dx, 0);
  // 10 + 9.9 + ... + 0.1 = 0.1 * 5050 = 505.
  EXPECT_NEAR(travelled, 505, 1.0);
  EXPECT_EQ(ball->last_y, 50);
  // The orientation must still have unit length after some hundred multiplications.
  EXPECT_NEAR(quat_normalize(ball->orientation).w, ball->orientation.w, 1e-15);
}

TEST(TrackballCoasting, NegativeVelocityStopsAtSignChange) {
  Ball ball = new_ball();
  ball->width = ball->height = 100;
  ball->last_x = ball->last_y = 50;
  ball->coast_dy = -2;
  // The deceleration has the sign of the velocity and is subtracted from it: -2, -1.98 and so on
  // up to 0, never past it.
  ball->coast_decel_y = -0.02;
  int frames = 0;
  while (ball->coast_decel_y != 0 && frames < 1000) {
    gltrackball_coast(ball.get());
    EXPECT_LE(ball->coast_dy, 0);
    frames++;
  }
  EXPECT_GE(frames, 99);
  EXPECT_LE(frames, 101);
  EXPECT_EQ(ball->coast_dx, 0);
}

// gltrackball_rotate on a real context: coasts when not held and multiplies
// the current matrix by the orientation, read column by column.
TEST(TrackballGl, RotateCoastsAndMultipliesMatrix) {
  // The GL calls below need a current context, which this object provides for the length of the
  // test.
  ScopedTestGl gl(64, 64);
  ASSERT_TRUE(gl.ok);
  Ball ball = new_ball();
  ball->width = ball->height = 200;
  ball->last_x = ball->last_y = 100;
  ball->coast_dx = 20;
  ball->coast_decel_x = 0.2;

  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(1, 2, 3);
  gltrackball_rotate(ball.get());
  EXPECT_EQ(ball->last_x, 120);
  EXPECT_DOUBLE_EQ(ball->coast_dx, 19.8);

  float m[16], got[16];
  gltrackball_matrix(ball.get(), m);
  glGetFloatv(GL_MODELVIEW_MATRIX, got);
  // These are the first three columns, the rotation part; the translation is in elements 12 to 14.
  // Had the rotation been applied before the translation, (1, 2, 3) would come out turned.
  for (int k = 0; k < 12; k++)
    EXPECT_NEAR(got[k], m[k], 1e-6) << "element " << k;
  // The translation stays before the rotation in the chain.
  EXPECT_NEAR(got[12], 1, 1e-6);
  EXPECT_NEAR(got[13], 2, 1e-6);
  EXPECT_NEAR(got[14], 3, 1e-6);
  // Shows that the ball did turn, so the comparison above was not between two identities.
  EXPECT_NE(m[0], 1.0f);

  // While held, nothing coasts.
  ball->held = 1;
  glLoadIdentity();
  // The orientation has not changed, so m from the first call still holds, now for all 16 elements
  // since the translation is gone.
  gltrackball_rotate(ball.get());
  EXPECT_EQ(ball->last_x, 120);
  glGetFloatv(GL_MODELVIEW_MATRIX, got);
  for (int k = 0; k < 16; k++)
    EXPECT_NEAR(got[k], m[k], 1e-6) << "element " << k;
  // GL keeps an error flag until it is read, so one check at the end covers the calls above.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
