// The static geometry of an engine, compiled once per initialisation into
// two display lists: the whole crankshaft with its flywheel, and one piston.
#include "engine/engine_internal.h"

#include "engine/catalog.h"
#include "engine/primitives.h"

#include <GL/gl.h>

namespace {

constexpr GLfloat BLUE[4] = {0.0f, 0.0f, 1.0f, 1.0f};
constexpr GLfloat GREEN[4] = {0.0f, 1.0f, 0.0f, 1.0f};
constexpr GLfloat PISTON_GREY[4] = {0.6f, 0.6f, 0.6f, 1.0f};
constexpr GLfloat RING_GREY[4] = {0.2f, 0.2f, 0.2f, 1.0f};

} // namespace

// Flywheel, hub, main journals, nose and one throw (pin and two webs) per
// cylinder, each pin turned to its cylinder's phase. Returns the faces.
int32_t engine_build_crankshaft(EngineState *state) {
  const EngineModel &m = engine_models[state->model];
  int32_t faces = 0;
  glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, BLUE);
  faces += engine_tube(state, -2.5f, 0.0f, 0.0f, 1.0f, 3.0f, 2.5f, TUBE_OPEN, 0,
                       360);
  engine_box(-2.0f, -0.3f, 2.8f, 0.5f, 0.6f, 5.6f);
  engine_box(-2.0f, -2.8f, 0.3f, 0.5f, 5.6f, 0.6f);
  faces += 12;
  faces += engine_tube(state, -2.0f, 0.0f, 0.0f, 2.0f, 0.3f, 0.3f, TUBE_SOLID,
                       0, 360);

  state->cylinder_spacing = engine_cylinder_spacing(m);
  float spacing = state->cylinder_spacing;
  float t = state->throw_width;
  // Each journal overlaps the webs it joins by 0.2 at either end.
  for (int k = 0; k < m.cylinders - 1; k++)
    faces += engine_tube(state, k * spacing + (t - 0.2f), 0.0f, 0.0f,
                         spacing - t + 0.4f, 0.3f, 0.3f, TUBE_SOLID, 0, 360);
  faces += engine_tube(state, (t - 0.2f) + (m.cylinders - 1) * spacing, 0.0f,
                       0.0f, 0.9f, 0.3f, 0.3f, TUBE_SOLID, 0, 360);

  for (int j = 0; j < m.cylinders; j++) {
    glPushMatrix();
    // The pin is straight up at the cylinder's top dead centre; the second
    // bank's pins follow their bank.
    int angle = m.firing_offsets[j] + 180 + ((j & 1) ? m.layout_angle : 0);
    glRotatef(static_cast<float>(angle), 1.0f, 0.0f, 0.0f);
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, BLUE);
    faces += engine_tube(state, j * spacing, -1.0f, 0.0f, t, 0.3f, 0.3f,
                         TUBE_SOLID, 0, 360);
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, GREEN);
    faces += engine_crank_web(state, j * spacing);
    faces += engine_crank_web(state, j * spacing + t - 0.2f);
    glPopMatrix();
  }
  return faces;
}

// A cup open at the bottom with two rings, standing on its axis.
int32_t engine_build_piston(EngineState *state) {
  int32_t faces = 0;
  glRotatef(90.0f, 0.0f, 0.0f, 1.0f);
  glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, PISTON_GREY);
  glMaterialfv(GL_FRONT, GL_SPECULAR, PISTON_GREY);
  glMaterialf(GL_FRONT, GL_SHININESS, 20.0f);
  faces += engine_tube(state, 0.0f, 0.0f, 0.0f, 2.0f, 1.0f, 0.7f,
                       TUBE_FAR_CLOSED, 0, 360);
  glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, RING_GREY);
  faces += engine_tube(state, 1.6f, 0.0f, 0.0f, 0.1f, 1.05f, 1.05f, TUBE_OPEN,
                       0, 360);
  faces += engine_tube(state, 1.8f, 0.0f, 0.0f, 0.1f, 1.05f, 1.05f, TUBE_OPEN,
                       0, 360);
  return faces;
}
