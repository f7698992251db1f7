// Tube, box and crank web in immediate-mode GL.
//
// A tube walks its rim in whole-degree steps and takes every point from
// the state's angle tables, so drawing never calls sin or cos; the rim
// points its end discs need are kept in arrays on the stack, so drawing
// never allocates. Degenerate faces (the first quad of every wall, the
// first triangle of every disc) are emitted and counted like the others:
// the polygon count the meter shows depends on it.
#include "engine/primitives.h"

#include "engine/engine.h"

#include <GL/gl.h>
#include <cstdlib>

namespace {

// A rim point in the tube's cross-section plane.
struct RimPoint {
  float y, z;
};

RimPoint rim_point(const EngineState *state, float y, float z, float radius,
                   int32_t angle) {
  return {y + state->sin_table[angle] * radius,
          z + state->cos_table[angle] * radius};
}

// The angles a tube visits: start, start + step, ... up to end, and the
// first one past end (which closes a circle the step does not divide).
struct AngleWalk {
  int32_t start, end, step;
};

// One triangle per visited angle from the axis point to the rim, reading
// the rim points recorded while the walls were drawn.
int32_t draw_disc(const AngleWalk &walk, float xd, float normal_x, float y,
                  float z, const float *rim_y, const float *rim_z) {
  int32_t faces = 0;
  int32_t previous = walk.start;
  glBegin(GL_TRIANGLES);
  for (int32_t a = walk.start;; a += walk.step) {
    glNormal3f(normal_x, 0.0f, 0.0f);
    glVertex3f(xd, y, z);
    glVertex3f(xd, rim_y[previous], rim_z[previous]);
    glVertex3f(xd, rim_y[a], rim_z[a]);
    faces++;
    previous = a;
    if (a > walk.end)
      break;
  }
  glEnd();
  return faces;
}

} // namespace

int32_t engine_lists_fineness(int viewport_width, int viewport_height) {
  int larger = viewport_width > viewport_height ? viewport_width : viewport_height;
  return larger / 200;
}

int32_t engine_tube_step(int viewport_width, int viewport_height,
                         float outer_radius) {
  int larger = viewport_width > viewport_height ? viewport_width : viewport_height;
  float segments = static_cast<float>(larger / 200) * outer_radius;
  // Above 360 segments the integer step would be 0 degrees and a tube
  // would never finish; such windows (and a NaN radius) get 1 degree.
  if (!(segments < 720.0f))
    return 1;
  int k = segments < 40.0f ? 40 : static_cast<int>(segments);
  k = (k + 1) & ~1;
  int step = 360 / k;
  return step < 1 ? 1 : step;
}

int32_t engine_tube(EngineState *state, float x, float y, float z,
                    float length, float outer_radius, float inner_radius,
                    int ends, int32_t start_angle, int32_t end_angle) {
  const AngleWalk walk = {
      start_angle, end_angle,
      engine_tube_step(state->viewport_width, state->viewport_height,
                       outer_radius)};
  // The walk reads the tables one step past end_angle.
  if (start_angle < 0 || end_angle < start_angle ||
      end_angle + walk.step >= ENGINE_ANGLE_TABLE_SIZE)
    abort();

  const bool hollow = ends != TUBE_SOLID && inner_radius < outer_radius;
  const bool sector = end_angle - start_angle != 360;
  const bool has_discs = ends != TUBE_OPEN;
  const float x0 = x;
  const float x1 = x + length;
  float rim_y[ENGINE_ANGLE_TABLE_SIZE];
  float rim_z[ENGINE_ANGLE_TABLE_SIZE];
  int32_t faces = 0;

  glPushMatrix();

  const RimPoint p_start = rim_point(state, y, z, outer_radius, start_angle);
  const RimPoint q_start = rim_point(state, y, z, inner_radius, start_angle);
  RimPoint p_prev = p_start;
  RimPoint q_prev = q_start;

  glBegin(GL_QUADS);
  for (int32_t a = start_angle;; a += walk.step) {
    const RimPoint p = rim_point(state, y, z, outer_radius, a);

    // Outer wall; the normal is the rim point itself, which points outwards
    // for tubes on the axis and is renormalised by GL.
    glNormal3f(0.0f, p_prev.y, p_prev.z);
    glVertex3f(x0, p_prev.y, p_prev.z);
    glVertex3f(x1, p_prev.y, p_prev.z);
    glNormal3f(0.0f, p.y, p.z);
    glVertex3f(x1, p.y, p.z);
    glVertex3f(x0, p.y, p.z);
    faces++;

    if (a == start_angle && sector) {
      // Start side face of a sector; it keeps the wall's last normal.
      if (hollow) {
        glVertex3f(x0, q_start.y, q_start.z);
        glVertex3f(x0, p_start.y, p_start.z);
        glVertex3f(x1, p_start.y, p_start.z);
        glVertex3f(x1, q_start.y, q_start.z);
      } else {
        glVertex3f(x0, y, z);
        glVertex3f(x0, p_start.y, p_start.z);
        glVertex3f(x1, p_start.y, p_start.z);
        glVertex3f(x1, y, z);
      }
      faces++;
    }

    if (hollow) {
      const RimPoint q = rim_point(state, y, z, inner_radius, a);
      if (ends != TUBE_NEAR_CLOSED) {
        glNormal3f(-1.0f, 0.0f, 0.0f);
        glVertex3f(x0, p_prev.y, p_prev.z);
        glVertex3f(x0, p.y, p.z);
        glVertex3f(x0, q.y, q.z);
        glVertex3f(x0, q_prev.y, q_prev.z);
        faces++;
      }
      glNormal3f(0.0f, -q_prev.y, -q_prev.z);
      glVertex3f(x0, q_prev.y, q_prev.z);
      glVertex3f(x1, q_prev.y, q_prev.z);
      glNormal3f(0.0f, -q.y, -q.z);
      glVertex3f(x1, q.y, q.z);
      glVertex3f(x0, q.y, q.z);
      faces++;
      if (ends != TUBE_FAR_CLOSED) {
        glNormal3f(1.0f, 0.0f, 0.0f);
        glVertex3f(x1, p_prev.y, p_prev.z);
        glVertex3f(x1, p.y, p.z);
        glVertex3f(x1, q.y, q.z);
        glVertex3f(x1, q_prev.y, q_prev.z);
        faces++;
      }
      q_prev = q;
    }

    if (has_discs) {
      rim_y[a] = p.y;
      rim_z[a] = p.z;
    }
    p_prev = p;
    if (a > end_angle)
      break;
  }
  glEnd();

  if (sector) {
    // End side face, from the axis out to the last rim point.
    const float u[3] = {0.0f, p_prev.y - y, p_prev.z - z};
    const float v[3] = {x1 - x0, p_prev.y - y, p_prev.z - z};
    glBegin(GL_QUADS);
    glNormal3f(u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
               u[0] * v[1] - u[1] * v[0]);
    glVertex3f(x0, y, z);
    glVertex3f(x0, p_prev.y, p_prev.z);
    glVertex3f(x1, p_prev.y, p_prev.z);
    glVertex3f(x1, y, z);
    glEnd();
    faces++;
  }

  if (has_discs) {
    if (!hollow) {
      // Near disc facing -x, far disc facing +x. A zero-length rod gets
      // both at x0, a flat disc seen from either side; a negative (or NaN)
      // length gets none.
      if (length >= 0.0f) {
        faces += draw_disc(walk, x0, -1.0f, y, z, rim_y, rim_z);
        faces += draw_disc(walk, x1, 1.0f, y, z, rim_y, rim_z);
      }
    } else if (ends == TUBE_NEAR_CLOSED) {
      faces += draw_disc(walk, x0, 1.0f, y, z, rim_y, rim_z);
    } else {
      // The crown sits just beyond the far end.
      const float xd = static_cast<float>(x0 + (length + 0.01));
      faces += draw_disc(walk, xd, 1.0f, y, z, rim_y, rim_z);
    }
  }

  glPopMatrix();
  return faces;
}

void engine_box(float x, float y, float z, float width, float height,
                float depth) {
  const float x2 = x + width;
  const float y2 = y + height;
  const float z2 = z - depth;
  glBegin(GL_QUADS);
  // front
  glNormal3f(0.0f, 0.0f, 1.0f);
  glVertex3f(x, y, z);
  glVertex3f(x, y2, z);
  glVertex3f(x2, y2, z);
  glVertex3f(x2, y, z);
  // back
  glNormal3f(0.0f, 0.0f, -1.0f);
  glVertex3f(x, y, z2);
  glVertex3f(x, y2, z2);
  glVertex3f(x2, y2, z2);
  glVertex3f(x2, y, z2);
  // top
  glNormal3f(0.0f, 1.0f, 0.0f);
  glVertex3f(x, y2, z);
  glVertex3f(x, y2, z2);
  glVertex3f(x2, y2, z2);
  glVertex3f(x2, y2, z);
  // bottom
  glNormal3f(0.0f, -1.0f, 0.0f);
  glVertex3f(x, y, z);
  glVertex3f(x, y, z2);
  glVertex3f(x2, y, z2);
  glVertex3f(x2, y, z);
  // left
  glNormal3f(-1.0f, 0.0f, 0.0f);
  glVertex3f(x, y, z);
  glVertex3f(x, y, z2);
  glVertex3f(x, y2, z2);
  glVertex3f(x, y2, z);
  // right
  glNormal3f(1.0f, 0.0f, 0.0f);
  glVertex3f(x2, y, z);
  glVertex3f(x2, y, z2);
  glVertex3f(x2, y2, z2);
  glVertex3f(x2, y2, z);
  glEnd();
}

int32_t engine_crank_web(EngineState *state, float x) {
  // The slab carries the crank pin at y = -1; the counterweight sector
  // opposite it spans 60..120 degrees on the +y side.
  engine_box(x, -1.4f, 0.5f, 0.2f, 1.8f, 1.0f);
  return engine_tube(state, x, -0.5f, 0.0f, 0.2f, 2.0f, 2.0f, TUBE_NEAR_CLOSED,
                     60, 120) +
         6;
}
