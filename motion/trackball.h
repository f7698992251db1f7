// A virtual trackball: pointer drags and wheel steps turn an accumulated
// orientation quaternion, which keeps coasting for a while after a drag is
// released. Built on small vector and quaternion operations on values.
#pragma once

#include <X11/Xlib.h>
#include <cstdint>

struct Vector3 {
  double x, y, z;
};

// (x, y, z) is the vector part, w the scalar part.
struct Quaternion {
  double x, y, z, w;
};

struct TrackballRecord {
  int32_t width, height;         // window size of the last drag
  double last_x, last_y;         // last drag point, window pixels, y down
  double coast_dx, coast_dy;     // coasting velocity, pixels per frame
  double coast_decel_x, coast_decel_y;
  Quaternion orientation;        // unit length
  int held;                      // no coasting while set
  int init_flag;
};

double vec3_length(double x, double y, double z);
Vector3 vec3_sub(Vector3 a, Vector3 b);
Vector3 vec3_cross(Vector3 a, Vector3 b);
Quaternion quat_normalize(Quaternion q);
// The product b·a: a's rotation first, then b's.
Quaternion quat_mult(Quaternion a, Quaternion b);
// Rotation by phi radians about the axis (any non-zero length).
Quaternion axis_to_quat(double x, double y, double z, double phi);
void quat_to_rotmatrix(Quaternion q, double m[16]);
// The rotation that turns the ball from p1 to p2 (normalised window square).
Quaternion trackball(double p1x, double p1y, double p2x, double p2y);

// A new trackball (identity orientation), or null when out of memory.
TrackballRecord *gltrackball_init(int flag);
void gltrackball_free(TrackballRecord *);
// Coasts one frame when due, then multiplies the current GL matrix by the
// orientation.
void gltrackball_rotate(TrackballRecord *);
// Returns 1 when the event was consumed. *button_down says whether a drag
// is in progress.
int gltrackball_event_handler(XEvent *, TrackballRecord *, int window_width,
                              int window_height, int *button_down);
// One wheel step; button must be 4 to 7 (aborts otherwise).
void gltrackball_mousewheel(TrackballRecord *, int button, int percent,
                            int flip);
void gltrackball_drag(TrackballRecord *, double x, double y, int width,
                      int height);
void gltrackball_coast(TrackballRecord *);
// The single-precision matrix gltrackball_rotate passes to glMultMatrixf.
void gltrackball_matrix(const TrackballRecord *, float m[16]);
