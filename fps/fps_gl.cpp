// The frame-rate meter for GL modes: the host's hook measures after each
// frame, and the mode prints the text with a texture font in its next one.
#include "fps/fps_gl.h"

#include "base/resources.h"
#include "fps/fps.h"
#include "modeshim/modeshim.h"
#include "text/texfont.h"

#include <GL/gl.h>
#include <algorithm>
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
  if (meter->solid) {
    // The pixel the meter's own box is filled with, as a GL colour.
    XGCValues gcv = {};
    XGetGCValues(meter->display, meter->background_gc, GCForeground, &gcv);
    XWindowAttributes xgwa;
    XGetWindowAttributes(meter->display, meter->window, &xgwa);
    XColor color = {};
    color.pixel = gcv.foreground;
    XQueryColor(meter->display, xgwa.colormap, &color);
    data->background[0] = static_cast<float>(color.red / 65535.0);
    data->background[1] = static_cast<float>(color.green / 65535.0);
    data->background[2] = static_cast<float>(color.blue / 65535.0);
  }
  meter->gl_data = data;
  return data;
}

// Clears the box behind the label to the background colour, leaving the
// scissor and clear state as they were.
void draw_solid_box(const FpsMeter *meter, int width, int height,
                    int position) {
  const GlFpsData *data = meter->gl_data;
  XCharStruct m;
  int ascent = 0, descent = 0;
  texture_string_metrics(data->font, meter->text, &m, &ascent, &descent);
  int x = 0, y = 0;
  texture_label_anchor(position, width, height, m, ascent, &x, &y);
  FpsBox box = fps_gl_box(x, y, m, descent, width, height);
  if (box.width <= 0 || box.height <= 0)
    return;

  GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  GLint old_box[4];
  glGetIntegerv(GL_SCISSOR_BOX, old_box);
  GLfloat old_clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, old_clear);

  glEnable(GL_SCISSOR_TEST);
  glScissor(box.x, box.y, box.width, box.height);
  glClearColor(data->background[0], data->background[1], data->background[2],
               1.0f);
  glClear(GL_COLOR_BUFFER_BIT);

  glClearColor(old_clear[0], old_clear[1], old_clear[2], old_clear[3]);
  glScissor(old_box[0], old_box[1], old_box[2], old_box[3]);
  if (!scissor)
    glDisable(GL_SCISSOR_TEST);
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
  int position =
      meter->gl_data->top ? TEXTURE_LABEL_TOP_LEFT : TEXTURE_LABEL_BOTTOM_LEFT;
  if (meter->solid)
    draw_solid_box(meter, xgwa.width, xgwa.height, position);
  print_texture_label(meter->display, meter->gl_data->font, xgwa.width,
                      xgwa.height, position, meter->text);
}

FpsBox fps_gl_box(int x, int y, const XCharStruct &m, int margin,
                  int window_width, int window_height) {
  long long left = static_cast<long long>(x) + std::min<int>(m.lbearing, 0) -
                   margin;
  long long right = static_cast<long long>(x) +
                    std::max<int>(m.rbearing, m.width) + margin;
  long long bottom = static_cast<long long>(y) - m.descent - margin;
  long long top = static_cast<long long>(y) + m.ascent + margin;
  left = std::max(left, 0LL);
  bottom = std::max(bottom, 0LL);
  right = std::min<long long>(right, window_width);
  top = std::min<long long>(top, window_height);
  if (right <= left || top <= bottom)
    return {0, 0, 0, 0};
  return {static_cast<int>(left), static_cast<int>(bottom),
          static_cast<int>(right - left), static_cast<int>(top - bottom)};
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
