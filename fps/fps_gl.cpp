// The frame-rate meter for GL modes: the host's hook measures after each
// frame, and the mode prints the text with a texture font in its next one.
#include "fps/fps_gl.h"

#include "fps/fps.h"
#include "host/modeshim/modeshim.h"
#include "host/base/resources.h"
#include "text/texfont.h"

#include <cstdlib>

namespace {

// The GL data of a meter, made when the host first measures for it.
GlFpsData *attach_gl_data(FpsMeter *meter) {
  auto *data = static_cast<GlFpsData *>(calloc(1, sizeof(GlFpsData)));
  if (!data)
    abort();
  data->top = get_boolean_resource(meter->display, "fpsTop", "FPSTop");
  data->font = load_texture_font(meter->display, "fpsFont");
  int ascent = 0, descent = 0;
  texture_string_metrics(data->font, "M", nullptr, &ascent, &descent);
  data->line_height = ascent + descent;
  meter->gl_data = data;
  return data;
}

} // namespace

double modeshim_gl_compute_fps(Display *dpy, Window window, FpsMeter *meter,
                               ModeContext *context) {
  if (!context->fps_state) {
    context->fps_state = meter;
    attach_gl_data(meter);
  }
  return fps_compute(meter, context->polygon_count, context->meter_depth);
}

void modeshim_gl_compute_fps(Display *dpy, Window window, FpsMeter *meter,
                             void *closure) {
  modeshim_gl_compute_fps(dpy, window, meter,
                          static_cast<ModeContext *>(closure));
}

void modeshim_gl_draw_fps(ModeContext *context) {
  FpsMeter *meter = context->fps_state;
  if (!meter || !meter->gl_data)
    return;
  // The context's attributes are the meter window's, kept current by the
  // adapter at every size change; asking the server would cost a round
  // trip every frame.
  const XWindowAttributes &xgwa = context->window_attributes;
  print_texture_label(meter->display, meter->gl_data->font, xgwa.width,
                      xgwa.height,
                      meter->gl_data->top ? TEXTURE_LABEL_TOP_LEFT
                                          : TEXTURE_LABEL_BOTTOM_LEFT,
                      meter->text);
}

void modeshim_gl_free_fps(FpsMeter *meter) {
  if (meter && meter->gl_data) {
    if (meter->gl_data->font)
      free_texture_font(meter->gl_data->font);
    free(meter->gl_data);
    meter->gl_data = nullptr;
  }
  fps_free(meter);
}
