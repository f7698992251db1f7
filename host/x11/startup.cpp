// Start-up: from the first instruction to the choice of the output window.
// The order matters: the standard descriptors are made safe before anything
// opens a file or a connection, the mode fills its descriptor before its
// options are merged, and double dashes are rewritten before the toolkit
// parses the command line.
#include "host/x11/startup.h"
#include "base/alloc.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "base/resources.h"
#include "base/xerror.h"
#include "version.h"

// host_start interns these once a display is open. The window set-up writes the first three into
// each shell's properties, so it must run after host_start.
Atom XA_WM_PROTOCOLS, XA_WM_DELETE_WINDOW, XA_NET_WM_PID, XA_NET_WM_PING;

// Filled once per run, by host_start or, when no display opens, by no_display. It heads the usage
// text and titles the shells made later.
char title_line[TITLE_LINE_SIZE];

namespace {

// The toolkit's option records hold non-const texts but never write them.
constexpr XrmOptionDescRec option(const char *name, const char *specifier,
                                  XrmOptionKind kind, const char *value) {
  return {const_cast<char *>(name), const_cast<char *>(specifier), kind,
          const_cast<char *>(value)};
}

// Joins two texts in a new heap block that the caller frees. The second copy takes lb + 1 bytes so
// that the terminator comes along.
char *concat(const char *a, const char *b) {
  size_t la = strlen(a), lb = strlen(b);
  char *s = static_cast<char *>(malloc(la + lb + 1));
  if (!s)
    host_out_of_memory();
  memcpy(s, a, la);
  memcpy(s + la, b, lb + 1);
  return s;
}

// A null table counts as empty, which lets a mode leave its options out. The count stops at the
// first entry with a null option name.
int count_options(const XrmOptionDescRec *table) {
  int n = 0;
  while (table && table[n].option)
    n++;
  return n;
}

int count_lines(const char *const *lines) {
  int n = 0;
  while (lines && lines[n])
    n++;
  return n;
}

// Holds the name that progname points to once the toolkit has reported it.
char progname_buffer[PROGNAME_LIMIT + 1];

// No display opened. A help request is answered all the same (with the
// title the command line gives, there being no server resources to read);
// anything else ends as the toolkit's own start would.
[[noreturn]] void no_display(int argc, char **argv,
                             const XrmOptionDescRec *options, int count) {
  // The last path component serves as the resource name: "/usr/bin/foo" gives "foo". A path ending
  // in a slash leaves nothing, and the class stands in below.
  const char *base = strrchr(argv[0], '/');
  base = base ? base + 1 : argv[0];
  HostPreparse p =
      host_preparse(argc, argv, options, count, *base ? base : progclass,
                    progclass);
  if (p.help) {
    HostVersion v = host_split_version(NOCTURNE_VERSION_TEXT);
    host_format_title_line(title_line, sizeof title_line, p.title.c_str(),
                           progclass, v.version.c_str(), v.date.c_str());
    // The literal "-help" stands in for whatever spelling the user typed, so the text is built as
    // for a help request.
    fputs(host_usage_text(title_line, NOCTURNE_URL, "-help", options, count)
              .c_str(),
          stdout);
    exit(0);
  }
  // Without a -display value, XDisplayName(nullptr) yields what the DISPLAY variable says, so the
  // message names the display that was tried.
  String param = const_cast<char *>(
      XDisplayName(p.display.empty() ? nullptr : p.display.c_str()));
  Cardinal params = 1;
  XtErrorMsg("invalidDisplay", "xtInitialize", "XtToolkitError",
             "Can't open display: %s", &param, &params);
  // XtErrorMsg is not declared as never returning; this keeps the [[noreturn]] promise if an error
  // handler comes back.
  exit(1);
}

} // namespace

// Opposite options such as -root and -window set one resource to different values. XrmoptionNoArg
// entries take the value given here, XrmoptionSepArg entries the next argument. A new option needs
// HOST_OPTION_COUNT raised with it, or the closing null entry no longer fits.
XrmOptionDescRec host_options[HOST_OPTION_COUNT + 1] = {
    option("-root", ".root", XrmoptionNoArg, "True"),
    option("-window", ".root", XrmoptionNoArg, "False"),
    option("-mono", ".mono", XrmoptionNoArg, "True"),
    option("-install", ".installColormap", XrmoptionNoArg, "True"),
    option("-noinstall", ".installColormap", XrmoptionNoArg, "False"),
    option("-visual", ".visualID", XrmoptionSepArg, nullptr),
    option("-window-id", ".windowID", XrmoptionSepArg, nullptr),
    option("-fps", ".doFPS", XrmoptionNoArg, "True"),
    option("-no-fps", ".doFPS", XrmoptionNoArg, "False"),
    option("-pair", ".pair", XrmoptionNoArg, "True"),
    option(nullptr, nullptr, XrmoptionNoArg, nullptr),
};

// A line starting with "*" matches at any depth of the widget tree; one starting with "." is of no
// use until host_merge_defaults puts the class in front.
const char *const host_defaults[HOST_DEFAULT_COUNT + 1] = {
    ".root:\t\t\tfalse",
    "*geometry:\t\t1280x720",
    "*mono:\t\t\tfalse",
    "*installColormap:\tfalse",
    "*doFPS:\t\t\tfalse",
    "*multiSample:\t\tfalse",
    "*visualID:\t\tdefault",
    "*windowID:\t\t",
    "*desktopGrabber:\tnocturne-getimage %s",
    nullptr,
};

XrmOptionDescRec *host_merge_options(const XrmOptionDescRec *host,
                                     const XrmOptionDescRec *mode,
                                     int *count) {
  int nh = count_options(host);
  int nm = count_options(mode);
  // One slot more than the entries is allocated and left zeroed as the end mark: 10 host and 3
  // mode options take 14 slots, and *count becomes 13. The entries are copied shallowly, so their
  // texts still belong to the source tables and releasing the array alone is enough.
  auto *merged = static_cast<XrmOptionDescRec *>(
      host_calloc(static_cast<size_t>(nh + nm + 1), sizeof(XrmOptionDescRec)));
  for (int k = 0; k < nh; k++)
    merged[k] = host[k];
  for (int k = 0; k < nm; k++)
    merged[nh + k] = mode[k];
  *count = nh + nm;
  return merged;
}

char **host_merge_defaults(const char *const *host, const char *const *mode,
                           const char *progclass) {
  int nh = count_lines(host);
  int nm = count_lines(mode);
  auto **merged = static_cast<char **>(
      host_calloc(static_cast<size_t>(nh + nm + 1), sizeof(char *)));
  // One index runs through both lists: with 9 host lines, k = 9 reads mode[0].
  for (int k = 0; k < nh + nm; k++) {
    const char *line = k < nh ? host[k] : mode[k - nh];
    // With class "Foo", ".root: false" becomes "Foo.root: false". Lines that need no prefix are
    // copied too, so that host_free_defaults can free every entry alike.
    merged[k] = concat(line[0] == '.' ? progclass : "", line);
  }
  return merged;
}

void host_free_defaults(char **defaults) {
  for (int k = 0; defaults && defaults[k]; k++)
    free(defaults[k]);
  free(defaults);
}

// Only the pointer moves on by one character, so the text itself is untouched and nothing is
// allocated: "--root" is then read as "-root". A moved pointer no longer marks the start of its
// string.
void host_rewrite_double_dashes(int argc, char **argv) {
  for (int k = 1; k < argc; k++)
    if (argv[k][0] == '-' && argv[k][1] == '-')
      argv[k]++;
}

// "Name 1.2 (today)" gives version "1.2" and date "today". Without a second blank, or without the
// closing parenthesis, the rest of the text is taken.
HostVersion host_split_version(const char *version_text) {
  HostVersion v;
  if (const char *first = strchr(version_text, ' ')) {
    const char *second = strchr(first + 1, ' ');
    v.version = second ? std::string(first + 1, second) : std::string(first + 1);
  }
  if (const char *open = strchr(version_text, '(')) {
    const char *close = strchr(open + 1, ')');
    v.date = close ? std::string(open + 1, close) : std::string(open + 1);
  }
  return v;
}

void host_format_title_line(char *buf, size_t size, const char *title,
                            const char *progclass, const char *version,
                            const char *date) {
  // Null and empty titles are treated alike, so the ": " separator appears only after a real
  // title. The precision in "%.*s" does the cutting to HOST_TITLE_LIMIT.
  bool titled = title && *title;
  snprintf(buf, size, "%.*s%s%s: from the Nocturne %s distribution (%s)",
           HOST_TITLE_LIMIT, titled ? title : "", titled ? ": " : "",
           progclass, version, date);
}

std::string host_usage_text(const char *title, const char *url,
                            const char *argv1,
                            const XrmOptionDescRec *options, int count) {
  std::string out = title;
  out += "\n\n\t";
  out += url;
  out += "\n\n";
  return out + host_usage_body(argv1,
                               host_option_candidates(argv1, options, count),
                               options, count);
}

// As the X Toolkit documents them; of the values, the preparse reads only
// the title and the display.
constexpr XrmOptionDescRec host_toolkit_options[HOST_TOOLKIT_OPTION_COUNT + 1] = {
    option("+rv", ".reverseVideo", XrmoptionNoArg, "off"),
    option("+synchronous", ".synchronous", XrmoptionNoArg, "off"),
    option("-background", "*background", XrmoptionSepArg, nullptr),
    option("-bd", "*borderColor", XrmoptionSepArg, nullptr),
    option("-bg", "*background", XrmoptionSepArg, nullptr),
    option("-bordercolor", "*borderColor", XrmoptionSepArg, nullptr),
    option("-borderwidth", ".borderWidth", XrmoptionSepArg, nullptr),
    option("-bw", ".borderWidth", XrmoptionSepArg, nullptr),
    option("-display", ".display", XrmoptionSepArg, nullptr),
    option("-fg", "*foreground", XrmoptionSepArg, nullptr),
    option("-fn", "*font", XrmoptionSepArg, nullptr),
    option("-font", "*font", XrmoptionSepArg, nullptr),
    option("-foreground", "*foreground", XrmoptionSepArg, nullptr),
    option("-geometry", ".geometry", XrmoptionSepArg, nullptr),
    option("-iconic", ".iconic", XrmoptionNoArg, "true"),
    option("-name", ".name", XrmoptionSepArg, nullptr),
    option("-reverse", ".reverseVideo", XrmoptionNoArg, "on"),
    option("-rv", ".reverseVideo", XrmoptionNoArg, "on"),
    option("-selectionTimeout", ".selectionTimeout", XrmoptionSepArg, nullptr),
    option("-synchronous", ".synchronous", XrmoptionNoArg, "on"),
    option("-title", ".title", XrmoptionSepArg, nullptr),
    option("-xnllanguage", ".xnlLanguage", XrmoptionSepArg, nullptr),
    option("-xrm", nullptr, XrmoptionResArg, nullptr),
    option("-xtsessionID", ".sessionID", XrmoptionSepArg, nullptr),
    option(nullptr, nullptr, XrmoptionNoArg, nullptr),
};
// Too many entries would not compile anyway; too few would leave a null entry inside the counted
// range, which the first condition catches.
static_assert(host_toolkit_options[HOST_TOOLKIT_OPTION_COUNT - 1].option &&
                  !host_toolkit_options[HOST_TOOLKIT_OPTION_COUNT].option,
              "HOST_TOOLKIT_OPTION_COUNT counts the table");

std::vector<std::string> host_option_candidates(const char *arg,
                                                const XrmOptionDescRec *options,
                                                int count) {
  // For "-fo" the toolkit's table alone yields "-font" and "-foreground", so the argument is
  // ambiguous even if the program's own table has no match.
  std::vector<std::string> found =
      host_option_prefix_matches(arg, options, count);
  for (std::string &name : host_option_prefix_matches(
           arg, host_toolkit_options, HOST_TOOLKIT_OPTION_COUNT))
    found.push_back(std::move(name));
  // std::unique drops only neighbouring repeats, so the sort has to come first. A name found in
  // both tables is then listed once.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

namespace {

// Asks for one resource directly under the program: name "foo" and class "Foo" turn "title" into
// "foo.title" and "Foo.Title". The value points into the database, so it is returned as a copy
// that outlives it. A missing resource and an empty one look the same to the caller.
std::string lookup(XrmDatabase db, const char *name, const char *res_class,
                   const char *resource, const char *resource_class) {
  std::string rname = std::string(name) + "." + resource;
  std::string rclass = std::string(res_class) + "." + resource_class;
  char *type = nullptr;
  XrmValue value = {};
  if (db && XrmGetResource(db, rname.c_str(), rclass.c_str(), &type, &value) &&
      value.addr)
    return value.addr;
  return "";
}

} // namespace

HostPreparse host_preparse(int argc, char *const *argv,
                           const XrmOptionDescRec *options, int count,
                           const char *name, const char *res_class) {
  // The program's options first: the toolkit lets them win over its own.
  std::vector<XrmOptionDescRec> table(options, options + count);
  table.insert(table.end(), host_toolkit_options,
               host_toolkit_options + HOST_TOOLKIT_OPTION_COUNT);
  // XrmParseCommand removes the options it recognises from the array it is given. Working on a
  // copy of the pointers leaves the caller's argv and argc as they were.
  std::vector<char *> args(argv, argv + argc);
  args.push_back(nullptr);
  int left = argc;
  XrmDatabase db = nullptr;
  XrmParseCommand(&db, table.data(), static_cast<int>(table.size()), name,
                  &left, args.data());
  HostPreparse p;
  // args[0] is the program name, so anything beyond it was not recognised. From "foo -root -help",
  // "-root" is consumed, left becomes 2 and args[1] is "-help".
  p.help = left > 1 && host_help_request(args[1]);
  p.title = lookup(db, name, res_class, "title", "Title");
  p.display = lookup(db, name, res_class, "display", "Display");
  if (db)
    XrmDestroyDatabase(db);
  return p;
}

int host_mono(int map_entries, bool mono_resource) {
  // The comparison and the "or" bind tighter than the conditional: 2 entries give 1 in any case,
  // 256 entries give 1 only with the resource set.
  return map_entries < 3 || mono_resource ? 1 : 0;
}

void host_set_progname(const char *name) {
  // When name already is the buffer there is nothing to copy, and snprintf must not read from the
  // memory it writes.
  if (name != progname_buffer)
    snprintf(progname_buffer, sizeof progname_buffer, "%s", name);
  progname = progname_buffer;
}

void host_make_std_fds_safe() {
  for (int k = 0; k < 3; k++) {
    // open returns the lowest free descriptor, so a closed 0, 1 or 2 is filled and stays open,
    // while a higher number shows there was no gap left. With only 1 closed, the first pass gets 1
    // and the later ones open and close a spare. Three passes cover the case of all three closed.
    int fd = open("/dev/null", O_RDWR);
    if (fd > 2)
      close(fd);
  }
}

HostStart host_start(HostDescriptor *desc, int argc, char **argv) {
  host_make_std_fds_safe();
  // A provisional name for messages during start-up; the toolkit's answer replaces it further
  // down.
  progname = argv[0];
  progclass = desc->progclass;
  // The hook may fill in the descriptor, so it must run before options and defaults are read from
  // it below.
  if (desc->setup_fn)
    desc->setup_fn(desc, desc->setup_arg);

  int option_count = 0;
  XrmOptionDescRec *options =
      host_merge_options(host_options, desc->options, &option_count);
  char **defaults =
      host_merge_defaults(host_defaults, desc->defaults, desc->progclass);
  host_rewrite_double_dashes(argc, argv);

  // The toolkit's usual start, in steps: its one call ends the program
  // when no display opens, and a help request must not need one.
  HostStart start = {};
  const int full_argc = argc;
  // XtOpenDisplay shortens argc and argv to what it did not recognise. The full command line, with
  // its closing null and dashes already rewritten, is kept for no_display and for the shell's
  // arguments.
  std::vector<char *> full_argv(argv, argv + argc + 1);
  XtToolkitInitialize();
  start.app = XtCreateApplicationContext();
  // The toolkit consults the fallbacks while it opens the display and builds the resource
  // database, so they have to be set before that call.
  XtAppSetFallbackResources(start.app, defaults);
  Display *dpy =
      XtOpenDisplay(start.app, nullptr, nullptr, progclass, options,
                    static_cast<Cardinal>(option_count), &argc, argv);
  if (!dpy)
    no_display(full_argc, full_argv.data(), options, option_count);
  Arg shell_args[3];
  Cardinal n = 0;
  // XtSetArg is a macro that uses its first argument more than once, so n is advanced outside it.
  XtSetArg(shell_args[n], XtNscreen, DefaultScreenOfDisplay(dpy)), n++;
  XtSetArg(shell_args[n], XtNargc, full_argc), n++;
  XtSetArg(shell_args[n], XtNargv, full_argv.data()), n++;
  start.toplevel = XtAppCreateShell(nullptr, progclass,
                                    applicationShellWidgetClass, dpy,
                                    shell_args, n);

  String name = nullptr, res_class = nullptr;
  // The name may differ from argv[0], for instance through -name. progname gets its own copy,
  // while progclass goes on pointing at the toolkit's text.
  XtGetApplicationNameAndClass(dpy, &name, &res_class);
  host_set_progname(name);
  progclass = res_class;

  // Handlers are process-wide. host_trap_errors_begin later replaces the first one for a while and
  // host_trap_errors_end puts it back.
  XSetErrorHandler(host_x_error_handler);
  XSetIOErrorHandler(host_x_io_error_handler);

  // False asks the server to create an atom that does not exist yet, instead of answering None.
  XA_WM_PROTOCOLS = XInternAtom(dpy, "WM_PROTOCOLS", False);
  XA_WM_DELETE_WINDOW = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  XA_NET_WM_PID = XInternAtom(dpy, "_NET_WM_PID", False);
  XA_NET_WM_PING = XInternAtom(dpy, "_NET_WM_PING", False);

  {
    HostVersion v = host_split_version(NOCTURNE_VERSION_TEXT);
    // Read from the merged database, so both -title and the server's resources count here.
    char *title = get_string_resource(dpy, "title", "Title");
    host_format_title_line(title_line, sizeof title_line, title, progclass,
                           v.version.c_str(), v.date.c_str());
    free(title);
  }

  // argc now counts only what the toolkit left over, so argv[1] is the first argument nobody
  // recognised.
  if (argc > 1) {
    std::string usage = host_usage_text(title_line, NOCTURNE_URL, argv[1],
                                        options, option_count);
    bool help = host_help_request(argv[1]);
    fputs(usage.c_str(), help ? stdout : stderr);
    exit(help ? 0 : 1);
  }

  host_free_defaults(defaults);
  // Held until here because the usage text lists the options. Only the array is released; the
  // option texts belong to the host's and the mode's tables.
  free(options);
  // The toolkit would otherwise keep pointing at the released lines.
  XtAppSetFallbackResources(start.app, nullptr);

  start.dont_clear_root = get_boolean_resource(dpy, "dontClearRoot", "Boolean");
  int mono = get_boolean_resource(dpy, "mono", "Boolean");
  // The default visual of the default screen decides, before any output window has been chosen.
  mono_p = host_mono(DefaultVisual(dpy, DefaultScreen(dpy))->map_entries,
                     mono != 0);
  return start;
}
