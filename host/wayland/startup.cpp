// Start-up of the Wayland host. The database is put together the way the
// X Toolkit does it for the X host, lowest first: the class's application
// defaults file, or the fallback lines when there is none; the user's
// resource file; the XENVIRONMENT file; the command line.
#include "host/wayland/startup.h"

#include "base/alloc.h"
#include "base/host_wayland.h"
#include "base/message_text.h"
#include "base/resources.h"
#include "base/usage.h"
#include "version.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

namespace {

// Xlib declares these fields as plain char *, so the casts let string literals fill constant
// tables. Nothing may write through a row's pointers.
constexpr XrmOptionDescRec option(const char *name, const char *specifier,
                                  XrmOptionKind kind, const char *value) {
  return {const_cast<char *>(name), const_cast<char *>(specifier), kind,
          const_cast<char *>(value)};
}

// The X-only options and what to use instead.
struct XOnlyOption {
  const char *option;
  // Printed after a colon with a newline added, so the text has neither a full stop nor a line end
  // of its own.
  const char *instead;
};
// An entry here does two jobs: wayland_option_table makes a row of it, and wayland_x_only_message
// finds its advice by the same name.
constexpr XOnlyOption X_ONLY_OPTIONS[] = {
    {"-root", "use -layer background to draw behind the desktop"},
    {"-window-id", "use -layer overlay or -layer background"},
    {"-visual", "EGL chooses the surface's configuration; leave it out"},
    {"-install", "there are no colormaps; leave it out"},
    {"-mono", "surfaces are always in colour; leave it out"},
    {"-pair", "run a second engine-wayland for a second window"},
    {"-display", "set WAYLAND_DISPLAY to choose the compositor"},
};

// Tried in this order; the first directory with a readable file for the class ends the search, so
// the two are not merged.
constexpr const char *APP_DEFAULTS_DIRS[] = {"/etc/X11/app-defaults",
                                             "/usr/share/X11/app-defaults"};

// progname points into this buffer once wayland_start has run, so it has to be static. A longer
// program name is cut to PROGNAME_LIMIT characters.
char progname_buffer[PROGNAME_LIMIT + 1];

// Asks for read permission, not mere existence: an application defaults file that cannot be read
// counts as absent, and the fallback lines are used.
bool file_exists(const std::string &path) {
  return access(path.c_str(), R_OK) == 0;
}

// The row a word selects as the command line reads it: the row of its
// whole name, else the one row it begins (a beginning several share
// selects none, and is left over as ambiguous).
const XrmOptionDescRec *selected_option(const char *word,
                                        const XrmOptionDescRec *options,
                                        int count) {
  if (word[0] == '-' && word[1] == '-')
    word++;
  // Whole names go first, so that an option whose name also begins a longer one can still be
  // selected.
  for (int k = 0; k < count; k++)
    if (strcmp(options[k].option, word) == 0)
      return &options[k];
  std::vector<std::string> found =
      host_option_prefix_matches(word, options, count);
  // The search above gives names, not rows, so the single name found is looked up again. With the
  // host's rows alone, "-la" finds -layer, while "-l" begins both -layer and -lock and falls
  // through to null.
  for (int k = 0; found.size() == 1 && k < count; k++)
    if (found[0] == options[k].option)
      return &options[k];
  return nullptr;
}

// How many of the words after an option the parse takes with it.
int value_words(const XrmOptionDescRec &o) {
  // These counts have to agree with what XrmParseCommand consumes; otherwise a value would be read
  // as an option here, or an option as a value.
  switch (o.argKind) {
  case XrmoptionSepArg:
  case XrmoptionResArg:
  case XrmoptionSkipArg:
    return 1;
  case XrmoptionSkipNArgs:
    // For this kind the pointer field holds a number, not an address. The X-only rows leave it
    // null, which reads as 0, so the word after one is read as a word of its own.
    return static_cast<int>(reinterpret_cast<intptr_t>(o.value));
  case XrmoptionSkipLine:
    // More than any command line holds, so every later word counts as a value.
    return INT_MAX;
  default:
    return 0;
  }
}

} // namespace

// The parse puts the program's name before each specifier. -fps and -no-fps, like -span and
// -no-span, set one resource to opposite values, so the later on the command line wins. -xrm has
// no specifier because its value is a whole resource line.
const XrmOptionDescRec wayland_host_options[] = {
    option("-fps", ".doFPS", XrmoptionNoArg, "True"),
    option("-no-fps", ".doFPS", XrmoptionNoArg, "False"),
    option("-fullscreen", ".fullscreen", XrmoptionNoArg, "True"),
    option("-layer", ".layer", XrmoptionSepArg, nullptr),
    option("-geometry", ".geometry", XrmoptionSepArg, nullptr),
    option("-output", ".output", XrmoptionSepArg, nullptr),
    option("-span", ".span", XrmoptionNoArg, "True"),
    option("-no-span", ".span", XrmoptionNoArg, "False"),
    option("-lock", ".lock", XrmoptionNoArg, "True"),
    option("-daemonize", ".daemonize", XrmoptionNoArg, "True"),
    option("-xrm", nullptr, XrmoptionResArg, nullptr),
    option(nullptr, nullptr, XrmoptionNoArg, nullptr),
};

// Used only when no application defaults file was found; such a file replaces these lines
// altogether instead of adding to them.
const char *const wayland_host_defaults[] = {
    "*geometry:\t\t1280x720",
    "*fullscreen:\t\tfalse",
    "*layer:\t\t\t",
    "*output:\t\t*",
    "*span:\t\t\tfalse",
    "*lock:\t\t\tfalse",
    "*daemonize:\t\tfalse",
    "*doFPS:\t\t\tfalse",
    "*multiSample:\t\tfalse",
    nullptr,
};

std::vector<XrmOptionDescRec> wayland_option_table(
    const XrmOptionDescRec *mode_options, int *listed) {
  std::vector<XrmOptionDescRec> table;
  for (int k = 0; wayland_host_options[k].option; k++)
    table.push_back(wayland_host_options[k]);
  // The mode may have no options at all, in which case the pointer is null.
  for (int k = 0; mode_options && mode_options[k].option; k++)
    table.push_back(mode_options[k]);
  *listed = static_cast<int>(table.size());
  // Skipping no words, the parse would leave the word itself over.
  for (const XOnlyOption &x : X_ONLY_OPTIONS)
    table.push_back(option(x.option, nullptr, XrmoptionSkipNArgs, nullptr));
  // Unlike the two tables it is built from, the result has no null entry at its end, so its size
  // must be passed along with it.
  return table;
}

std::vector<WaylandWord> wayland_read_words(int argc, const char *const *argv,
                                            const XrmOptionDescRec *options,
                                            int count) {
  // One entry for each word at the same index as in argv, so callers can walk both together. Entry
  // 0 keeps these initial values because the loop starts at 1.
  std::vector<WaylandWord> words(static_cast<size_t>(std::max(argc, 0)),
                                 WaylandWord{nullptr, false});
  int values = 0;
  for (int k = 1; k < argc; k++) {
    // Tested before any lookup, so a value that looks like an option stays a value. In "-layer top
    // -fps", -layer sets values to 1, "top" uses it up, and -fps is looked up again; in "-output
    // -lock", -lock is the output's name.
    if (values > 0) {
      words[k].value = true;
      values--;
      continue;
    }
    words[k].option = selected_option(argv[k], options, count);
    if (words[k].option)
      values = value_words(*words[k].option);
  }
  return words;
}

std::string wayland_x_only_message(const char *name, int argc,
                                   const char *const *argv,
                                   const XrmOptionDescRec *options, int count) {
  for (const WaylandWord &w : wayland_read_words(argc, argv, options, count)) {
    // A value is passed over even if it spells an X option, as in "-output -root".
    if (w.value || !w.option)
      continue;
    // Compares the selected row's full name, not the word typed, so an abbreviation is refused too
    // and the message shows the whole option.
    for (const XOnlyOption &x : X_ONLY_OPTIONS)
      if (strcmp(w.option->option, x.option) == 0)
        return std::string(name) + ": " + x.option +
               " is an X option, meaningless on Wayland: " + x.instead + "\n";
  }
  return "";
}

// For example, "engine -output A -fps -output B" becomes "engine -output A,B -fps". An abbreviated
// or two-dash spelling counts as well, and the first spelling is the one kept.
std::vector<std::string> wayland_merge_repeated(int argc,
                                                const char *const *argv,
                                                const XrmOptionDescRec *options,
                                                int count,
                                                const char *repeatable) {
  std::vector<WaylandWord> words = wayland_read_words(argc, argv, options, count);
  std::vector<std::string> out;
  // An index, not a pointer, since out may reallocate as it grows. 0 is free to mean none because
  // argv[0] takes that place.
  size_t merged = 0; // where the first one's value went; 0: none yet
  for (int k = 0; k < argc; k++) {
    // The next word must have been read as a value; this also keeps argv[k + 1] within the array.
    bool repeat = k > 0 && !words[k].value && words[k].option &&
                  strcmp(words[k].option->option, repeatable) == 0 &&
                  k + 1 < argc && words[k + 1].value;
    if (!repeat) {
      out.emplace_back(argv[k]);
    } else if (!merged) {
      out.emplace_back(argv[k]);
      out.emplace_back(argv[k + 1]);
      merged = out.size() - 1;
    } else {
      out[merged] += ",";
      out[merged] += argv[k + 1];
    }
    // Steps over the value, which was copied or joined with its option; without this it would be
    // added a second time as a word of its own.
    k += repeat;
  }
  return out;
}

// On false *kind is left untouched, and a null text gives false.
bool wayland_parse_layer(const char *text, WaylandSurfaceKind *kind) {
  struct Name {
    const char *name;
    WaylandSurfaceKind kind;
  };
  constexpr Name NAMES[] = {{"background", WAYLAND_LAYER_BACKGROUND},
                            {"bottom", WAYLAND_LAYER_BOTTOM},
                            {"top", WAYLAND_LAYER_TOP},
                            {"overlay", WAYLAND_LAYER_OVERLAY}};
  for (const Name &n : NAMES)
    if (text && strcasecmp(text, n.name) == 0) {
      *kind = n.kind;
      return true;
    }
  return false;
}

void wayland_parse_geometry(const char *text, int *width, int *height) {
  *width = WAYLAND_DEFAULT_WIDTH;
  *height = WAYLAND_DEFAULT_HEIGHT;
  if (!text)
    return;
  int x = 0, y = 0;
  unsigned w = 0, h = 0;
  int mask = XParseGeometry(text, &x, &y, &w, &h);
  // Both sides are taken or neither: "800" has no height and "70000x600" is too wide, so each
  // gives 1280x720, while "800x600+10+10" gives 800x600.
  if ((mask & WidthValue) && (mask & HeightValue) && w > 0 && h > 0 &&
      w <= 65535 && h <= 65535) {
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
  }
}

std::vector<std::string> wayland_parse_outputs(const char *text) {
  std::vector<std::string> names;
  if (!text)
    return names;
  std::string all = text;
  size_t start = 0;
  // Reaching all.size() is allowed: it is the empty piece after a trailing comma, or an empty
  // text. The last piece sets start to size + 1, which ends the loop.
  while (start <= all.size()) {
    size_t end = all.find(',', start);
    if (end == std::string::npos)
      end = all.size();
    std::string name = all.substr(start, end - start);
    size_t first = name.find_first_not_of(" \t");
    size_t last = name.find_last_not_of(" \t");
    // A piece that is empty or all blanks has no first character to keep and is dropped: "A, B,,"
    // gives "A" and "B".
    if (first != std::string::npos)
      names.push_back(name.substr(first, last - first + 1));
    start = end + 1;
  }
  return names;
}

std::string wayland_usage_text(const char *progclass, const char *argv1,
                               const XrmOptionDescRec *options, int listed,
                               int count) {
  std::string out = progclass;
  out += ": from the Nocturne " NOCTURNE_VERSION " distribution (" NOCTURNE_DATE
         ")\n\n\t" NOCTURNE_URL "\n\n";
  // Abbreviations are searched in all count rows, X-only ones included, but only the first listed
  // rows are printed.
  return out + host_usage_body(
                   argv1, host_option_prefix_matches(argv1, options, count),
                   options, listed);
}

// Only the first conflict in this order is reported. The settings may come from resource files as
// well as the command line, so a layer set in a file also conflicts with -lock.
std::string wayland_settings_conflict(const char *name,
                                      const WaylandSettings &s,
                                      bool layer_given) {
  std::string p = std::string(name) + ": ";
  if (s.lock && layer_given)
    return p + "-lock puts the engine on the lock's own surfaces; leave "
               "-layer out\n";
  if (s.lock && s.fullscreen)
    return p + "-lock covers every output already; leave -fullscreen out\n";
  if (s.daemonize && !s.lock)
    return p + "-daemonize waits for the lock; give -lock too\n";
  // The lock is tested here because a locked session still has the window kind: a layer together
  // with the lock was refused above.
  if (s.span && s.kind == WAYLAND_WINDOW && !s.lock)
    return p + "-span draws across the outputs' layers; give -layer too\n";
  return "";
}

WaylandSettings wayland_start(HostDescriptor *desc, int argc, char **argv) {
  // The compositor connection must never become stdin or stderr.
  for (int k = 0; k < 3; k++) {
    // open gives the lowest free descriptor, so one that is 0, 1 or 2 fills a gap and is kept.
    // With only 1 closed, the first round takes 1 and the other two open and close a higher one.
    int fd = open("/dev/null", O_RDWR);
    if (fd > 2)
      close(fd);
  }
  const char *base = strrchr(argv[0], '/');
  snprintf(progname_buffer, sizeof progname_buffer, "%s",
           base ? base + 1 : argv[0]);
  progname = progname_buffer;
  progclass = desc->progclass;
  if (desc->setup_fn)
    desc->setup_fn(desc, desc->setup_arg);
  // Read again because the hook is handed desc and may have changed the class. The mode's options
  // and defaults are likewise taken from desc only after the hook has run.
  progclass = desc->progclass;

  // The options: the host's, the mode's, the X-only ones.
  int listed = 0;
  std::vector<XrmOptionDescRec> options =
      wayland_option_table(desc->options, &listed);
  int count = static_cast<int>(options.size());
  std::string x_only =
      wayland_x_only_message(progname, argc, argv, options.data(), count);
  if (!x_only.empty()) {
    fputs(x_only.c_str(), stderr);
    exit(1);
  }
  // Two dashes read as one, in options but never in their values.
  std::vector<WaylandWord> words =
      wayland_read_words(argc, argv, options.data(), count);
  for (int k = 1; k < argc; k++)
    if (!words[k].value && argv[k][0] == '-' && argv[k][1] == '-')
      argv[k]++;
  // The parse reads these in place of argv, and copies what it keeps.
  std::vector<std::string> merged = wayland_merge_repeated(
      argc, argv, options.data(), count, "-output");
  // These pointers lead into the strings of merged, which must stay unchanged until the parse is
  // done and its leftover words have been printed.
  std::vector<char *> merged_argv;
  for (std::string &word : merged)
    merged_argv.push_back(word.data());
  // Ends the list as argv is ended; argc below is taken from merged and so does not count it.
  merged_argv.push_back(nullptr);
  argc = static_cast<int>(merged.size());
  argv = merged_argv.data();

  XrmInitialize();
  XrmDatabase db = nullptr;
  bool have_app_defaults = false;
  for (const char *dir : APP_DEFAULTS_DIRS) {
    std::string path = std::string(dir) + "/" + progclass;
    if (file_exists(path)) {
      // True lets the entries being merged replace equal ones already in db, which is why the
      // sources are read from lowest to highest.
      XrmCombineFileDatabase(path.c_str(), &db, True);
      have_app_defaults = true;
      break;
    }
  }
  if (!have_app_defaults) {
    // The mode's lines follow the host's, so a mode can replace a host default for the same
    // resource.
    std::vector<const char *> lines;
    for (int k = 0; wayland_host_defaults[k]; k++)
      lines.push_back(wayland_host_defaults[k]);
    for (int k = 0; desc->defaults && desc->defaults[k]; k++)
      lines.push_back(desc->defaults[k]);
    for (const char *line : lines) {
      // With a class named Engine, ".speed: 1" would be stored as "Engine.speed: 1".
      std::string full = line[0] == '.' ? std::string(progclass) + line : line;
      XrmPutLineResource(&db, full.c_str());
    }
  }
  if (const char *home = getenv("HOME")) {
    std::string xresources = std::string(home) + "/.Xresources";
    std::string xdefaults = std::string(home) + "/.Xdefaults";
    // Only one of the two files is read, .Xresources before .Xdefaults. If neither can be read, db
    // stays as it was.
    XrmCombineFileDatabase(
        (file_exists(xresources) ? xresources : xdefaults).c_str(), &db, True);
  }
  if (const char *env = getenv("XENVIRONMENT"))
    XrmCombineFileDatabase(env, &db, True);

  XrmDatabase command_line = nullptr;
  // Removes the words it understands from argv and lowers argc, so anything beyond argv[0]
  // afterwards was not understood.
  XrmParseCommand(&command_line, options.data(), count, progname, &argc, argv);
  // Merged last, so the command line wins over every file. The call destroys command_line, which
  // must not be used after it.
  XrmCombineDatabase(command_line, &db, True);
  host_wayland_database = db;

  // A help request is answered on standard output, anything else left
  // over is complained of on standard error, as the X host does.
  if (argc > 1) {
    bool help = host_help_request(argv[1]);
    fputs(wayland_usage_text(progclass, argv[1], options.data(), listed, count)
              .c_str(),
          help ? stdout : stderr);
    exit(help ? 0 : 1);
  }

  WaylandSettings s = {};
  s.kind = WAYLAND_WINDOW;
  char *layer = get_string_resource(nullptr, "layer", "Layer");
  // An empty value counts as no layer and leaves the kind at WAYLAND_WINDOW.
  if (layer && *layer && !wayland_parse_layer(layer, &s.kind)) {
    fprintf(stderr,
            "%s: -layer takes background, bottom, top or overlay, not %s\n",
            progname, host_message_text(layer).c_str());
    exit(1);
  }
  s.fullscreen = get_boolean_resource(nullptr, "fullscreen", "Fullscreen");
  char *geometry = get_string_resource(nullptr, "geometry", "Geometry");
  wayland_parse_geometry(geometry, &s.width, &s.height);
  free(geometry);
  char *outputs = get_string_resource(nullptr, "output", "Output");
  s.outputs = wayland_parse_outputs(outputs);
  free(outputs);
  // Has to be worked out before layer is freed on the next line.
  bool layer_given = layer && *layer;
  free(layer);
  s.span = get_boolean_resource(nullptr, "span", "Span");
  s.lock = get_boolean_resource(nullptr, "lock", "Lock");
  s.daemonize = get_boolean_resource(nullptr, "daemonize", "Daemonize");
  // Checked once every setting has been read, since each rule weighs several of them together.
  std::string conflict =
      wayland_settings_conflict(progname, s, layer_given);
  if (!conflict.empty()) {
    fputs(conflict.c_str(), stderr);
    exit(1);
  }
  return s;
}
