// The virtual trackball and the vector and quaternion maths under it.
//
// The ball has radius 0.8 over the window mapped to [-1, 1]^2 (y up) and is
// continued outside by a hyperbolic sheet, so drags that leave the ball or
// the window still give finite rotations.
#include "motion/trackball.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdlib>

namespace {

constexpr Quaternion IDENTITY = {0, 0, 0, 1};
constexpr double BALL_RADIUS = 0.8;

// Height of the ball (or the sheet) over the point.
double project_to_sphere(double px, double py) {
  double d = std::sqrt(px * px + py * py);
  if (d < 0.5656854249492381) // radius / sqrt(2)
    return std::sqrt(BALL_RADIUS * BALL_RADIUS - d * d);
  // 0.32 is half the squared radius, so both formulas give about 0.566 at the switch and the
  // surface has no step there. d is at least that large here, so the division cannot be by zero.
  return 0.32 / d;
}

} // namespace

double vec3_length(double x, double y, double z) {
  return std::sqrt(x * x + y * y + z * z);
}

Vector3 vec3_sub(Vector3 a, Vector3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vector3 vec3_cross(Vector3 a, Vector3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Needs a quaternion of non-zero length; a zero one would come back as NaN.
Quaternion quat_normalize(Quaternion q) {
  double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return {q.x / n, q.y / n, q.z / n, q.w / n};
}

Quaternion quat_mult(Quaternion a, Quaternion b) {
  return {
      b.w * a.x + b.x * a.w + b.y * a.z - b.z * a.y,
      b.w * a.y - b.x * a.z + b.y * a.w + b.z * a.x,
      b.w * a.z + b.x * a.y - b.y * a.x + b.z * a.w,
      a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
  };
}

Quaternion axis_to_quat(double x, double y, double z, double phi) {
  double length = vec3_length(x, y, z);
  // Two distinct points a rounding apart can give a null axis; turning by
  // nothing keeps NaN out of the orientation for good.
  if (length == 0)
    return IDENTITY;
  double s, c;
  // A quaternion carries half the angle: a quarter turn about z gives (0, 0, 0.707, 0.707).
  sincos(phi / 2, &s, &c);
  return {x / length * s, y / length * s, z / length * s, c};
}

// Writes the usual rotation matrix row by row, while glMultMatrixf reads columns, so GL applies
// the inverse rotation. The reversed cross product in trackball makes up for this; changing one
// without the other makes the ball turn against the pointer.
void quat_to_rotmatrix(Quaternion q, double m[16]) {
  double x = q.x, y = q.y, z = q.z, w = q.w;
  m[0] = 1 - 2 * (y * y + z * z);
  m[1] = 2 * (x * y - z * w);
  m[2] = 2 * (x * z + y * w);
  m[3] = 0;
  m[4] = 2 * (x * y + z * w);
  m[5] = 1 - 2 * (x * x + z * z);
  m[6] = 2 * (y * z - x * w);
  m[7] = 0;
  m[8] = 2 * (x * z - y * w);
  m[9] = 2 * (y * z + x * w);
  m[10] = 1 - 2 * (x * x + y * y);
  m[11] = 0;
  m[12] = m[13] = m[14] = 0;
  m[15] = 1;
}

Quaternion trackball(double p1x, double p1y, double p2x, double p2y) {
  if (p1x == p2x && p1y == p2y)
    return IDENTITY;
  Vector3 p1 = {p1x, p1y, project_to_sphere(p1x, p1y)};
  Vector3 p2 = {p2x, p2y, project_to_sphere(p2x, p2y)};
  Vector3 axis = vec3_cross(p2, p1);
  Vector3 d = vec3_sub(p1, p2);
  // On the ball, the chord between two points is 2 * radius * sin(angle / 2), so t is the sine of
  // half the angle. From (0, 0) to (0.4, 0) the heights are 0.8 and 0.693, the chord is 0.414, t
  // is 0.259 and the turn is 30 degrees. Points on the outer sheet can lie further apart than a
  // diameter; capping t at 1 keeps asin from returning NaN and limits a step to half a turn.
  double t = vec3_length(d.x, d.y, d.z) / (2 * BALL_RADIUS);
  if (t > 1)
    t = 1;
  if (t < -1)
    t = -1;
  return axis_to_quat(axis.x, axis.y, axis.z, 2 * std::asin(t));
}

TrackballRecord *gltrackball_init(int flag) {
  auto *ball =
      static_cast<TrackballRecord *>(calloc(1, sizeof(TrackballRecord)));
  if (!ball)
    return nullptr;
  // The zeros from calloc suit the other fields (not held, not coasting), but an all-zero
  // quaternion could not be normalised.
  ball->orientation = IDENTITY;
  ball->init_flag = flag;
  return ball;
}

void gltrackball_free(TrackballRecord *ball) { free(ball); }

void gltrackball_drag(TrackballRecord *ball, double x, double y, int width,
                      int height) {
  // A window of no size maps nowhere; dividing by it would poison the
  // orientation with NaN.
  if (width <= 0 || height <= 0)
    return;
  double w = width, h = height;
  // Maps pixels to the square: in a 400 x 400 window (300, 100) becomes (0.5, 0.5). The y terms
  // are swapped because window y grows downwards. The old last_x and last_y are the start of the
  // turn, so they must be read before they are replaced below.
  double p1x = (2 * ball->last_x - w) / w;
  double p1y = (h - 2 * ball->last_y) / h;
  double p2x = (2 * x - w) / w;
  double p2y = (h - 2 * y) / h;
  ball->last_x = x;
  ball->last_y = y;
  // The new turn goes in as the first factor so that it acts in view axes, whatever the ball's
  // present orientation. Normalising each time stops rounding errors from building up over many
  // drags.
  ball->orientation = quat_normalize(
      quat_mult(trackball(p1x, p1y, p2x, p2y), ball->orientation));
}

// One axis of coasting: slows linearly, stops when the velocity would
// change sign.
static void coast_axis(double *velocity, double *decel) {
  // The deceleration has the sign of the velocity, so subtracting it slows movement in both
  // directions. Zeroing it at the end is what tells gltrackball_rotate that this axis has stopped.
  double next = *velocity - *decel;
  if ((*velocity > 0) != (next > 0)) {
    *velocity = 0;
    *decel = 0;
  } else {
    *velocity = next;
  }
}

void gltrackball_coast(TrackballRecord *ball) {
  // Replays a drag from the last point, which may wander outside the window. The velocities are
  // reduced afterwards, so the first coasting frame moves at full speed.
  gltrackball_drag(ball, ball->last_x + ball->coast_dx,
                   ball->last_y + ball->coast_dy, ball->width, ball->height);
  coast_axis(&ball->coast_dx, &ball->coast_decel_x);
  coast_axis(&ball->coast_dy, &ball->coast_decel_y);
}

void gltrackball_matrix(const TrackballRecord *ball, float m[16]) {
  double md[16];
  quat_to_rotmatrix(ball->orientation, md);
  for (int k = 0; k < 16; k++)
    m[k] = static_cast<float>(md[k]);
}

void gltrackball_rotate(TrackballRecord *ball) {
  if (!ball->held && (ball->coast_decel_x != 0 || ball->coast_decel_y != 0))
    gltrackball_coast(ball);
  float m[16];
  gltrackball_matrix(ball, m);
  glMultMatrixf(m);
}

void gltrackball_mousewheel(TrackballRecord *ball, int button, int percent,
                            int flip) {
  if (button < 4 || button > 7)
    abort();
  // Indexed by button - 4: 4 and 5 step vertically, 6 and 7 horizontally, the even button of each
  // pair in the negative direction.
  static constexpr int NEGATIVE[4] = {1, 0, 1, 0};
  static constexpr int HORIZONTAL[4] = {0, 0, 1, 1};
  int negative = NEGATIVE[button - 4];
  int horizontal = HORIZONTAL[button - 4];
  if (flip) {
    negative = !negative;
    horizontal = !horizontal;
  }

  double p = percent / 100.0;
  // Rounds away from the centre: 1 percent gives 990 or 1010, a delta of -10 or 10.
  int target = negative ? static_cast<int>(std::floor((1 - p) * 1000))
                        : static_cast<int>(std::ceil((1 + p) * 1000));
  int delta = target - 1000;

  // A virtual 2000 x 2000 window whose centre is the drag start.
  ball->held = 1;
  ball->last_x = ball->last_y = 1000;
  ball->width = ball->height = 2000;

  if (horizontal) {
    ball->coast_dx = delta;
    ball->coast_decel_x = delta * 0.01;
    ball->coast_dy = ball->coast_decel_y = 0;
    gltrackball_drag(ball, target, 1000, ball->width, ball->height);
  } else {
    ball->coast_dy = delta;
    ball->coast_decel_y = delta * 0.01;
    ball->coast_dx = ball->coast_decel_x = 0;
    gltrackball_drag(ball, 1000, target, ball->width, ball->height);
  }
}

int gltrackball_event_handler(XEvent *event, TrackballRecord *ball,
                              int window_width, int window_height,
                              int *button_down) {
  switch (event->type) {
  case ButtonPress: {
    const XButtonEvent &b = event->xbutton;
    if (b.button == Button1) {
      *button_down = 1;
      ball->held = 1;
      // Pressing the button stops a ball that is still coasting.
      ball->coast_dx = ball->coast_dy = 0;
      ball->coast_decel_x = ball->coast_decel_y = 0;
      ball->last_x = b.x;
      ball->last_y = b.y;
      return 1;
    }
    if (b.button >= 4 && b.button <= 7) {
      // Any modifier or other button held flips the step.
      gltrackball_mousewheel(ball, static_cast<int>(b.button), 1,
                             b.state != 0);
      return 1;
    }
    return 0;
  }
  case ButtonRelease:
    if (event->xbutton.button == Button1) {
      *button_down = 0;
      // Coasting starts at the next gltrackball_rotate, with the velocity left by the last motion
      // event. A click without motion leaves it at zero.
      ball->held = 0;
      return 1;
    }
    return 0;
  case MotionNotify: {
    if (!*button_down)
      return 0;
    const XMotionEvent &m = event->xmotion;
    ball->width = window_width;
    ball->height = window_height;
    // Must come before gltrackball_drag, which overwrites last_x and last_y with the new point.
    ball->coast_dx = m.x - ball->last_x;
    ball->coast_dy = m.y - ball->last_y;
    // Losing a hundredth of the starting velocity per frame makes the coasting last about 100
    // frames.
    ball->coast_decel_x = ball->coast_dx * 0.01;
    ball->coast_decel_y = ball->coast_dy * 0.01;
    gltrackball_drag(ball, m.x, m.y, ball->width, ball->height);
    return 1;
  }
  default:
    return 0;
  }
}
