// The one place that says this program is the engine: its host descriptor
// runs the engine mode through the adapter, with the GL visual hooks and the
// GL frame-rate overlay. modeshim_setup fills in the rest at start-up. The
// host and the adapter serve any mode; only this file names one.
#include "engine/catalog.h"
#include "modeshim/modeshim.h"

#include "fps/fps_gl.h"
#include "gl/egl.h"

namespace {

void setup_mode(HostDescriptor *host, void *mode) {
  modeshim_setup(host, static_cast<ModeDescriptor *>(mode));
}

// The overload with the host's untyped closure.
constexpr void (*GL_FPS_HOOK)(Display *, Window, FpsMeter *, void *) =
    modeshim_gl_compute_fps;

HostDescriptor engine_host_descriptor = {
    nullptr,                 // progclass
    nullptr,                 // defaults
    nullptr,                 // options
    setup_mode,              // setup_fn
    &engine_mode_descriptor, // setup_arg
    nullptr,                 // init_fn
    nullptr,                 // draw_fn
    nullptr,                 // reshape_fn
    nullptr,                 // event_fn
    nullptr,                 // free_fn
    GL_FPS_HOOK,             // fps_fn
    modeshim_gl_free_fps,    // fps_free_fn
    gl_pick_visual_hook,     // pick_visual_fn
    gl_validate_visual_hook, // validate_visual_fn
    nullptr,                 // redraw_fn
    0,                       // redraws_at_sizes
};

} // namespace

// C linkage comes from its declaration in base/host.h.
HostDescriptor *nocturne_function_table = &engine_host_descriptor;
