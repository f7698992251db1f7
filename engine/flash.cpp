// Firing flashes: a translucent disc at the top of the combustion chamber
// that swells and fades, and light 1 at the same spot tinting the parts
// around it while the flash runs.
#include "engine/engine_internal.h"

#include "engine/catalog.h"
#include "engine/primitives.h"

#include <GL/gl.h>

int32_t engine_spark(EngineState *state, float y, int start) {
  const EngineModel &m = engine_models[state->model];
  switch (engine_spark_advance(state, start, engine_flash_frames(m))) {
  case ENGINE_SPARK_IDLE:
    return 0;
  case ENGINE_SPARK_STOP:
    glDisable(GL_LIGHT1);
    return 0;
  case ENGINE_SPARK_BEGIN:
    glEnable(GL_LIGHT1);
    break;
  case ENGINE_SPARK_RUN:
    break;
  }

  // GL keeps the position in eye coordinates, so later frames light the
  // parts drawn before the firing pass from where the flash was.
  state->spark_light_position[0] = 8.0f - state->spark_size;
  state->spark_light_position[1] = y;
  glLightfv(GL_LIGHT1, GL_POSITION, state->spark_light_position);
  glLightfv(GL_LIGHT1, GL_DIFFUSE, state->spark_color);
  glLightfv(GL_LIGHT1, GL_SPECULAR, state->spark_color);
  glLightf(GL_LIGHT1, GL_LINEAR_ATTENUATION, 1.3f);
  glLighti(GL_LIGHT1, GL_CONSTANT_ATTENUATION, 0);

  glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, state->spark_color);

  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  int32_t faces =
      engine_tube(state, 8.0f, y, 0.0f, state->spark_size, state->spark_radius,
                  state->spark_radius, TUBE_SOLID, 0, 360);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  return faces;
}

int32_t engine_firing_pass(EngineState *state) {
  const EngineModel &m = engine_models[state->model];
  float spacing = state->cylinder_spacing;
  float t = state->throw_width;
  int32_t faces = 0;

  for (int c = 0; c < m.cylinders; c++) {
    if ((state->crank_angle + m.firing_offsets[c]) % 720 != 0)
      continue;
    glPushMatrix();
    if (c & 1)
      glRotatef(static_cast<float>(m.layout_angle), 1.0f, 0.0f, 0.0f);
    glRotatef(90.0f, 0.0f, 0.0f, 1.0f);
    faces += engine_spark(state, -t * 0.5 - c * spacing, 1);
    state->last_fired = c;
    glPopMatrix();
  }

  // The running flash takes one step every frame, so a firing frame steps
  // it twice. No push: the caller's frame matrix is popped right after.
  if (state->last_fired & 1)
    glRotatef(static_cast<float>(m.layout_angle), 1.0f, 0.0f, 0.0f);
  glRotatef(90.0f, 0.0f, 0.0f, 1.0f);
  faces += engine_spark(state, -t * 0.5 - state->last_fired * spacing, 0);
  return faces;
}
