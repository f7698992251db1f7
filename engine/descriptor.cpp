// The engine mode's self-description for the adapter: class, fallback
// resources, options, option-bound globals and callbacks.
#include "engine/catalog.h"
#include "engine/engine.h"
#include "modeshim/modeshim.h"

#include <X11/Xresource.h>
#include <iterator>

char *engine_name;
int engine_move;
int engine_spin;
int engine_titles;

namespace {

// "delay" is the only generic option word in here, so the adapter adds
// -delay and nothing else; showFPS and suppressRotationAnimation are
// declared for the collection's tools and read by nobody.
constexpr char engine_defaults[] = "*delay:\t\t30000\n"
                                   "*showFPS:\tFalse\n"
                                   "*suppressRotationAnimation: True\n"
                                   "*titleFont:\tsans-serif 18\n";

// Xrm's record wants writable strings; the toolkit never writes them.
constexpr char *text(const char *literal) { return const_cast<char *>(literal); }

const XrmOptionDescRec engine_options[] = {
    {text("-engine"), text(".engine.engine"), XrmoptionSepArg, text("(none)")},
    {text("-move"), text(".engine.move"), XrmoptionNoArg, text("True")},
    {text("+move"), text(".engine.move"), XrmoptionNoArg, text("False")},
    {text("-spin"), text(".engine.spin"), XrmoptionNoArg, text("True")},
    {text("+spin"), text(".engine.spin"), XrmoptionNoArg, text("False")},
    {text("-titles"), text(".engine.titles"), XrmoptionNoArg, text("True")},
    {text("+titles"), text(".engine.titles"), XrmoptionNoArg, text("False")},
};

const ModeVariable engine_variables[] = {
    {&engine_name, "engine", "Engine", "(none)", MODE_VARIABLE_STRING},
    {&engine_move, "move", "Move", "True", MODE_VARIABLE_BOOL},
    {&engine_spin, "spin", "Spin", "True", MODE_VARIABLE_BOOL},
    {&engine_titles, "titles", "Titles", "False", MODE_VARIABLE_BOOL},
};

static_assert(std::size(engine_options) == 7);
static_assert(std::size(engine_variables) == 4);

const ModeOptions engine_mode_options = {
    static_cast<int>(std::size(engine_options)), engine_options,
    static_cast<int>(std::size(engine_variables)), engine_variables, nullptr,
};

} // namespace

ModeDescriptor engine_mode_descriptor = {
    "Engine",                    // progclass
    engine_defaults,             // defaults
    0,                           // want_writable_colors
    MODE_COLORMAP_RANDOM,        // colormap_kind
    engine_init,                 // init_hook
    engine_draw,                 // draw_hook
    engine_reshape,              // reshape_hook
    nullptr,                     // release_hook
    engine_release,              // free_hook
    engine_handle_event,         // event_hook
    &engine_mode_options,        // options
    nullptr,                     // state_array
    0,                           // live_displays
    0,                           // initialized_displays
    engine_redraw,               // redraw_hook
};
