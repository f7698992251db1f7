// Start-up of the program, up to the choice of the output window: safe
// standard descriptors, the mode's setup hook, the host's and the mode's
// options and fallback resources merged for the toolkit, the command line
// parsed, the error handler and atoms, the title line, the usage text, and
// the monochrome decision.
//
// Everything that turns tables and texts into other tables and texts is a
// pure function here, so that it is tested without a display; host_start
// strings them together with the toolkit calls.
#pragma once

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <cstddef>
#include <string>
#include <vector>

#include "base/host.h"
#include "base/usage.h"

constexpr int HOST_OPTION_COUNT = 10;
constexpr int HOST_DEFAULT_COUNT = 9;

// The host's own options and fallback resource lines, each list ended by a
// null entry. A line whose specifier begins with "." is completed with the
// class when merged.
extern XrmOptionDescRec host_options[HOST_OPTION_COUNT + 1];
extern const char *const host_defaults[HOST_DEFAULT_COUNT + 1];

// Most of the title resource that the title line shows.
constexpr int HOST_TITLE_LIMIT = 50;

// --- pure ---

// Host options, then mode options (either may be null), then one all-null
// entry, on the heap (free()). *count gets the number of real entries.
XrmOptionDescRec *host_merge_options(const XrmOptionDescRec *host,
                                     const XrmOptionDescRec *mode,
                                     int *count);

// Copies of the host's lines, then the mode's (either may be null), then a
// null entry; lines beginning with "." get progclass in front. Free with
// host_free_defaults.
char **host_merge_defaults(const char *const *host, const char *const *mode,
                           const char *progclass);
void host_free_defaults(char **defaults);

// Turns every "--word" after argv[0] into "-word", in place.
void host_rewrite_double_dashes(int argc, char **argv);

// The version (between the first and second blank) and the date (after the
// first "(" up to the next ")") of a version text; empty where missing.
struct HostVersion {
  std::string version;
  std::string date;
};
HostVersion host_split_version(const char *version_text);

// "[title: ]class: from the Nocturne VERSION distribution (DATE)", the
// title cut to HOST_TITLE_LIMIT characters and left out when null or empty;
// always terminated within size.
void host_format_title_line(char *buf, size_t size, const char *title,
                            const char *progclass, const char *version,
                            const char *date);

// The whole usage text for the first left-over argument: title line, web
// address, the complaint unless it is a help request, and the listing. An
// argument that abbreviates several options (the toolkit's among them)
// gets a second line naming them after the complaint.
std::string host_usage_text(const char *title_line, const char *url,
                            const char *argv1,
                            const XrmOptionDescRec *options, int count);

// The toolkit's own command-line options, as it parses them before the
// program's (which win where a name is in both). Ended by a null entry.
constexpr int HOST_TOOLKIT_OPTION_COUNT = 24;
extern const XrmOptionDescRec host_toolkit_options[HOST_TOOLKIT_OPTION_COUNT + 1];

// The options of the table and of the toolkit that arg is a proper prefix
// of, sorted and without repeats: the toolkit takes a unique prefix for
// the option, so more than one means arg was ambiguous. A lone sign
// abbreviates nothing.
std::vector<std::string> host_option_candidates(const char *arg,
                                                const XrmOptionDescRec *options,
                                                int count);

// What a copy of the command line says when parsed the way the toolkit
// will (the table merged with the toolkit's options) but without a
// display, for what must work without one: whether the first argument left
// over is a help request, and the "title" and "display" resources it sets
// (empty when not set), looked up under name and class.
struct HostPreparse {
  bool help;
  std::string title;
  std::string display;
};
HostPreparse host_preparse(int argc, char *const *argv,
                           const XrmOptionDescRec *options, int count,
                           const char *name, const char *res_class);

// The monochrome decision: screens with fewer than three colormap entries
// are monochrome whatever the "mono" resource says.
int host_mono(int map_entries, bool mono_resource);

// Sets progname to a copy of name cut to PROGNAME_LIMIT characters.
void host_set_progname(const char *name);

// --- process and X side ---

// Makes sure descriptors 0, 1 and 2 are open (on /dev/null when they were
// closed), so that the display connection never becomes stdin or stderr.
void host_make_std_fds_safe();

struct HostStart {
  XtAppContext app;
  Widget toplevel;
  Bool dont_clear_root;
};

// Runs the whole start-up for the descriptor. Exits with the usage text
// when the toolkit leaves anything on the command line: a help request
// prints it on standard output with status 0, even when no display can be
// opened; anything else prints it on standard error with status 1.
HostStart host_start(HostDescriptor *, int argc, char **argv);
