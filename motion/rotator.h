// A self-driving orientation and position: three spin angles that wander
// with random, bounded, occasionally reversing velocities, and a position
// that drifts along three slow sine curves. All randomness comes from
// ya_random.
#pragma once

#include <cstdint>

struct RotatorRecord {
  double x_speed, y_speed, z_speed; // 0 freezes that axis
  double drift_speed;               // 0 disables the drift
  // Signed angle states: the magnitude is the angle reported, in turns.
  double x_angle, y_angle, z_angle;
  double x_velocity, y_velocity, z_velocity;
  double x_accel, y_accel, z_accel;
  double velocity_limit; // bounds all three velocities
  int32_t drift_tick;
};

// A new rotator, or null when out of memory. Aborts on a negative speed.
RotatorRecord *make_rotator(double x_speed, double y_speed, double z_speed,
                            double accel_factor, double drift_speed,
                            int randomize);
void free_rotator(RotatorRecord *);
// Steps x, y, z once when update is set, then stores each angle (fraction of
// a turn) through each non-null pointer.
void get_rotation(RotatorRecord *, double *x, double *y, double *z,
                  int update);
// Advances the drift once when update is set and the drift is on, then
// stores each coordinate (in [0, 1]) through each non-null pointer.
void get_position(RotatorRecord *, double *x, double *y, double *z,
                  int update);

// The pure parts, with the random source given (ya_random in the program).
using RotatorDraw = uint32_t (*)();

// Fills a zeroed record as make_rotator does, drawing from draw.
void rotator_init(RotatorRecord *, double x_speed, double y_speed,
                  double z_speed, double accel_factor, double drift_speed,
                  int randomize, RotatorDraw draw);
// One step of one axis.
void rotator_step_axis(double *angle, double *velocity, double *accel,
                       double speed, double velocity_limit, RotatorDraw draw);
// Angle state after adding velocity v to state a (the three wrap cases).
double rotator_wrap_angle(double a, double v);
