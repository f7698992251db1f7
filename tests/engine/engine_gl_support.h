// Shared by the engine's GL tests: one private GL context per test
// program, an engine state prepared for a model as engine_init would leave
// it (without the window system), and GL feedback capture of what a
// drawing call emits.
#pragma once

#include "engine/catalog.h"
#include "engine/engine.h"
#include "engine/engine_internal.h"
#include "tests/support/gl_context.h"

#include <GL/gl.h>
#include <cstring>
#include <memory>
#include <vector>

// One context for the whole test program, starting Xvfb per test is slow;
// made current again on every call, since other tests bind their own.
inline TestGlContext *engine_test_gl() {
  static std::unique_ptr<ScopedTestGl> gl;
  if (!gl)
    gl = std::make_unique<ScopedTestGl>(640, 480);
  if (!gl->ok || !eglMakeCurrent(gl->gl.egl_display, gl->gl.surface,
                                 gl->gl.surface, gl->gl.context))
    return nullptr;
  return &gl->gl;
}

inline int engine_model_index(const char *name) {
  for (int i = 0; i < ENGINE_MODEL_COUNT; i++)
    if (strcmp(engine_models[i].name, name) == 0)
      return i;
  return -1;
}

// A state for the model with the angle tables, the viewport size and both
// display lists, as engine_init leaves it.
inline std::unique_ptr<EngineState>
engine_test_state(int model, int width = 640, int height = 480) {
  auto state = std::make_unique<EngineState>();
  std::memset(state.get(), 0, sizeof(EngineState));
  state->spark_color[3] = 0.9f;
  state->spark_light_position[3] = 1.0f;
  state->throw_width = 1.5f;
  state->eye[1] = 2.0f;
  state->eye[2] = 30.0f;
  state->viewport_width = width;
  state->viewport_height = height;
  state->model = model;
  engine_fill_angle_tables(state.get());
  state->crank_list = glGenLists(1);
  glNewList(state->crank_list, GL_COMPILE);
  state->crank_list_faces = engine_build_crankshaft(state.get());
  glEndList();
  state->piston_list = glGenLists(1);
  glNewList(state->piston_list, GL_COMPILE);
  state->piston_list_faces = engine_build_piston(state.get());
  glEndList();
  return state;
}

inline void engine_test_free_lists(EngineState *state) {
  glDeleteLists(state->crank_list, 1);
  glDeleteLists(state->piston_list, 1);
}

struct FeedbackVertex {
  float x, y, z;
};
struct FeedbackCapture {
  int polygons = 0;
  std::vector<FeedbackVertex> vertices; // window coordinates
  bool overflow = false;
};

// Runs draw in feedback mode and collects the polygons it emits.
template <typename Draw> FeedbackCapture engine_feedback(Draw draw) {
  static std::vector<GLfloat> buffer(4 << 20);
  FeedbackCapture out;
  glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
  glRenderMode(GL_FEEDBACK);
  draw();
  GLint n = glRenderMode(GL_RENDER);
  if (n < 0) {
    out.overflow = true;
    return out;
  }
  for (GLint i = 0; i < n;) {
    GLint token = static_cast<GLint>(buffer[i++]);
    switch (token) {
    case GL_POLYGON_TOKEN: {
      int count = static_cast<int>(buffer[i++]);
      out.polygons++;
      for (int v = 0; v < count; v++, i += 3)
        out.vertices.push_back({buffer[i], buffer[i + 1], buffer[i + 2]});
      break;
    }
    case GL_POINT_TOKEN:
    case GL_BITMAP_TOKEN:
    case GL_DRAW_PIXEL_TOKEN:
    case GL_COPY_PIXEL_TOKEN:
      i += 3;
      break;
    case GL_LINE_TOKEN:
    case GL_LINE_RESET_TOKEN:
      i += 6;
      break;
    case GL_PASS_THROUGH_TOKEN:
      i += 1;
      break;
    default:
      out.overflow = true; // unparsable: treat as a failed capture
      return out;
    }
  }
  return out;
}
