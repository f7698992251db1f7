// The engine's arithmetic, kept free of GL and X: angle and slider-crank
// tables, the crank advance, the firing order, the flash state machine and
// the viewport maths. The drawing code reads its numbers from here only.
#include "engine/engine.h"

#include "engine/catalog.h"

#include <cmath>

void engine_fill_angle_tables(EngineState *state) {
  state->sin_table[0] = 0.0f;
  state->cos_table[0] = 1.0f;
  for (int k = 1; k < ENGINE_ANGLE_TABLE_SIZE; k++) {
    // The division stays in single precision so that every entry is the
    // same on every machine.
    float radians = static_cast<float>(k) / 57.29578f;
    state->sin_table[k] =
        static_cast<float>(std::sin(static_cast<double>(radians)));
    state->cos_table[k] =
        static_cast<float>(std::cos(static_cast<double>(radians)));
  }
}

// Crank radius 1, rod length 5.
void engine_fill_crank_tables(EngineState *state) {
  for (int k = 0; k < ENGINE_ANGLE_TABLE_SIZE; k++) {
    float s = state->sin_table[k];
    float c = state->cos_table[k];
    float under_root = 25.0f - s * s;
    float h =
        static_cast<float>(c + std::sqrt(static_cast<double>(under_root)));
    state->piston_height_table[k] = h;
    float dy = c - h;
    state->rod_length_table[k] = std::sqrt(dy * dy + s * s);
    // 57.0 rather than 57.29578: the rods' tilt as the model has always had it.
    state->rod_angle_table[k] =
        static_cast<float>(-(std::asin(static_cast<double>(s / 5.0f)) * 57.0));
  }
}

EngineFrameStart engine_frame_start(const EngineState *state) {
  EngineFrameStart f = {};
  f.drawn = 1;
  f.crank_angle = state->crank_angle;
  f.spark_frame = state->spark_frame;
  f.last_fired = state->last_fired;
  for (int k = 0; k < 4; k++) {
    f.spark_color[k] = state->spark_color[k];
    f.spark_light_position[k] = state->spark_light_position[k];
  }
  f.spark_size = state->spark_size;
  f.spark_radius = state->spark_radius;
  return f;
}

void engine_restore_frame_start(EngineState *state,
                                const EngineFrameStart &f) {
  state->crank_angle = f.crank_angle;
  state->spark_frame = f.spark_frame;
  state->last_fired = f.last_fired;
  for (int k = 0; k < 4; k++) {
    state->spark_color[k] = f.spark_color[k];
    state->spark_light_position[k] = f.spark_light_position[k];
  }
  state->spark_size = f.spark_size;
  state->spark_radius = f.spark_radius;
}

int32_t engine_next_crank_angle(int32_t crank_angle, int32_t crank_step) {
  int32_t next = crank_angle + crank_step;
  return next >= 720 ? 0 : next;
}

int engine_firing_cylinder(int model, int32_t crank_angle) {
  const EngineModel &m = engine_models[model];
  for (int c = 0; c < m.cylinders; c++)
    if ((crank_angle + m.firing_offsets[c]) % 720 == 0)
      return c;
  return -1;
}

// Each step is taken in double precision and stored back as float, which
// fixes the exact sizes and colours a flash passes through.
static void spark_change(EngineState *state, int sign) {
  state->spark_frame++;
  state->spark_color[0] =
      static_cast<float>(state->spark_color[0] + sign * 0.2);
  state->spark_color[1] =
      static_cast<float>(state->spark_color[1] + sign * 0.1);
  state->spark_size = static_cast<float>(state->spark_size + sign * 0.04);
}

EngineSparkStep engine_spark_advance(EngineState *state, int start,
                                     int flash_frames) {
  EngineSparkStep step;
  if (state->spark_frame == 0) {
    if (!start)
      return ENGINE_SPARK_IDLE;
    state->spark_frame = 1;
    state->spark_color[0] = 0.0f;
    state->spark_color[1] = 0.0f;
    state->spark_size = 0.05f;
    step = ENGINE_SPARK_BEGIN;
  } else if (state->spark_frame >= flash_frames) {
    state->spark_frame = 0;
    return ENGINE_SPARK_STOP;
  } else {
    // Seven growth steps, then shrinking until the frame limit; a flash
    // stepped again in a firing frame keeps growing.
    spark_change(state, (state->spark_frame < 8 || start) ? 1 : -1);
    step = ENGINE_SPARK_RUN;
  }
  float radius = state->spark_size * 3.0f;
  state->spark_radius = (0.7 < radius) ? 0.7f : radius;
  return step;
}

EngineViewport engine_viewport(int width, int height) {
  // A strip-shaped window shows the upper half of a 16:9 viewport, so the
  // model is not squashed into a sliver.
  if (width > 5 * height) {
    int h = (9 * width) / 16;
    return {0, -((9 * width) / 32), width, h};
  }
  return {0, 0, width, height};
}

EngineViewport engine_fitted_viewport(int width, int height, int max_width,
                                      int max_height) {
  EngineViewport v = engine_viewport(width, height);
  bool too_wide = max_width > 0 && v.width > max_width;
  bool too_tall = max_height > 0 && v.height > max_height;
  if (!too_wide && !too_tall)
    return v;
  // One factor for both sides, taken from the side that is furthest over:
  // that side gets the limit, the other its share rounded down.
  long long vw = v.width, vh = v.height;
  bool by_width =
      too_wide && (!too_tall || max_width * vh <= max_height * vw);
  int w = by_width ? max_width : static_cast<int>(vw * max_height / vh);
  int h = by_width ? static_cast<int>(vh * max_width / vw) : max_height;
  if (w < 1)
    w = 1;
  if (h < 1)
    h = 1;
  return {v.x + (v.width - w) / 2, v.y + (v.height - h) / 2, w, h};
}

float engine_portrait_scale(int width, int height) {
  if (width < height)
    return static_cast<float>(width) / static_cast<float>(height);
  return 1.0f;
}
