// modeshim_setup: turns a mode's static descriptor into what the host
// needs before the toolkit parses the command line — the adapter's hooks,
// an option table with the mode's options rewritten and the generic ones
// its defaults mention, and the fallback resource lines.
//
// Everything built here lives for the process: the host copies the tables
// and never frees these.
#include "modeshim/modeshim.h"
#include "base/alloc.h"

#include "base/yarandom.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// The options every mode may take, offered only when the mode's defaults
// mention them.
constexpr const char *GENERIC_OPTIONS[] = {
    "-count", "-cycles", "-delay",  "-ncolors", "-size",
    "-font",  "-wireframe", "-use3d", "-useSHM",
};

// Options that are switches rather than "-name value".
struct GenericSwitch {
  const char *name; // as in GENERIC_OPTIONS
  const char *on;
  const char *off;
};
constexpr GenericSwitch GENERIC_SWITCHES[] = {
    {"-wireframe", "-wireframe", "-no-wireframe"},
    {"-use3d", "-3d", "-no-3d"},
    {"-useSHM", "-shm", "-no-shm"},
};

// Each colour line is composed in a buffer of this size.
constexpr size_t COLOR_LINE_SIZE = 50;
constexpr const char *COLOR_LINES[] = {".background: black",
                                       ".foreground: white"};

// Longest default a mode variable may have.
constexpr size_t VARIABLE_DEFAULT_MAX = 1000;

constexpr const char *DUPLICATE_MESSAGE =
    "%s: duplicate resource \"%.*s\": set in both DEFAULTS and vars[]\n";

char *copy_text(const char *text, size_t length) {
  char *copy = static_cast<char *>(host_calloc(length + 1, 1));
  memcpy(copy, text, length);
  return copy;
}

char *mutable_text(const char *text) { return const_cast<char *>(text); }

// "+name" is offered as "-no-name", since the host accepts only options
// that begin with a dash.
char *option_text(const char *text) {
  if (!text || !*text)
    abort(); // a mode option without a name: a broken static table
  if (text[0] == '-')
    return mutable_text(text);
  size_t length = strlen(text + 1);
  char *name = static_cast<char *>(host_calloc(length + 5, 1));
  memcpy(name, "-no-", 4);
  memcpy(name + 4, text + 1, length);
  return name;
}

// ".mode.name" becomes ".name", so that the resource is looked up directly
// under the program.
char *option_specifier(const char *specifier) {
  const char *dot = specifier ? strrchr(specifier, '.') : nullptr;
  if (!dot)
    abort();
  return mutable_text(dot);
}

void add_option(XrmOptionDescRec *table, int *used, const char *option,
                char *specifier, XrmOptionKind kind, const char *value) {
  XrmOptionDescRec &entry = table[(*used)++];
  entry.option = mutable_text(option);
  entry.specifier = specifier;
  entry.argKind = kind;
  entry.value = mutable_text(value);
}

void add_generic_option(XrmOptionDescRec *table, int *used,
                        const char *name) {
  char *specifier = copy_text(name, strlen(name));
  specifier[0] = '.';
  for (const GenericSwitch &s : GENERIC_SWITCHES) {
    if (strcmp(s.name, name) == 0) {
      add_option(table, used, s.on, specifier, XrmoptionNoArg, "True");
      add_option(table, used, s.off, specifier, XrmoptionNoArg, "False");
      return;
    }
  }
  add_option(table, used, name, specifier, XrmoptionSepArg, nullptr);
}

XrmOptionDescRec *build_options(const ModeOptions *options,
                                const char *defaults) {
  int count = options ? options->option_count : 0;
  if (count < 0)
    abort();
  auto *table = static_cast<XrmOptionDescRec *>(
      host_calloc(3 * static_cast<size_t>(count) + 100,
                     sizeof(XrmOptionDescRec)));
  int used = 0;
  for (int k = 0; k < count; k++) {
    const XrmOptionDescRec &mode = options->option_table[k];
    add_option(table, &used, option_text(mode.option),
               option_specifier(mode.specifier), mode.argKind, mode.value);
  }
  // A plain substring test, so a word merely containing the name counts.
  for (const char *name : GENERIC_OPTIONS)
    if (strstr(defaults, name + 1))
      add_generic_option(table, &used, name);
  return table;
}

// The part of a resource name that identifies it: after the last "." and
// then after the last "*".
struct ShortName {
  const char *text;
  size_t length;
};

ShortName short_resource_name(const char *text, size_t length) {
  for (char c : {'.', '*'}) {
    const void *last = memrchr(text, c, length);
    if (last) {
      const char *from = static_cast<const char *>(last) + 1;
      length -= static_cast<size_t>(from - text);
      text = from;
    }
  }
  return {text, length};
}

// Reports every earlier line that sets the variable's resource too.
void report_duplicates(const char *const *lines, int count,
                       const char *resource_name) {
  ShortName name = short_resource_name(resource_name, strlen(resource_name));
  for (int k = 0; k < count; k++) {
    const char *colon = strchr(lines[k], ':');
    size_t length = colon ? static_cast<size_t>(colon - lines[k])
                          : strlen(lines[k]);
    ShortName other = short_resource_name(lines[k], length);
    if (other.length == name.length &&
        strncasecmp(other.text, name.text, name.length) == 0)
      fprintf(stderr, DUPLICATE_MESSAGE, progname,
              static_cast<int>(other.length), other.text);
  }
}

int count_lines(const char *text) {
  int lines = 0;
  for (const char *p = text; *p;) {
    const char *end = strchr(p, '\n');
    lines++;
    if (!end)
      break;
    p = end + 1;
  }
  return lines;
}

const char **build_defaults(const char *progclass, const char *defaults,
                            const ModeOptions *options) {
  int variable_count = options ? options->variable_count : 0;
  if (variable_count < 0)
    abort();
  int total = 2 + count_lines(defaults) + variable_count;
  auto **lines = static_cast<const char **>(
      host_calloc(static_cast<size_t>(total) + 1, sizeof(char *)));
  int used = 0;

  // A longer class would not fit the line buffers; a broken static table.
  if (strlen(progclass) + strlen(COLOR_LINES[0]) >= COLOR_LINE_SIZE)
    abort();
  for (const char *suffix : COLOR_LINES) {
    char *line = static_cast<char *>(host_calloc(COLOR_LINE_SIZE, 1));
    snprintf(line, COLOR_LINE_SIZE, "%s%s", progclass, suffix);
    lines[used++] = line;
  }

  for (const char *p = defaults; *p;) {
    const char *end = strchr(p, '\n');
    size_t length = end ? static_cast<size_t>(end - p) : strlen(p);
    lines[used++] = copy_text(p, length);
    if (!end)
      break;
    p = end + 1;
  }

  for (int k = 0; k < variable_count; k++) {
    const ModeVariable &v = options->variables[k];
    size_t value_length = v.default_value ? strlen(v.default_value) : 0;
    if (value_length == 0 || value_length > VARIABLE_DEFAULT_MAX ||
        !v.resource_name)
      abort();
    size_t size = strlen(v.resource_name) + value_length + 4;
    char *line = static_cast<char *>(host_calloc(size, 1));
    snprintf(line, size, "*%s: %s", v.resource_name, v.default_value);
    lines[used++] = line;
    report_duplicates(lines, used - 1, v.resource_name);
  }
  lines[used] = nullptr;
  return lines;
}

const HostDescriptor *host_table;

// The host calls its hooks with untyped closures; these give them types.
void *init_hook(Display *dpy, Window w, void *mode) {
  ModeContext *mi = modeshim_init(dpy, w, static_cast<ModeDescriptor *>(mode));
  if (mi && host_table)
    mi->host_redraws = host_table->redraws_at_sizes;
  return mi;
}
unsigned long draw_hook(Display *dpy, Window w, void *closure) {
  return modeshim_draw(dpy, w, static_cast<ModeContext *>(closure));
}
void redraw_hook(Display *dpy, Window w, void *closure) {
  modeshim_redraw(dpy, w, static_cast<ModeContext *>(closure));
}
void reshape_hook(Display *dpy, Window w, void *closure, int width,
                  int height) {
  modeshim_reshape(dpy, w, static_cast<ModeContext *>(closure), width, height);
}
Bool event_hook(Display *dpy, Window w, void *closure, XEvent *event) {
  return modeshim_event(dpy, w, static_cast<ModeContext *>(closure), event);
}
void free_hook(Display *dpy, Window w, void *closure) {
  modeshim_free(dpy, w, static_cast<ModeContext *>(closure));
}

} // namespace

void modeshim_setup(HostDescriptor *host, ModeDescriptor *mode) {
  ya_rand_init(0);
  progclass = mode->progclass;
  host_table = host;

  host->init_fn = init_hook;
  host->draw_fn = draw_hook;
  host->redraw_fn = mode->redraw_hook ? redraw_hook : nullptr;
  host->reshape_fn = reshape_hook;
  host->event_fn = event_hook;
  host->free_fn = free_hook;

  const char *defaults = mode->defaults ? mode->defaults : "";
  XrmOptionDescRec *options = build_options(mode->options, defaults);
  const char **lines = build_defaults(progclass, defaults, mode->options);

  host->progclass = progclass;
  host->options = options;
  host->defaults = lines;
}
