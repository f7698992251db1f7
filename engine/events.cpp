// Input and release: the trackball takes the mouse, the host's "something
// new" keys switch to a random engine, and release gives back what
// engine_init made.
#include "engine/engine_internal.h"

#include "base/event_helper.h"
#include "engine/catalog.h"
#include "gl/egl.h"
#include "modeshim/modeshim.h"
#include "motion/rotator.h"
#include "motion/trackball.h"
#include "text/texfont.h"

#include <GL/gl.h>
#include <cstdlib>

Bool engine_handle_event(ModeContext *mi, XEvent *event) {
  EngineState *state = engine_state_of(mi);
  if (!state)
    return False;
  // Button 1 would start a drag; the engine is turned by the wheel only.
  if (event->type == ButtonPress && event->xbutton.button == Button1)
    return True;
  if (gltrackball_event_handler(
          event, state->mouse_trackball, mi->window_attributes.width,
          mi->window_attributes.height, &state->button_down))
    return True;
  if (screenhack_event_helper(mi->display, mi->window, event)) {
    // From now on every choice is random.
    free(engine_name);
    engine_name = nullptr;
    engine_init(mi);
    return True;
  }
  return False;
}

void engine_release(ModeContext *mi) {
  EngineState *state = engine_state_of(mi);
  if (!state || !state->gl_context)
    return;
  glXMakeCurrent(mi->display, mi->window,
                 reinterpret_cast<GLXContext>(*state->gl_context));
  if (state->title_font)
    free_texture_font(state->title_font);
  free(state->title);
  gltrackball_free(state->mouse_trackball);
  free_rotator(state->rotator);
  if (state->piston_list)
    glDeleteLists(state->piston_list, 1);
  if (state->crank_list)
    glDeleteLists(state->crank_list, 1);
  for (int k = 0; k < state->kept_list_count; k++) {
    glDeleteLists(state->kept_lists[k].crank_list, 1);
    glDeleteLists(state->kept_lists[k].piston_list, 1);
  }
  state->kept_list_count = 0;
  // Nulled so that a second release finds nothing left to free.
  state->title_font = nullptr;
  state->title = nullptr;
  state->mouse_trackball = nullptr;
  state->rotator = nullptr;
  state->piston_list = 0;
  state->crank_list = 0;
}
