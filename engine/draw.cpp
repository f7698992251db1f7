// One frame as the adapter asks for it: the context made current, the
// engine drawn and advanced, the polygon count stored, the title and the
// frame-rate overlay printed, and the buffers swapped. A redraw shows the
// same frame again, for a host that shows a frame in several pictures.
#include "engine/engine_internal.h"

#include "engine/catalog.h"
#include "fps/fps_gl.h"
#include "gl/egl.h"
#include "modeshim/modeshim.h"
#include "text/texfont.h"

#include <GL/gl.h>

namespace {

void draw_frame(ModeContext *mi, EngineState *state, bool replay) {
  int width = mi->window_attributes.width;
  int height = mi->window_attributes.height;

  glXMakeCurrent(mi->display, mi->window,
                 static_cast<GLXContext>(*state->gl_context));
  // A host that shows each frame in pictures of several sizes wants each
  // drawn as a window of its size would draw it; a window keeps the lists
  // it started with.
  if (mi->host_redraws)
    engine_match_lists(state);
  int32_t faces = engine_render(state, width, height, replay);

  glColor3f(1.0f, 1.0f, 0.0f); // the title's colour
  mi->polygon_count = static_cast<unsigned long>(faces);
  if (engine_titles)
    print_texture_label(mi->display, state->title_font, width, height,
                        TEXTURE_LABEL_TOP_LEFT, state->title);
  if (mi->fps_enabled)
    modeshim_gl_draw_fps(mi);

  glFinish();
  glXSwapBuffers(mi->display, mi->window);
}

} // namespace

void engine_draw(ModeContext *mi) {
  EngineState *state = engine_state_of(mi);
  if (!state || !state->gl_context)
    return;
  state->frame_start = engine_frame_start(state);
  draw_frame(mi, state, false);
}

void engine_redraw(ModeContext *mi) {
  EngineState *state = engine_state_of(mi);
  if (!state || !state->gl_context || !state->frame_start.drawn)
    return;
  EngineFrameStart after = engine_frame_start(state);
  engine_restore_frame_start(state, state->frame_start);
  draw_frame(mi, state, true);
  engine_restore_frame_start(state, after);
}
