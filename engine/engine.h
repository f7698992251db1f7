// The engine mode's per-screen record and its callbacks: construction of
// the crankshaft and piston display lists, the per-frame slider-crank
// animation, the firing flashes, and the event and release callbacks.
//
// The pure parts (angle and slider-crank tables, the flash state machine,
// the viewport and scale maths) are declared below the callbacks so that
// they can be tested without a display.
#pragma once

#include <GL/gl.h>
#include <X11/Xlib.h>
#include <cstdint>

struct ModeContext;
struct RotatorRecord;
struct TrackballRecord;
struct TextureFontRecord;

constexpr int ENGINE_ANGLE_TABLE_SIZE = 720;
constexpr int ENGINE_CRANK_TABLE_SIZE = 730; // the first 720 are used
constexpr int ENGINE_TITLE_SIZE = 200;

// What a frame changes of the state as it advances (the rotator aside,
// which a redraw only reads), as it stood when the last frame began: a
// redraw of that frame starts from it.
struct EngineFrameStart {
  int32_t drawn; // a frame was drawn since engine_init
  int32_t crank_angle;
  int32_t spark_frame, last_fired;
  float spark_color[4], spark_light_position[4];
  float spark_size, spark_radius;
};

// The crankshaft and piston lists as built for one fineness of the tubes,
// which follows the viewport's larger side.
struct EngineLists {
  int32_t fineness;
  GLuint crank_list, piston_list;
  int32_t crank_list_faces, piston_list_faces;
};
constexpr int ENGINE_LISTS_KEPT = 3; // besides the ones in use

// One per screen, inside the adapter's state array; zeroed before every
// engine_init.
struct EngineState {
  void **gl_context; // the ModeContext's GL slot; null: not set up
  RotatorRecord *rotator;
  TrackballRecord *mouse_trackball;
  int32_t button_down; // a drag is in progress: the rotator holds still
  TextureFontRecord *title_font;
  char *title;   // ENGINE_TITLE_SIZE bytes
  int32_t model; // index into engine_models
  float cylinder_spacing;
  float throw_width;
  int32_t viewport_width, viewport_height;
  float sin_table[ENGINE_ANGLE_TABLE_SIZE];
  float cos_table[ENGINE_ANGLE_TABLE_SIZE];
  float spark_color[4];
  float spark_light_position[4];
  float spark_size, spark_radius;
  int32_t spark_frame; // 0: no flash running
  float eye[3], center[3];
  int32_t crank_angle; // degrees, 0..719
  float rod_length_table[ENGINE_CRANK_TABLE_SIZE];
  float piston_height_table[ENGINE_CRANK_TABLE_SIZE];
  float rod_angle_table[ENGINE_CRANK_TABLE_SIZE];
  int32_t tables_ready;
  int32_t last_fired;
  GLuint crank_list, piston_list;
  int32_t crank_list_faces, piston_list_faces;
  EngineFrameStart frame_start;
  int32_t lists_fineness; // of crank_list and piston_list
  // Lists built for other sizes, kept for a return to them: a span draws
  // its outputs at their own scales, one after another, each frame.
  EngineLists kept_lists[ENGINE_LISTS_KEPT];
  int32_t kept_list_count;
};

// The mode's callbacks.
void engine_init(ModeContext *mi);
void engine_draw(ModeContext *mi);
// The frame the last engine_draw drew, drawn again, and nothing advanced.
void engine_redraw(ModeContext *mi);
void engine_reshape(ModeContext *mi, int width, int height);
Bool engine_handle_event(ModeContext *mi, XEvent *event);
void engine_release(ModeContext *mi);

// One step of the flash at cylinder position y, drawn in a cylinder's frame
// (+x up the cylinder); start: the cylinder fires in this frame. Returns
// the faces drawn.
int32_t engine_spark(EngineState *state, float y, int start);

// --- Pure parts -----------------------------------------------------------

// Sine and cosine of whole degrees 0..719.
void engine_fill_angle_tables(EngineState *state);
// Per-degree piston height, rod length and rod tilt, from the angle tables.
void engine_fill_crank_tables(EngineState *state);

// What one flash step did, so that the GL side knows what to draw.
enum EngineSparkStep {
  ENGINE_SPARK_IDLE,  // no flash running and none starting: nothing drawn
  ENGINE_SPARK_BEGIN, // a new flash: light 1 on, disc drawn
  ENGINE_SPARK_RUN,   // grown or shrunk: disc drawn
  ENGINE_SPARK_STOP,  // ended: light 1 off, nothing drawn
};
// Advances the flash fields of state by one step; flash_frames bounds it.
EngineSparkStep engine_spark_advance(EngineState *state, int start,
                                     int flash_frames);

// The fields of the state that a frame advances (drawn set), and those
// fields put back as they were.
EngineFrameStart engine_frame_start(const EngineState *state);
void engine_restore_frame_start(EngineState *state, const EngineFrameStart &start);

// The fineness of the tubes that a viewport of this size asks for: lists
// built at one fineness are the lists a window of another size of the same
// fineness builds.
int32_t engine_lists_fineness(int viewport_width, int viewport_height);

// Crank angle after one frame at the given step.
int32_t engine_next_crank_angle(int32_t crank_angle, int32_t crank_step);
// The cylinder that fires at this crank angle, or -1 when none does.
int engine_firing_cylinder(int model, int32_t crank_angle);

struct EngineViewport {
  int x, y, width, height;
};
// The viewport of a window: a strip more than five times wider than tall
// gets a taller viewport whose upper half shows.
EngineViewport engine_viewport(int width, int height);
// The viewport within the driver's largest one (max_width x max_height; 0
// or less: no limit): the window's own when it fits, otherwise that one
// shrunk about its centre until it fits, so the picture keeps its
// proportions instead of being squeezed by the driver's clamp.
EngineViewport engine_fitted_viewport(int width, int height, int max_width,
                                      int max_height);
// Uniform scale that keeps a portrait window's model inside its width.
float engine_portrait_scale(int width, int height);
