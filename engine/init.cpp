// Setting up a screen for the engine: camera, motion, GL state, the angle
// tables, the model and its title, the two display lists and the title
// font.
#include "engine/engine_internal.h"
#include "base/alloc.h"

#include "base/host.h"
#include "engine/catalog.h"
#include "gl/gl_setup.h"
#include "modeshim/modeshim.h"
#include "motion/rotator.h"
#include "motion/trackball.h"
#include "text/texfont.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>

// Both handles are overwritten without being deleted, so a caller that still needs the old lists
// must save them first, as engine_match_lists does. The face counts are stored because glCallList
// reports none, and engine_render adds them to its total.
void engine_build_lists(EngineState *state) {
  state->crank_list = glGenLists(1);
  glNewList(state->crank_list, GL_COMPILE);
  state->crank_list_faces = engine_build_crankshaft(state);
  glEndList();

  state->piston_list = glGenLists(1);
  glNewList(state->piston_list, GL_COMPILE);
  state->piston_list_faces = engine_build_piston(state);
  glEndList();
  // Integer division groups sizes: 1920x1080 gives 1920 / 200 = 9, as does any larger side from
  // 1800 to 1999.
  state->lists_fineness =
      engine_lists_fineness(state->viewport_width, state->viewport_height);
}

void engine_match_lists(EngineState *state) {
  int32_t fineness =
      engine_lists_fineness(state->viewport_width, state->viewport_height);
  if (!state->crank_list || state->lists_fineness == fineness)
    return;
  // Copied by value before either path below overwrites the state's handles.
  EngineLists in_use = {state->lists_fineness, state->crank_list,
                        state->piston_list, state->crank_list_faces,
                        state->piston_list_faces};
  EngineLists *kept = state->kept_lists;
  int32_t &count = state->kept_list_count;
  int found = -1;
  for (int k = 0; k < count; k++)
    if (kept[k].fineness == fineness)
      found = k;
  if (found >= 0) {
    // A reference into the slot, so every field must be read before in_use replaces it; the swap
    // leaves the count unchanged.
    const EngineLists &f = kept[found];
    state->crank_list = f.crank_list;
    state->piston_list = f.piston_list;
    state->crank_list_faces = f.crank_list_faces;
    state->piston_list_faces = f.piston_list_faces;
    state->lists_fineness = f.fineness;
    kept[found] = in_use;
    return;
  }
  if (count == ENGINE_LISTS_KEPT) {
    // The oldest goes.
    glDeleteLists(kept[0].crank_list, 1);
    glDeleteLists(kept[0].piston_list, 1);
    for (int k = 1; k < count; k++)
      kept[k - 1] = kept[k];
    count--;
  }
  kept[count++] = in_use;
  engine_build_lists(state);
}

void engine_init(ModeContext *mi) {
  EngineState *state = static_cast<EngineState *>(modeshim_mi_init(
      mi, sizeof(EngineState), reinterpret_cast<void **>(&engine_states)));

  state->eye[1] = engine_move ? 0.0f : 2.0f;
  state->eye[2] = 30.0f;
  state->spark_color[3] = 0.9f;
  // A w of 1 makes the light positional, which its attenuation needs; engine_spark rewrites only x
  // and y.
  state->spark_light_position[3] = 1.0f;
  state->throw_width = 1.5f;

  double speed = engine_spin ? 0.5 : 0.0;
  state->rotator =
      make_rotator(speed, speed, speed, 1.0, engine_move ? 0.01 : 0.0, 1);
  state->mouse_trackball = gltrackball_init(1);
  if (!state->rotator || !state->mouse_trackball)
    host_out_of_memory();

  state->gl_context = init_GL(mi);
  // Sets the viewport size that engine_tube derives its step from, so it must precede the list
  // build.
  engine_reshape(mi, mi->window_attributes.width, mi->window_attributes.height);

  glShadeModel(GL_SMOOTH);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  // Needed because engine_tube passes raw rim points as normals and engine_render scales the
  // scene.
  glEnable(GL_NORMALIZE);

  // The tubes in both lists take their rim points from these tables.
  engine_fill_angle_tables(state);

  state->model = engine_select_model(engine_name);
  state->title = static_cast<char *>(malloc(ENGINE_TITLE_SIZE));
  if (!state->title)
    host_out_of_memory();
  engine_format_title(state->title, ENGINE_TITLE_SIZE,
                      engine_models[state->model]);

  // Needs the model, throw width, angle tables and viewport size set above; it also sets
  // cylinder_spacing, which drawing reads.
  engine_build_lists(state);

  state->title_font = load_texture_font(mi->display, "titleFont");
}
