// The GL work of one frame, from the camera to the crank advance: the
// crankshaft list turned to the crank angle, pistons at their slider-crank
// heights, rods, spark plugs and a translucent block per bank, then the
// flashes. Also the projection for a window size. The frame's callers make
// the context current and swap; a reshape makes its own window's context
// current, since another window may have drawn last.
#include "engine/engine_internal.h"

#include "engine/catalog.h"
#include "engine/primitives.h"
#include "gl/egl.h"
#include "modeshim/modeshim.h"
#include "motion/rotator.h"
#include "motion/trackball.h"

#include <GL/gl.h>
#include <GL/glu.h>

EngineState *engine_states = nullptr;

EngineState *engine_state_of(ModeContext *mi) {
  return engine_states ? &engine_states[mi->screen_number] : nullptr;
}

namespace {

constexpr GLfloat LIGHT0_POSITION[4] = {7.0f, 7.0f, 12.0f, 1.0f};
constexpr GLfloat LIGHT0_COLOR[4] = {0.8f, 0.8f, 0.8f, 0.5f};
constexpr GLfloat PLUG_CUP_COLOR[4] = {1.0f, 0.0f, 0.0f, 1.0f};
constexpr GLfloat PLUG_BODY_COLOR[4] = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr GLfloat ROD_COLOR[4] = {0.0f, 0.0f, 1.0f, 1.0f};
constexpr GLfloat BLOCK_COLOR[4] = {1.0f, 1.0f, 0.0f, 0.4f};

void set_material(const GLfloat color[4]) {
  glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, color);
}

// Pistons, plugs, rods and block of one bank, in the bank's frame.
int32_t draw_bank(EngineState *state, const EngineModel &m, int bank,
                  int stride) {
  float spacing = state->cylinder_spacing;
  float t = state->throw_width;
  int n = m.cylinders;
  int32_t faces = 0;

  for (int c = bank; c < n; c += stride) {
    glPushMatrix();
    // The piston's travel repeats every crank turn.
    int k = (state->crank_angle + m.firing_offsets[c]) % 360;
    glTranslatef(c * spacing + t * 0.5f, state->piston_height_table[k] - 0.3f,
                 0.0f);
    glCallList(state->piston_list);
    faces += state->piston_list_faces;
    glPopMatrix();
  }

  // +x up the cylinders, -y along the crankshaft.
  glPushMatrix();
  glRotatef(90.0f, 0.0f, 0.0f, 1.0f);
  set_material(PLUG_CUP_COLOR);
  for (int c = bank; c < n; c += stride)
    faces += engine_tube(state, 8.5f, -t * 0.5f - c * spacing, 0.0f, 0.5f, 0.4f,
                         0.3f, TUBE_NEAR_CLOSED, 0, 360);
  set_material(PLUG_BODY_COLOR);
  for (int c = bank; c < n; c += stride) {
    float y = -t * 0.5f - c * spacing;
    faces +=
        engine_tube(state, 8.0f, y, 0.0f, 0.5f, 0.2f, 0.2f, TUBE_SOLID, 0, 360);
    faces += engine_tube(state, 9.0f, y, 0.0f, 1.0f, 0.15f, 0.15f, TUBE_SOLID,
                         0, 360);
  }
  set_material(ROD_COLOR);
  for (int c = bank; c < n; c += stride) {
    // Half a turn on, cos and sin change sign: the rod starts at the pin.
    int i = (state->crank_angle + 180 + m.firing_offsets[c]) % 720;
    glPushMatrix();
    glRotatef(state->rod_angle_table[i], 0.0f, 1.0f, 0.0f);
    faces += engine_tube(state, -state->cos_table[i], -t * 0.5f - c * spacing,
                         -state->sin_table[i], state->rod_length_table[i], 0.2f,
                         0.2f, TUBE_SOLID, 0, 360);
    glPopMatrix();
  }
  glPopMatrix();

  // Translucent block: drawn last in the bank and without depth writes so
  // that the moving parts stay visible through it.
  faces += 30;
  set_material(BLOCK_COLOR);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  float e = engine_block_end_offset(m);
  float w = n * spacing + t * 0.5f + 0.1f - e;
  engine_box(-t * 0.5f, -0.5f, 1.0f, 0.2f, 9.0f, 2.0f);
  engine_box(n * spacing + 0.3f - e, -0.5f, 1.0f, 0.2f, 9.0f, 2.0f);
  engine_box(-t * 0.5f + 0.2f, 8.3f, 1.0f, w, 0.2f, 2.0f);
  engine_box(-t * 0.5f + 0.2f, 3.0f, 1.0f, w, 0.2f, 0.2f);
  engine_box(-t * 0.5f + 0.2f, 3.0f, -0.8f, w, 0.2f, 0.2f);
  int r = engine_banks(m) == 1 ? 1 : 0;
  for (int k = -bank; bank + k < n - r; k += stride) {
    engine_box(k * spacing + t + 0.4f, 3.0f, 1.0f, 1.0f, 5.3f, 2.0f);
    faces += 6;
  }
  glDepthMask(GL_TRUE);
  return faces;
}

} // namespace

int32_t engine_render(EngineState *state, int width, int height,
                      bool replay) {
  const EngineModel &m = engine_models[state->model];

  glEnable(GL_LIGHTING);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glLoadIdentity();
  gluLookAt(state->eye[0], state->eye[1], state->eye[2], state->center[0],
            state->center[1], state->center[2], 0.0, 1.0, 0.0);

  glPushMatrix();
  float scale = engine_portrait_scale(width, height);
  glScalef(scale, scale, scale);

  glLightfv(GL_LIGHT0, GL_POSITION, LIGHT0_POSITION);
  glLightfv(GL_LIGHT0, GL_SPECULAR, LIGHT0_COLOR);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, LIGHT0_COLOR);

  // A drag in progress holds the automatic motion still, and a replay
  // shows where the frame it replays put it.
  int update = !replay && state->button_down == 0;
  if (engine_move) {
    double x, y, z;
    get_position(state->rotator, &x, &y, &z, update);
    glTranslated(x * 16 - 9, y * 14 - 7, z * 16 - 10);
  }
  if (engine_spin) {
    gltrackball_rotate(state->mouse_trackball);
    double x, y, z;
    get_rotation(state->rotator, &x, &y, &z, update);
    glRotated(x * 360, 1.0, 0.0, 0.0);
    glRotated(y * 360, 0.0, 1.0, 0.0);
    glRotated(z * 360, 0.0, 0.0, 1.0);
  }
  glTranslatef(-5.0f, 0.0f, 0.0f);

  glPushMatrix();
  glRotatef(static_cast<float>(state->crank_angle), 1.0f, 0.0f, 0.0f);
  glCallList(state->crank_list);
  glPopMatrix();
  int32_t faces = state->crank_list_faces;

  if (!state->tables_ready) {
    engine_fill_crank_tables(state);
    state->tables_ready = 1;
  }

  int banks = engine_banks(m);
  glPushMatrix();
  for (int b = 0; b < banks; b++) {
    faces += draw_bank(state, m, b, banks);
    glRotatef(static_cast<float>(m.layout_angle), 1.0f, 0.0f, 0.0f);
  }
  glPopMatrix();

  faces += engine_firing_pass(state);
  glDisable(GL_BLEND);

  state->crank_angle =
      engine_next_crank_angle(state->crank_angle, m.crank_step);

  glPopMatrix();
  glFlush();
  return faces;
}

// The viewport for a window of this size, after making sure the driver can
// hold the window at all (the program ends here when it cannot).
static EngineViewport window_viewport(EngineState *state, int width,
                                      int height) {
  if (state->gl_context && *state->gl_context)
    gl_check_window_size(static_cast<EglWindowContext *>(*state->gl_context),
                         width, height);
  GLint max_dims[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, max_dims);
  return engine_fitted_viewport(width, height, max_dims[0], max_dims[1]);
}

void engine_reshape(ModeContext *mi, int width, int height) {
  EngineState *state = engine_state_of(mi);
  if (!state)
    return;
  // With a pair, the other window's context is current after its draw.
  if (state->gl_context && *state->gl_context)
    glXMakeCurrent(mi->display, mi->window,
                   static_cast<GLXContext>(*state->gl_context));
  EngineViewport v = window_viewport(state, width, height);
  glViewport(v.x, v.y, v.width, v.height);

  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  float h_over_w = static_cast<float>(v.height) / static_cast<float>(v.width);
  gluPerspective(40.0, 1.0 / h_over_w, 1.5, 70.0);
  glMatrixMode(GL_MODELVIEW);

  state->viewport_width = v.width;
  state->viewport_height = v.height;
}
