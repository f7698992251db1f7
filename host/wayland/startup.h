// Start-up of the Wayland host: the mode's setup hook, then the settings
// read through the X resource manager without a display: the application
// defaults (a file for the class, else the built-in fallback lines), the
// user's resource files, and the command line over them. Options that
// only mean something to an X server end the program with one line that
// says what to use instead.
//
// The option tables, their texts and the decisions are pure, and tested
// without a compositor; wayland_start strings them together.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <string>
#include <vector>

#include "base/host.h"

// Where the surfaces go: a window of its own, or a layer of every output.
enum WaylandSurfaceKind {
  WAYLAND_WINDOW,
  WAYLAND_LAYER_BACKGROUND,
  WAYLAND_LAYER_BOTTOM,
  WAYLAND_LAYER_TOP,
  WAYLAND_LAYER_OVERLAY,
};

// A window's size when neither "-geometry" nor the compositor gives one.
constexpr int WAYLAND_DEFAULT_WIDTH = 1280;
constexpr int WAYLAND_DEFAULT_HEIGHT = 720;

struct WaylandSettings {
  WaylandSurfaceKind kind;
  bool fullscreen;
  int width, height; // of a window before the compositor says otherwise
  std::vector<std::string> outputs; // names from -output; empty for all
  bool span;                        // one picture across the outputs
  bool lock;       // lock the session, a lock surface on every output
  bool daemonize;  // with lock: the command returns once it is locked
};

// --- pure ---

// The Wayland host's own options (ended by a null entry) and fallback
// lines (null-terminated; "." lines get the class in front).
extern const XrmOptionDescRec wayland_host_options[];
extern const char *const wayland_host_defaults[];

// The command line's table: the host's options, the mode's (ended by a
// null entry), then the X-only options. The usage text lists the first
// *listed. The X-only rows are there so that a beginning is read as on X
// (-mo could be -mono or -move, so it is ambiguous); a word that selects
// one is refused before the parse, and the parse would leave it over.
std::vector<XrmOptionDescRec> wayland_option_table(
    const XrmOptionDescRec *mode_options, int *listed);

// How the command line reads each word of argv (argv[0], the program,
// included as neither): the row it selects, by its whole name or a
// beginning no other row shares, with one dash or two; and whether it is
// instead the value of an option before it, which is never an option.
struct WaylandWord {
  const XrmOptionDescRec *option; // null: it selects none
  bool value;
};
std::vector<WaylandWord> wayland_read_words(int argc, const char *const *argv,
                                            const XrmOptionDescRec *options,
                                            int count);

// The line for the first word that selects an option meaningful on X
// only, saying what to use instead; empty when there is none.
std::string wayland_x_only_message(const char *progname, int argc,
                                   const char *const *argv,
                                   const XrmOptionDescRec *options, int count);

// argv with the option named `repeatable` (as -output, whose resource is a
// comma-separated list) kept at its first place only, where its value is
// all of its values in their order, joined by commas; the parse keeps the
// last of a repeated option alone. One without its value, at the end, is
// left as it is for the parse to leave over.
std::vector<std::string> wayland_merge_repeated(int argc,
                                                const char *const *argv,
                                                const XrmOptionDescRec *options,
                                                int count,
                                                const char *repeatable);

// "background", "bottom", "top", "overlay" (any case); false for others.
bool wayland_parse_layer(const char *text, WaylandSurfaceKind *kind);

// The window size of a "geometry" value: its width and height when it
// gives both and both are positive, else the default; the position, which
// a Wayland client cannot choose, is ignored.
void wayland_parse_geometry(const char *text, int *width, int *height);

// The names of an "output" value: comma-separated, blanks around each
// trimmed, empty ones dropped.
std::vector<std::string> wayland_parse_outputs(const char *text);

// The usage text, as the X host words it, for the Wayland options: it
// lists the first `listed` rows of the table, and names the rows argv1
// begins if more than one does.
std::string wayland_usage_text(const char *progclass, const char *argv1,
                               const XrmOptionDescRec *options, int listed,
                               int count);

// The line refusing a combination of settings that cannot go together
// (-lock with -layer or -fullscreen, -daemonize without -lock, -span
// without a layer or the lock); empty when they go.
std::string wayland_settings_conflict(const char *progname,
                                      const WaylandSettings &,
                                      bool layer_given);

// --- process ---

// Runs the whole start-up; exits with the usage text (status 0 for a help
// request, 1 otherwise) when anything is left over on the command line,
// and with one line and status 1 for an X-only option or a bad "-layer".
WaylandSettings wayland_start(HostDescriptor *, int argc, char **argv);
