// The rotator: wandering spin and sine-curve drift.
//
// Every random draw goes through the RotatorDraw given, so the exact order
// of draws below is the behaviour; the program passes ya_random.
#include "motion/rotator.h"

#include "base/yarandom.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace {

// 2^32 - 1: the fraction of a draw u is u / DRAW_MAX.
constexpr double DRAW_MAX = 4294967295.0;

uint32_t draw_ya_random() { return static_cast<uint32_t>(ya_random()); }

// The mean of three draws scaled to [0, 0.006 * speed].
double initial_velocity(double speed, RotatorDraw draw) {
  double sum = 0;
  for (int k = 0; k < 3; k++)
    sum += std::fabs(static_cast<double>(draw()) * (speed * 0.006) / DRAW_MAX);
  return sum / 3;
}

double initial_accel(double speed, double accel_factor, RotatorDraw draw) {
  return (static_cast<double>(draw()) * 0.00012 / DRAW_MAX + 0.00006) * speed *
         accel_factor;
}

// t brought into [0, 1). floor rather than a loop, so that a huge or
// non-finite t (a caller's enormous speed) cannot hang the frame.
double wrap_unit(double t) {
  double r = t - std::floor(t);
  return r >= 1.0 ? r - 1.0 : r;
}

} // namespace

double rotator_wrap_angle(double a, double v) {
  double n = a + v;
  if (a > 0)
    return wrap_unit(n);
  if (a < 0)
    return -wrap_unit(-n);
  return -wrap_unit(n);
}

void rotator_step_axis(double *angle, double *velocity, double *accel,
                       double speed, double velocity_limit, RotatorDraw draw) {
  if (speed == 0)
    return;
  double a = rotator_wrap_angle(*angle, *velocity);
  double v = *velocity + *accel;
  double d = *accel;

  if (v > velocity_limit || v < -velocity_limit) {
    // Reversed acceleration brings the velocity back; no clamping.
    d = -d;
  } else if (v < 0) {
    if (draw() % 4 != 0) {
      v = 0;
      d = (draw() & 1) ? 0 : std::fabs(d);
    } else {
      v = -v;
      d = -d;
      a = -a;
    }
  }

  if (draw() % 120 == 0)
    d = -d;

  if (draw() % 200 == 0) {
    if (d == 0)
      d = 0.00001;
    else
      d *= (draw() & 1) ? 1.2 : 0.8;
  }

  *angle = a;
  *velocity = v;
  *accel = d;
}

void rotator_init(RotatorRecord *r, double x_speed, double y_speed,
                  double z_speed, double accel_factor, double drift_speed,
                  int randomize, RotatorDraw draw) {
  r->x_speed = x_speed;
  r->y_speed = y_speed;
  r->z_speed = z_speed;
  r->drift_speed = drift_speed;

  if (randomize) {
    for (double *angle : {&r->x_angle, &r->y_angle, &r->z_angle}) {
      *angle = static_cast<double>(draw()) / DRAW_MAX;
      if ((draw() & 1) == 0)
        *angle = -*angle;
    }
    r->drift_tick = static_cast<int32_t>(draw() % 65535);
  }

  r->x_velocity = initial_velocity(x_speed, draw);
  r->y_velocity = initial_velocity(y_speed, draw);
  r->z_velocity = initial_velocity(z_speed, draw);

  r->velocity_limit = 2 * r->x_velocity;

  r->x_accel = initial_accel(x_speed, accel_factor, draw);
  r->y_accel = initial_accel(y_speed, accel_factor, draw);
  r->z_accel = initial_accel(z_speed, accel_factor, draw);
}

RotatorRecord *make_rotator(double x_speed, double y_speed, double z_speed,
                            double accel_factor, double drift_speed,
                            int randomize) {
  // !(s >= 0) also refuses NaN.
  if (!(x_speed >= 0) || !(y_speed >= 0) || !(z_speed >= 0) ||
      !(drift_speed >= 0))
    abort();
  auto *r = static_cast<RotatorRecord *>(calloc(1, sizeof(RotatorRecord)));
  if (!r)
    return nullptr;
  rotator_init(r, x_speed, y_speed, z_speed, accel_factor, drift_speed,
               randomize, draw_ya_random);
  return r;
}

void free_rotator(RotatorRecord *r) { free(r); }

void get_rotation(RotatorRecord *r, double *x, double *y, double *z,
                  int update) {
  if (update) {
    rotator_step_axis(&r->x_angle, &r->x_velocity, &r->x_accel, r->x_speed,
                      r->velocity_limit, draw_ya_random);
    rotator_step_axis(&r->y_angle, &r->y_velocity, &r->y_accel, r->y_speed,
                      r->velocity_limit, draw_ya_random);
    rotator_step_axis(&r->z_angle, &r->z_velocity, &r->z_accel, r->z_speed,
                      r->velocity_limit, draw_ya_random);
  }
  if (x)
    *x = std::fabs(r->x_angle);
  if (y)
    *y = std::fabs(r->y_angle);
  if (z)
    *z = std::fabs(r->z_angle);
}

void get_position(RotatorRecord *r, double *x, double *y, double *z,
                  int update) {
  if (update && r->drift_speed != 0) {
    // Wraps instead of overflowing after 2^31 frames.
    r->drift_tick =
        static_cast<int32_t>(static_cast<uint32_t>(r->drift_tick) + 1u);
  }
  double t = r->drift_tick;
  auto coordinate = [&](double factor) {
    return (std::sin(r->drift_speed * factor * t * 0.5 * 3.141592653589793) +
            1) *
           0.5;
  };
  if (x)
    *x = coordinate(0.71);
  if (y)
    *y = coordinate(0.53);
  if (z)
    *z = coordinate(0.37);
}
