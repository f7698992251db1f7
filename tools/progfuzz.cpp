// Whole-program fuzzer: runs the real program with random command lines,
// resources, program names and environments on private X servers and
// flags every run that ends badly.
//
//   progfuzz --program PATH [--seed S] [--cases N | --time SECONDS]
//            [--first K] [--case K] [-j WORKERS] [--out DIR]
//            [--max-geometry PX] [--max-font-size PT]
//            [--avoid fps-font,full-colormap] [--allow-x-errors]
//            [--start-bound S] [--quit-bound S] [--run-seconds S]
//            [--print] [--verbose] [--wayland]
//
// A case is made from the seed and its number alone, so "--seed S --case K"
// runs case K of seed S again. Each worker owns one Xvfb (two screens, 24
// and 8 bit) and runs one case at a time on it; a dead server is started
// anew. A case runs the program until it has a window (or has selected
// input on the root or on a window it was given), lets it draw for about a
// second, sometimes pokes it as another client would (a resize, a key, a
// button, a client message), then quits it: q where it reads keys, a
// WM_DELETE_WINDOW where it only watches structure (the root). Findings:
//   signal     death by a signal we did not send (SIGABRT included)
//   status     an exit status other than 0, 1 and 255
//   sanitizer  an AddressSanitizer, LeakSanitizer or UBSan report on stderr
//   x-error    status 255 after an X error, though the case named no window
//              that might not exist (a setting brought the error on)
//   lost-x     "lost the connection" while our server is alive
//   hang       no exit within the quit bound after the quit, or no sign of
//              the program (a window, input selected) within the start bound
//   server     the X server died during the case, twice
// Each finding prints the seed, the case, the reproducing progfuzz command
// and the exact command line with its environment; a report with the
// program's stderr goes to OUT/findings/. Exit status: 0 no finding, 1
// findings, 2 usage or set-up failure.
//
// Windows larger than 4096 pixels on a side cost the GL driver gigabytes,
// so at most one such case runs at a time. --max-geometry and
// --max-font-size cap the sizes the generator makes, --avoid fps-font
// keeps the meter's font list parsable and --avoid full-colormap gives no
// window of ours a colormap without a free cell, for runs that must step
// round known faults; by default none of that applies. --allow-x-errors
// takes status 255 after an X error as an orderly end.
//
// --wayland runs a Wayland program (engine-wayland) instead: each worker
// also owns a headless weston, the case's command line and environment
// reach the program with WAYLAND_DISPLAY in place of DISPLAY, and a case
// that has not ended by itself after --run-seconds is ended with SIGTERM
// (weston has no seat to type q with). The Xvfb stays: the generator
// makes window and visual ids from it, which the program must refuse.
// Findings as above; status 255 is one (there are no X errors), and
// "lost the connection" while weston lives is "lost-wayland".
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// ---------------------------------------------------------------- settings

struct Settings {
  std::string program;
  std::string out = "progfuzz-out";
  uint64_t seed = 1;
  long cases = 200;
  long first = 0;
  long single = -1;
  double time_budget = 0;
  int workers = 4;
  long max_geometry = 0;  // 0: no cap
  long max_font_size = 0; // 0: no cap
  bool avoid_fps_font = false;
  bool avoid_full_colormap = false;
  bool allow_x_errors = false;
  double start_bound = 60; // seconds until the program shows itself
  double quit_bound = 60;  // seconds from the quit until it has exited
  double run_seconds = 1;  // drawing time before the quit
  bool print_only = false;
  bool verbose = false;
  bool wayland = false;
};

Settings cfg;

double now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

void sleep_seconds(double s) {
  if (s > 0)
    usleep(static_cast<useconds_t>(s * 1e6));
}

// -------------------------------------------------------------- generator

// splitmix64: a case's generator depends only on the seed and its number.
uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

struct Rng {
  uint64_t state;
  uint64_t next() { return state = mix(state); }
  long below(long n) { return n <= 0 ? 0 : static_cast<long>(next() % n); }
  long range(long lo, long hi) { return lo + below(hi - lo + 1); }
  bool chance(int percent) { return below(100) < percent; }
  template <typename T> const T &pick(const std::vector<T> &v) {
    return v[below(static_cast<long>(v.size()))];
  }
};

// Placeholders for window ids known only when the case runs; generated
// texts never hold byte 1.
const std::string WIN_HEX = "\001WH\001", WIN_DEC = "\001WD\001";
const std::string ROOT_HEX = "\001RH\001", ROOT_DEC = "\001RD\001";

enum Kind {
  K_BOOL,
  K_INT,
  K_FLOAT,
  K_COLOR,
  K_FONT,
  K_STRING,
  K_GEOMETRY,
  K_SIZE,
  K_WINDOW,
  K_VISUAL,
  K_ENGINE,
  K_INCREMENT, // a size step: -geometry then counts in steps
  K_NONE
};

struct Named {
  const char *name;
  Kind kind;
};

// Every resource the program reads (host, adapter, GL, text, meter and
// mode), and the toolkit's shell resources that shape its window.
const std::vector<Named> RESOURCES = {
    {"root", K_BOOL},          {"mono", K_BOOL},
    {"installColormap", K_BOOL}, {"doFPS", K_BOOL},
    {"multiSample", K_BOOL},   {"visualID", K_VISUAL},
    {"windowID", K_WINDOW},    {"desktopGrabber", K_STRING},
    {"geometry", K_GEOMETRY},  {"dontClearRoot", K_BOOL},
    {"pair", K_BOOL},          {"title", K_STRING},
    {"background", K_COLOR},   {"foreground", K_COLOR},
    {"borderColor", K_COLOR},  {"delay", K_INT},
    {"count", K_INT},          {"cycles", K_INT},
    {"size", K_INT},           {"ncolors", K_INT},
    {"wireframe", K_BOOL},     {"use3d", K_BOOL},
    {"delta3d", K_FLOAT},      {"left3d", K_COLOR},
    {"right3d", K_COLOR},      {"both3d", K_COLOR},
    {"none3d", K_COLOR},       {"forceSingleSample", K_BOOL},
    {"prefersGLSL", K_BOOL},   {"texFontCacheSize", K_INT},
    {"texFontOmitDropShadow", K_BOOL}, {"titleFont", K_FONT},
    {"fpsFont", K_FONT},       {"fpsSolid", K_BOOL},
    {"fpsTop", K_BOOL},        {"engine", K_ENGINE},
    {"move", K_BOOL},          {"spin", K_BOOL},
    {"titles", K_BOOL},        {"showFPS", K_BOOL},
    {"suppressRotationAnimation", K_BOOL},
    // the toolkit's, on the program's shells
    {"width", K_SIZE},         {"height", K_SIZE},
    {"x", K_INT},              {"y", K_INT},
    {"borderWidth", K_INT},    {"depth", K_INT},
    {"iconic", K_BOOL},        {"overrideRedirect", K_BOOL},
    {"input", K_BOOL},         {"mappedWhenManaged", K_BOOL},
    {"saveUnder", K_BOOL},     {"synchronous", K_BOOL},
    {"font", K_FONT},          {"visual", K_VISUAL},
    {"colormap", K_INT},       {"screen", K_INT},
    {"minWidth", K_SIZE},      {"maxHeight", K_SIZE},
    {"widthInc", K_INCREMENT}, {"heightInc", K_INCREMENT},
    {"minAspectX", K_INT},
    {"iconName", K_STRING},    {"allowShellResize", K_BOOL},
};

struct Option {
  std::string name; // without dashes
  bool has_arg;
  Kind kind;
};

// The toolkit's own command-line options (the program's come from -help).
// -display is left out: it could reach another server on this machine.
const std::vector<Named> XT_OPTIONS = {
    {"geometry", K_GEOMETRY}, {"bg", K_COLOR},       {"background", K_COLOR},
    {"fg", K_COLOR},          {"foreground", K_COLOR}, {"bd", K_COLOR},
    {"bordercolor", K_COLOR}, {"bw", K_INT},         {"borderwidth", K_INT},
    {"fn", K_FONT},           {"font", K_FONT},      {"iconic", K_NONE},
    {"name", K_STRING},       {"title", K_STRING},   {"rv", K_NONE},
    {"reverse", K_NONE},      {"synchronous", K_NONE},
    {"selectionTimeout", K_INT}, {"xnllanguage", K_STRING},
};

std::vector<Option> program_options;

// The argument kind of one of the program's own options.
Kind kind_of_option(const std::string &name) {
  if (name == "visual")
    return K_VISUAL;
  if (name == "window-id")
    return K_WINDOW;
  if (name == "engine")
    return K_ENGINE;
  if (name == "delay")
    return K_INT;
  return K_STRING;
}

struct Case {
  long number = 0;
  std::string argv0;              // empty: the program's path
  std::vector<std::string> args;  // may hold placeholders
  bool set_env = false;           // NOCTURNE_WINDOW
  std::string env_value;          // may hold placeholders
  int screen = 0;                 // DISPLAY=:N.screen
  bool foreign = false;           // a window of ours is named
  bool foreign_other_visual = false;
  bool foreign_full_colormap = false;
  bool foreign_unmapped = false;
  unsigned foreign_w = 300, foreign_h = 200;
  bool maybe_bad_window = false;  // an id that may name no window
  bool big = false;               // a window beyond 4096 pixels may come up
  int poke = 0;                   // what another client does mid-run
  long poke_a = 0, poke_b = 0;
};

const std::vector<std::string> NON_UTF8 = {
    "\xff\xfe",     "\xc3\x28",        "\xc0\xaf",      "\x80",
    "\xed\xa0\x80", "caf\xe9",         "\xf8\x88\x80\x80\x80",
    "\xe2\x82",     "\xc3\xa9t\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac",
    "\xf0\x9f\x9a\x97"};

std::string random_bytes(Rng &r, long n) {
  std::string s;
  for (long i = 0; i < n; i++) {
    int c = static_cast<int>(r.range(2, 255));
    s += static_cast<char>(c);
  }
  return s;
}

std::string non_utf8(Rng &r) {
  std::string s = r.pick(NON_UTF8);
  if (r.chance(50))
    s = "x" + s + r.pick(NON_UTF8);
  if (r.chance(20))
    s += random_bytes(r, r.range(1, 20));
  return s;
}

std::string huge(Rng &r) {
  long n = r.chance(70) ? r.range(200, 5000) : r.range(5000, 100000);
  switch (r.below(3)) {
  case 0:
    return std::string(static_cast<size_t>(n), 'A');
  case 1:
    return std::string(static_cast<size_t>(n), '9');
  default:
    return random_bytes(r, n);
  }
}

std::string number_text(long v) { return std::to_string(v); }

// Text any setting might get: the odd values common to all kinds.
std::string odd_value(Rng &r) {
  static const std::vector<std::string> odd = {
      "", " ", "\t", "%s%s%s%n", "%x%x%x", "-", "--", "*", ":", "\\",
      "a\nb", "\"", "'", "(none)", "0", "-1", "nan", "+"};
  switch (r.below(4)) {
  case 0:
    return huge(r);
  case 1:
    return non_utf8(r);
  default:
    return r.pick(odd);
  }
}

std::string int_value(Rng &r) {
  static const std::vector<std::string> ints = {
      "0", "1", "2", "30000", "-1", "-30000", "2147483647", "-2147483648",
      "2147483648", "4294967296", "99999999999999999999", "0x7fffffff",
      "0xffffffff", "0x80000000", "0x", "0xg", "42abc", " 7", "7 ", "1e3",
      "0x10", "010", "100000000", "-0", "+5"};
  if (r.chance(30))
    return number_text(r.range(0, 1000000));
  if (r.chance(15))
    return odd_value(r);
  return r.pick(ints);
}

std::string float_value(Rng &r) {
  static const std::vector<std::string> floats = {
      "0", "0.5", "-1", "1e308", "1e309", "-1e309", "nan", "inf", "-inf",
      "1e-3", "1,5", "0x1p3", "1.5.5", "  2.5  ", "1e-400"};
  if (r.chance(15))
    return odd_value(r);
  return r.pick(floats);
}

std::string bool_value(Rng &r) {
  static const std::vector<std::string> bools = {
      "True", "False", "true", "false", "on", "off", "yes", "no", "TRUE",
      "On ", " true", "maybe", "1", "0", "t", "nope"};
  if (r.chance(10))
    return odd_value(r);
  return r.pick(bools);
}

std::string color_value(Rng &r) {
  static const std::vector<std::string> colors = {
      "black", "white", "red", "#ff0000", "#f00", "#fff000fff000",
      "rgb:1/2/3", "rgbi:0.5/0.5/0.5", "#12", "nosuchcolour",
      "#ffffffffffffffffff", "rgb:ffff/ffff/ffff", "gray50", "  blue  ",
      "CIEXYZ:0.3/0.3/0.3", "#gggggg"};
  if (r.chance(15))
    return odd_value(r);
  return r.pick(colors);
}

long capped(long v, long cap) { return cap > 0 && v > cap ? cap : v; }

// A font size: mostly ordinary, sometimes zero, negative or beyond what X
// can draw.
std::string font_size(Rng &r) {
  long size;
  switch (r.below(8)) {
  case 0:
    size = r.range(-1000, 0);
    break;
  case 1:
    size = r.range(73, 5000);
    break;
  case 2:
    size = r.chance(50) ? 2147483647L : r.range(5000, 100000000);
    break;
  default:
    size = r.range(1, 72);
  }
  size = capped(size, cfg.max_font_size);
  if (r.chance(5))
    return number_text(size) + ".5";
  return number_text(size);
}

std::string font_value(Rng &r, bool meter) {
  static const std::vector<std::string> families = {
      "sans-serif", "monospace", "serif", "DejaVu Sans", "Helvetica",
      "nosuchfamily", "sans"};
  static const std::vector<std::string> styles = {
      "", " bold", " italic", " bold italic", " oblique", " heavy"};
  static const std::vector<std::string> malformed = {
      "sans", "***", "", ",,,", "sans 18,", "18", "bold", " , ", "sans 0",
      "-*-*-*-*-*-*-*-*-*-*-*-*-*-*", "fixed", "sans-serif 18 18"};
  int what = static_cast<int>(r.below(10));
  // Only a list that opens something is safe for the meter while its
  // fallback is missing.
  if (meter && cfg.avoid_fps_font)
    what = 0;
  std::string one = r.pick(families) + r.pick(styles) + " " + font_size(r);
  switch (what) {
  case 0:
  case 1:
  case 2:
  case 3:
    return r.pick(families) + r.pick(styles) + " " +
           number_text(r.range(6, 40));
  case 4:
  case 5:
    return one;
  case 6:
    return one + ", " + r.pick(families) + " " + font_size(r);
  case 7:
  case 8:
    return r.pick(malformed);
  default:
    return r.chance(50) ? odd_value(r) : r.pick(families) + " " + odd_value(r);
  }
}

std::string string_value(Rng &r) {
  static const std::vector<std::string> texts = {
      "hello", "Engine", "engine", "a b c", "%s", "%n%n%n", "x.y", "a*b",
      "\xc3\xa9t\xc3\xa9"};
  if (r.chance(40))
    return odd_value(r);
  return r.pick(texts);
}

// Window sides: ordinary, tiny, or beyond what the GL driver holds, often
// both sides alike (the driver's limits are on the area as well).
enum SideScale { SIDE_ORDINARY, SIDE_TINY, SIDE_HUGE };

SideScale side_scale(Rng &r) {
  long p = r.below(100);
  return p < 75 ? SIDE_ORDINARY : p < 85 ? SIDE_TINY : SIDE_HUGE;
}

long side(Rng &r, Case &c, SideScale scale) {
  long v;
  switch (scale) {
  case SIDE_HUGE:
    v = r.chance(50) ? r.pick(std::vector<long>{8192, 16384, 16385, 23000,
                                                24200, 30000, 32767, 32768,
                                                65535, 65536, 99999,
                                                2147483647L})
                     : r.range(4097, 40000);
    break;
  case SIDE_TINY:
    v = r.range(0, 3);
    break;
  default:
    v = r.range(4, 2000);
  }
  v = capped(v, cfg.max_geometry);
  if (v > 4096)
    c.big = true;
  return v;
}

std::string size_pair(Rng &r, Case &c) {
  SideScale a = side_scale(r);
  SideScale b = r.chance(60) ? a : side_scale(r);
  return number_text(side(r, c, a)) + "x" + number_text(side(r, c, b));
}

std::string geometry_value(Rng &r, Case &c) {
  static const std::vector<std::string> malformed = {
      "", "x", "100x", "x100", "abc", "100x100x", "=", "+", "-", "+-5+-5",
      "100X100", "1e3x1e3", "0x0", "-100x-100", "100x100+", "++5"};
  auto off = [&] {
    long o = r.chance(70) ? r.range(-2000, 2000)
                          : r.pick(std::vector<long>{32767, -32768, 99999,
                                                     2147483647L, -2147483647L});
    std::string s = o < 0 ? number_text(o) : "+" + number_text(o);
    if (r.chance(20))
      s = (o < 0 ? "+" : "-") + s.substr(1);
    return s;
  };
  switch (r.below(10)) {
  case 0:
    return r.pick(malformed);
  case 1:
    return off() + off();
  case 2:
    return odd_value(r);
  case 3:
  case 4:
    return size_pair(r, c) + off() + off();
  case 5:
    return "=" + size_pair(r, c);
  default:
    return size_pair(r, c);
  }
}

std::string size_value(Rng &r, Case &c) {
  if (r.chance(15))
    return odd_value(r);
  return number_text(side(r, c, side_scale(r)));
}

std::string window_value(Rng &r, Case &c) {
  static const std::vector<std::string> garbage = {
      "", "0", "0x0", "xyz", "12abc", "-1", "0x", " ", "0x 1"};
  switch (r.below(12)) {
  case 0:
  case 1:
  case 2:
    c.foreign = true;
    return WIN_HEX;
  case 3:
    c.foreign = true;
    return WIN_DEC;
  case 4:
    c.foreign = true;
    return " " + WIN_HEX + " ";
  case 5:
    return r.chance(50) ? ROOT_HEX : ROOT_DEC;
  case 6:
  case 7:
    // "0x 1" and "-1" read as ids too.
    c.maybe_bad_window = true;
    return r.pick(garbage);
  case 8:
    c.maybe_bad_window = true;
    return r.pick(std::vector<std::string>{"0xffffffff", "4294967295",
                                           "0x7fffffff", "0x1", "1"});
  case 9: {
    c.maybe_bad_window = true;
    char buf[32];
    snprintf(buf, sizeof buf, "0x%lx", r.range(0x200000, 0x1ffffff));
    return buf;
  }
  case 10:
    c.maybe_bad_window = true;
    return odd_value(r);
  default:
    c.maybe_bad_window = true;
    return huge(r);
  }
}

// A visual of the case's screen, by its index in the server's list.
std::string VISUAL_PLACEHOLDER = "\001V";

std::string visual_value(Rng &r) {
  if (r.chance(25)) {
    std::string id = VISUAL_PLACEHOLDER + number_text(r.below(1000)) + "\001";
    return r.chance(80) ? id : " " + id + " ";
  }
  static const std::vector<std::string> visuals = {
      "default", "best", "TrueColor", "truecolor", "PseudoColor",
      "DirectColor", "StaticGray", "GrayScale", "StaticColor", "mono",
      "color", "gl", "0x21", "0x22", "0x23", "33", "0x20", "0",
      "0xffffffff", "-1", "Default", "BEST ", " default"};
  if (r.chance(15))
    return odd_value(r);
  return r.pick(visuals);
}

std::string engine_value(Rng &r) {
  static const std::vector<std::string> names = {
      "Honda Insight", "BMW M3", "VW Beetle", "Audi Quattro", "BMW M5",
      "Subaru XT", "Porsche 911", "Corvette Z06", "Dodge Viper",
      "Jaguar XKE", "jaguar_xke", "Jaguar-XKE", "bmw-m3", "(none)",
      "(NONE)", "", "BMW", "v-8", "porsche_911_", " BMW M3"};
  if (r.chance(20))
    return odd_value(r);
  return r.pick(names);
}

std::string value_of(Rng &r, Case &c, Kind kind, const std::string &name) {
  switch (kind) {
  case K_BOOL:
    return bool_value(r);
  case K_INT:
    return int_value(r);
  case K_FLOAT:
    return float_value(r);
  case K_COLOR:
    return color_value(r);
  case K_FONT:
    return font_value(r, name == "fpsFont");
  case K_GEOMETRY:
    return geometry_value(r, c);
  case K_SIZE:
    return size_value(r, c);
  case K_WINDOW:
    return window_value(r, c);
  case K_VISUAL:
    return visual_value(r);
  case K_ENGINE:
    return engine_value(r);
  case K_INCREMENT:
    // Steps multiply the geometry's sides, past any cap on them.
    return cfg.max_geometry ? "1" : int_value(r);
  case K_STRING:
  case K_NONE:
    break;
  }
  return string_value(r);
}

// A -xrm line for one resource: the usual specifier forms, a value, and
// now and then a line that is not a resource at all.
std::string resource_line(Rng &r, Case &c) {
  static const std::vector<std::string> junk = {
      "", ":", "*: x", "garbage", "*", "!comment", "#include \"/etc/passwd\"",
      "*.: x", "a.b.c.d.e.f: x", "*titleFont", "\\"};
  if (r.chance(5))
    return r.pick(junk);
  const Named &res = r.pick(RESOURCES);
  static const std::vector<std::string> prefixes = {
      "*", "*", "*", ".", "Engine*", "Engine.", "engine.", "?."};
  std::string line = r.pick(prefixes) + res.name;
  line += r.chance(90) ? ": " : ":";
  line += value_of(r, c, res.kind, res.name);
  return line;
}

std::string odd_argv0(Rng &r) {
  static const std::vector<std::string> names = {
      "", " ", "-", "/", "//", "engine/", "./engine", "../../engine",
      "/usr/bin/engine", "a.b", "a*b", "a b", "-engine", "--help", "%s%n",
      "\xc3\xa9ngine", "eng\xffine", "Engine", "x"};
  switch (r.below(5)) {
  case 0:
    return std::string(static_cast<size_t>(r.range(100, 5000)), 'e');
  case 1:
    return "/" + std::string(static_cast<size_t>(r.range(50, 300)), 'd') +
           "/engine";
  case 2:
    return non_utf8(r);
  default:
    return r.pick(names);
  }
}

// One command-line word or pair: an option of the program or of the
// toolkit, with one or two dashes, an -xrm resource, or something the
// program should refuse.
void add_option(Rng &r, Case &c) {
  std::string dash = r.chance(30) ? "--" : "-";
  int what = static_cast<int>(r.below(100));
  if (what < 45) {
    const Option &o = r.pick(program_options);
    c.args.push_back(dash + o.name);
    if (o.has_arg && !r.chance(3))
      c.args.push_back(value_of(r, c, o.kind, o.name));
  } else if (what < 65) {
    c.args.push_back(dash + "xrm");
    if (!r.chance(3))
      c.args.push_back(resource_line(r, c));
  } else if (what < 72) {
    const Named &o = r.pick(XT_OPTIONS);
    c.args.push_back((o.kind == K_NONE && r.chance(20) ? "+" : dash) + o.name);
    if (o.kind != K_NONE && !r.chance(3))
      c.args.push_back(value_of(r, c, o.kind, o.name));
  } else if (what < 80) {
    c.args.push_back(dash + "geometry");
    c.args.push_back(geometry_value(r, c));
  } else if (what < 88) {
    c.args.push_back(r.pick(std::vector<std::string>{
        "-help", "--help", "-h", "-bogus", "+move", "foo", "--", "-", "",
        "-xrm", "-engine"}));
  } else if (what < 90) {
    c.args.push_back(odd_value(r));
  } else {
    // The combinations that reach the most code: own window or a given
    // one, with meter and titles.
    c.args.push_back(dash + r.pick(std::vector<std::string>{
                                "fps", "titles", "pair", "root", "no-move",
                                "no-spin"}));
  }
}

Case make_case(uint64_t seed, long number) {
  Case c;
  c.number = number;
  Rng r{mix(seed) ^ mix(static_cast<uint64_t>(number) + 0x1234567ull)};
  if (r.chance(20))
    c.argv0 = odd_argv0(r);
  long n = r.chance(10) ? 0 : r.range(1, r.chance(80) ? 5 : 12);
  for (long i = 0; i < n; i++)
    add_option(r, c);
  if (r.chance(35)) {
    c.set_env = true;
    switch (r.below(6)) {
    case 0:
    case 1:
      c.foreign = true;
      c.env_value = r.chance(70) ? WIN_HEX : WIN_DEC;
      break;
    case 2:
      c.env_value = ROOT_HEX;
      break;
    case 3:
      c.env_value = r.pick(std::vector<std::string>{"0", "", "12abc", "0x",
                                                    " 0x0 "});
      break;
    default:
      c.maybe_bad_window = true;
      c.env_value = r.chance(50) ? "0x3fffff" : odd_value(r);
    }
  }
  c.screen = r.chance(10) ? 1 : 0;
  if (c.foreign) {
    c.foreign_w = static_cast<unsigned>(r.range(1, 800));
    c.foreign_h = static_cast<unsigned>(r.range(1, 600));
    c.foreign_other_visual = r.chance(15);
    c.foreign_unmapped = r.chance(10);
    c.foreign_full_colormap =
        c.screen == 1 && r.chance(50) && !cfg.avoid_full_colormap;
  }
  if (r.chance(35)) {
    c.poke = static_cast<int>(r.range(1, 6));
    c.poke_a = r.range(1, 3000);
    c.poke_b = r.range(1, 3000);
    if (c.poke == 1) {
      c.poke_a = capped(c.poke_a, cfg.max_geometry);
      c.poke_b = capped(c.poke_b, cfg.max_geometry);
    }
  }
  return c;
}

// ---------------------------------------------------------- command text

// A word quoted for sh (bash's $'...' form when it holds unprintables).
std::string quote(const std::string &s) {
  bool plain = !s.empty();
  bool printable = true;
  for (unsigned char ch : s) {
    if (!(isalnum(ch) || strchr("-_./:,=+@%", ch)))
      plain = false;
    if (ch < 32 || ch >= 127)
      printable = false;
  }
  if (plain)
    return s;
  if (printable) {
    std::string q = "'";
    for (char ch : s)
      q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return q + "'";
  }
  std::string q = "$'";
  char buf[8];
  for (unsigned char ch : s) {
    if (ch == '\\' || ch == '\'') {
      q += '\\';
      q += static_cast<char>(ch);
    } else if (ch >= 32 && ch < 127) {
      q += static_cast<char>(ch);
    } else {
      snprintf(buf, sizeof buf, "\\x%02x", ch);
      q += buf;
    }
  }
  return q + "'";
}

std::string shorten(const std::string &s) {
  if (s.size() <= 300)
    return s;
  return s.substr(0, 200) + "...[" + std::to_string(s.size()) + " chars]";
}

struct Ids {
  unsigned long window = 0, root = 0;
  std::vector<unsigned long> visuals; // of the case's screen
};

std::string resolve(const std::string &text, const Ids &ids) {
  std::string out = text;
  auto replace = [&](const std::string &ph, const std::string &by) {
    size_t at;
    while ((at = out.find(ph)) != std::string::npos)
      out.replace(at, ph.size(), by);
  };
  char buf[32];
  snprintf(buf, sizeof buf, "0x%lx", ids.window);
  replace(WIN_HEX, buf);
  replace(WIN_DEC, std::to_string(ids.window));
  snprintf(buf, sizeof buf, "0x%lx", ids.root);
  replace(ROOT_HEX, buf);
  replace(ROOT_DEC, std::to_string(ids.root));
  size_t at;
  while ((at = out.find(VISUAL_PLACEHOLDER)) != std::string::npos) {
    size_t end = out.find('\001', at + 2);
    long index = atol(out.c_str() + at + 2);
    std::string id = "<visual " + std::to_string(index) + ">";
    if (!ids.visuals.empty()) {
      snprintf(buf, sizeof buf, "0x%lx",
               ids.visuals[static_cast<size_t>(index) % ids.visuals.size()]);
      id = buf;
    }
    out.replace(at, end + 1 - at, id);
  }
  return out;
}

// The case as a shell command (bash, for exec -a).
std::string command_text(const Case &c, const Ids &ids, const char *display,
                         bool abbreviate) {
  auto q = [&](const std::string &s) {
    return abbreviate ? shorten(quote(s)) : quote(s);
  };
  std::string cmd = "DISPLAY=" + std::string(display) + "." +
                    std::to_string(c.screen) + " ";
  if (c.set_env)
    cmd += "NOCTURNE_WINDOW=" + q(resolve(c.env_value, ids)) + " ";
  else
    cmd += "env -u NOCTURNE_WINDOW ";
  if (!c.argv0.empty())
    cmd += "bash -c 'exec -a \"$0\" " + quote(cfg.program) + " \"$@\"' " +
           q(c.argv0);
  else
    cmd += quote(cfg.program);
  for (const auto &a : c.args)
    cmd += " " + q(resolve(a, ids));
  return cmd;
}

// What the command line cannot show: the window of ours it names.
std::string foreign_text(const Case &c) {
  if (!c.foreign)
    return "";
  std::string s = "the window of the fuzzer it names is " +
                  std::to_string(c.foreign_w) + "x" +
                  std::to_string(c.foreign_h) + " on screen " +
                  std::to_string(c.screen);
  if (c.foreign_other_visual)
    s += ", of another visual";
  if (c.foreign_full_colormap)
    s += ", with a colormap without a free cell";
  if (c.foreign_unmapped)
    s += ", unmapped";
  return s;
}

std::string repro_text(const Case &c) {
  std::string s = "progfuzz --program " + quote(cfg.program) + " --seed " +
                  std::to_string(cfg.seed) + " --case " +
                  std::to_string(c.number);
  if (cfg.max_geometry)
    s += " --max-geometry " + std::to_string(cfg.max_geometry);
  if (cfg.max_font_size)
    s += " --max-font-size " + std::to_string(cfg.max_font_size);
  std::string avoid;
  if (cfg.avoid_fps_font)
    avoid += ",fps-font";
  if (cfg.avoid_full_colormap)
    avoid += ",full-colormap";
  if (!avoid.empty())
    s += " --avoid " + avoid.substr(1);
  if (cfg.wayland)
    s += " --wayland";
  return s;
}

// ----------------------------------------------------------------- servers

struct Server {
  pid_t pid = -1;
  int number = -1;
  Display *dpy = nullptr;
};

bool server_alive(Server &s) {
  if (s.pid <= 0)
    return false;
  int st;
  return waitpid(s.pid, &st, WNOHANG) == 0;
}

void server_stop(Server &s) {
  if (s.dpy) {
    XCloseDisplay(s.dpy);
    s.dpy = nullptr;
  }
  if (s.pid > 0) {
    kill(s.pid, SIGTERM);
    int st;
    waitpid(s.pid, &st, 0);
  }
  s.pid = -1;
}

// A headless weston in a runtime directory of the worker's own.
struct Compositor {
  pid_t pid = -1;
  std::string runtime_dir;
  std::string socket = "wayland-f";
};

bool compositor_alive(Compositor &w) {
  if (w.pid <= 0)
    return false;
  int st;
  return waitpid(w.pid, &st, WNOHANG) == 0;
}

void compositor_stop(Compositor &w) {
  if (w.pid > 0) {
    kill(w.pid, SIGTERM);
    int st;
    waitpid(w.pid, &st, 0);
  }
  w.pid = -1;
}

bool compositor_start(Compositor &w, const std::string &dir) {
  // The Wayland libraries take only an absolute runtime directory.
  char *absolute = realpath(dir.c_str(), nullptr);
  if (!absolute)
    return false;
  w.runtime_dir = std::string(absolute) + "/run";
  free(absolute);
  mkdir(w.runtime_dir.c_str(), 0700);
  chmod(w.runtime_dir.c_str(), 0700);
  std::string sock = w.runtime_dir + "/" + w.socket;
  unlink(sock.c_str());
  unlink((sock + ".lock").c_str());
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setenv("XDG_RUNTIME_DIR", w.runtime_dir.c_str(), 1);
    // It ends with its worker, however the worker ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::string socket_arg = "--socket=" + w.socket;
    execlp("weston", "weston", "--backend=headless-backend.so",
           socket_arg.c_str(), "--width=1280", "--height=720",
           "--idle-time=0", static_cast<char *>(nullptr));
    _exit(127);
  }
  w.pid = pid;
  struct stat st;
  for (double end = now() + 30; now() < end; sleep_seconds(0.02)) {
    if (stat(sock.c_str(), &st) == 0)
      return true;
    if (!compositor_alive(w))
      break;
  }
  compositor_stop(w);
  return false;
}

Compositor *worker_compositor = nullptr;

// Xvfb on a display number it picks itself, two screens.
bool server_start(Server &s) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return false;
  pid_t pid = fork();
  if (pid == 0) {
    int keep = dup(fds[1]); // without close-on-exec
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setpgid(0, 0);
    // Out of the terminal's process group, it ends with its worker instead.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    char fd[16];
    snprintf(fd, sizeof fd, "%d", keep);
    execlp("Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24",
           "-screen", "1", "800x600x8", "-nolisten", "tcp", "-noreset",
           static_cast<char *>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return false;
  }
  std::string num;
  char ch;
  double end = now() + 60;
  pollfd p = {fds[0], POLLIN, 0};
  while (now() < end) {
    if (poll(&p, 1, 1000) > 0) {
      ssize_t n = read(fds[0], &ch, 1);
      if (n <= 0 || ch == '\n')
        break;
      num += ch;
    }
  }
  close(fds[0]);
  s.pid = pid;
  if (num.empty()) {
    server_stop(s);
    return false;
  }
  s.number = atoi(num.c_str());
  std::string name = ":" + num;
  s.dpy = XOpenDisplay(name.c_str());
  if (!s.dpy) {
    server_stop(s);
    return false;
  }
  return true;
}

std::string display_name(const Server &s) {
  return ":" + std::to_string(s.number);
}

// -------------------------------------------------------- one case's run

int ignore_x_errors(Display *, XErrorEvent *) { return 0; }

// Set while a case runs, for the I/O error handler.
pid_t running_child = -1;
Server *worker_server = nullptr;
int result_fd = -1;
long running_case = -1;

// Our own connection broke: the server is gone. Nothing of Xlib can be
// used again, so the worker ends and the driver starts a new one.
int on_io_error(Display *) {
  if (running_child > 0)
    kill(running_child, SIGKILL);
  if (worker_server && worker_server->pid > 0)
    kill(worker_server->pid, SIGKILL);
  char line[64];
  int n = snprintf(line, sizeof line, "%ld RETRY\n", running_case);
  if (result_fd >= 0 && write(result_fd, line, static_cast<size_t>(n)) < 0)
    _exit(4);
  _exit(3);
}

std::vector<unsigned long> cardinal_property(Display *dpy, Window w,
                                             Atom prop) {
  std::vector<unsigned long> out;
  Atom actual = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char *data = nullptr;
  if (XGetWindowProperty(dpy, w, prop, 0, 4, False, XA_CARDINAL, &actual,
                         &format, &n, &after, &data) == Success &&
      data && actual == XA_CARDINAL && format == 32) {
    auto *items = reinterpret_cast<unsigned long *>(data);
    out.assign(items, items + n);
  }
  if (data)
    XFree(data);
  return out;
}

// How the program can be told to quit, once it shows itself.
struct Target {
  Window window = None;
  bool keys = false; // reads keys there; else watches its structure
};

// The program's windows (by _NET_WM_PID) and the windows it has selected
// input on; only it selects input anywhere on this server.
Target find_target(Display *dpy, pid_t pid, Window foreign) {
  Target t;
  Atom net_wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
  for (int s = 0; s < ScreenCount(dpy); s++) {
    Window root = RootWindow(dpy, s), r, parent, *kids = nullptr;
    unsigned n = 0;
    if (XQueryTree(dpy, root, &r, &parent, &kids, &n)) {
      for (unsigned i = 0; i < n; i++) {
        auto p = cardinal_property(dpy, kids[i], net_wm_pid);
        if (p.size() == 1 && p[0] == static_cast<unsigned long>(pid)) {
          t.window = kids[i];
          t.keys = true;
          break;
        }
      }
      if (kids)
        XFree(kids);
    }
    if (t.window)
      return t;
  }
  std::vector<Window> candidates;
  if (foreign)
    candidates.push_back(foreign);
  for (int s = 0; s < ScreenCount(dpy); s++)
    candidates.push_back(RootWindow(dpy, s));
  for (Window w : candidates) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a))
      continue;
    if (a.all_event_masks & KeyPressMask)
      return Target{w, true};
    if (a.all_event_masks & StructureNotifyMask)
      return Target{w, false};
  }
  return t;
}

void send_key(Display *dpy, Window w, KeySym sym, unsigned state) {
  XEvent e = {};
  e.xkey.type = KeyPress;
  e.xkey.display = dpy;
  e.xkey.window = w;
  e.xkey.root = DefaultRootWindow(dpy);
  e.xkey.keycode = XKeysymToKeycode(dpy, sym);
  e.xkey.state = state;
  e.xkey.same_screen = True;
  e.xkey.x = e.xkey.y = 5;
  XSendEvent(dpy, w, True, KeyPressMask, &e);
  e.xkey.type = KeyRelease;
  XSendEvent(dpy, w, True, KeyReleaseMask, &e);
}

void send_message(Display *dpy, Window w, long mask, Atom type, long d0) {
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.display = dpy;
  e.xclient.window = w;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = d0;
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, w, False, mask, &e);
}

void quit(Display *dpy, const Target &t) {
  if (t.keys) {
    send_key(dpy, t.window, XK_q, 0);
  } else {
    send_message(dpy, t.window, StructureNotifyMask,
                 XInternAtom(dpy, "WM_PROTOCOLS", False),
                 static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False)));
  }
  XSync(dpy, False);
}

// What another client might do to the program mid-run.
void poke(Display *dpy, const Target &t, const Case &c) {
  switch (c.poke) {
  case 1:
    XResizeWindow(dpy, t.window, static_cast<unsigned>(c.poke_a),
                  static_cast<unsigned>(c.poke_b));
    break;
  case 2: {
    static const KeySym keys[] = {XK_space, XK_Tab, XK_Return, XK_a,
                                  XK_Left,  XK_Prior, XK_Shift_L, XK_F1};
    send_key(dpy, t.window, keys[c.poke_a % 8], c.poke_b % 2 ? ShiftMask : 0);
    break;
  }
  case 3: {
    XEvent e = {};
    e.xbutton.type = ButtonPress;
    e.xbutton.display = dpy;
    e.xbutton.window = t.window;
    e.xbutton.root = DefaultRootWindow(dpy);
    e.xbutton.button = static_cast<unsigned>(c.poke_a % 9 + 1);
    e.xbutton.same_screen = True;
    XSendEvent(dpy, t.window, True, ButtonPressMask, &e);
    e.xbutton.type = ButtonRelease;
    XSendEvent(dpy, t.window, True, ButtonReleaseMask, &e);
    break;
  }
  case 4:
    send_message(dpy, t.window, t.keys ? NoEventMask : StructureNotifyMask,
                 XInternAtom(dpy, "WM_PROTOCOLS", False),
                 c.poke_a % 2 ? static_cast<long>(XInternAtom(
                                    dpy, "_NET_WM_PING", False))
                              : c.poke_b);
    break;
  case 5:
    send_message(dpy, t.window, t.keys ? NoEventMask : StructureNotifyMask,
                 static_cast<Atom>(c.poke_a % 2 ? c.poke_b : 0), c.poke_a);
    break;
  default:
    XMoveWindow(dpy, t.window, static_cast<int>(c.poke_a - 1500),
                static_cast<int>(c.poke_b - 1500));
  }
  XSync(dpy, False);
}

// A window of ours for the program to draw into: the default visual or
// another one of the screen, and on the 8-bit screen perhaps a colormap
// without a free cell.
Window make_foreign(Display *dpy, const Case &c, Colormap *made) {
  int scr = c.screen < ScreenCount(dpy) ? c.screen : 0;
  Window root = RootWindow(dpy, scr);
  Visual *visual = DefaultVisual(dpy, scr);
  int depth = DefaultDepth(dpy, scr);
  Colormap cmap = None;
  if (c.foreign_other_visual) {
    XVisualInfo tmpl = {};
    tmpl.screen = scr;
    int n = 0;
    XVisualInfo *vi = XGetVisualInfo(dpy, VisualScreenMask, &tmpl, &n);
    if (vi && n > 0) {
      XVisualInfo &v = vi[(c.foreign_w + c.foreign_h) % n];
      visual = v.visual;
      depth = v.depth;
    }
    if (vi)
      XFree(vi);
  }
  if (visual != DefaultVisual(dpy, scr) || c.foreign_full_colormap) {
    bool writable = visual->c_class == PseudoColor ||
                    visual->c_class == GrayScale ||
                    visual->c_class == DirectColor;
    cmap = XCreateColormap(dpy, root, visual, AllocNone);
    if (c.foreign_full_colormap && writable) {
      unsigned long pixels[256], masks[1];
      int cells = visual->map_entries < 256 ? visual->map_entries : 256;
      while (cells > 0 &&
             !XAllocColorCells(dpy, cmap, False, masks, 0, pixels,
                               static_cast<unsigned>(cells)))
        cells--;
    }
  }
  XSetWindowAttributes a = {};
  unsigned long mask = CWBorderPixel | CWBackPixel;
  if (cmap) {
    a.colormap = cmap;
    mask |= CWColormap;
  }
  Window w = XCreateWindow(dpy, root, 10, 10, c.foreign_w, c.foreign_h, 0,
                           depth, InputOutput, visual, mask, &a);
  if (w && !c.foreign_unmapped)
    XMapWindow(dpy, w);
  XSync(dpy, False);
  *made = cmap;
  return w;
}

struct Outcome {
  std::string kind; // "" when nothing was found
  std::string detail;
  std::string command;
};

std::string read_file(const std::string &path, size_t limit) {
  std::string out;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f)
    return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0 && out.size() < limit)
    out.append(buf, n);
  fclose(f);
  return out;
}

const char *signal_name(int sig) {
  const char *s = sigabbrev_np(sig);
  return s ? s : "?";
}

// Runs one case to its end and judges it.
Outcome run_case(Server &server, const Case &c, const std::string &dir) {
  Display *dpy = server.dpy;
  XSetErrorHandler(ignore_x_errors);
  Colormap cmap = None;
  Window foreign = c.foreign ? make_foreign(dpy, c, &cmap) : None;
  Ids ids;
  ids.window = foreign;
  int scr = c.screen < ScreenCount(dpy) ? c.screen : 0;
  ids.root = RootWindow(dpy, scr);
  XVisualInfo tmpl = {};
  tmpl.screen = scr;
  int nvis = 0;
  if (XVisualInfo *vi = XGetVisualInfo(dpy, VisualScreenMask, &tmpl, &nvis)) {
    for (int i = 0; i < nvis; i++)
      ids.visuals.push_back(vi[i].visualid);
    XFree(vi);
  }
  std::string disp = display_name(server);
  Outcome out;
  out.command = command_text(c, ids, disp.c_str(), false);

  std::vector<std::string> args;
  args.push_back(c.argv0.empty() ? cfg.program : c.argv0);
  for (const auto &a : c.args)
    args.push_back(resolve(a, ids));
  std::vector<std::string> env;
  for (char **e = environ; *e; e++) {
    if (!strncmp(*e, "NOCTURNE_WINDOW=", 16) || !strncmp(*e, "DISPLAY=", 8) ||
        !strncmp(*e, "WAYLAND_DISPLAY=", 16) ||
        (cfg.wayland && !strncmp(*e, "XDG_RUNTIME_DIR=", 16)))
      continue;
    env.push_back(*e);
  }
  if (cfg.wayland && worker_compositor) {
    env.push_back("XDG_RUNTIME_DIR=" + worker_compositor->runtime_dir);
    env.push_back("WAYLAND_DISPLAY=" + worker_compositor->socket);
  } else {
    env.push_back("DISPLAY=" + disp + "." + std::to_string(c.screen));
  }
  if (c.set_env)
    env.push_back("NOCTURNE_WINDOW=" + resolve(c.env_value, ids));
  std::vector<char *> argv, envp;
  for (auto &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto &e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string err_path = dir + "/stderr";
  int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    setpgid(0, 0);
    execve(cfg.program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(err);
  running_child = pid;

  int status = 0;
  bool exited = false, signalled_by_us = false, quit_sent = false;
  double start = now();
  auto reap = [&](double until) {
    while (now() < until) {
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid)
        return true;
      sleep_seconds(0.02);
    }
    return false;
  };
  Target t;
  if (cfg.wayland) {
    // No window to look for on the X server: it draws for the run time,
    // or ends before, and is then asked to end.
    if (!(exited = reap(start + cfg.run_seconds))) {
      kill(pid, SIGTERM);
      signalled_by_us = true;
      quit_sent = true;
      exited = reap(now() + cfg.quit_bound);
    }
  }
  // Start-up: until the program shows itself, exits, or the bound passes.
  while (!cfg.wayland && !exited && now() - start < cfg.start_bound) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      break;
    }
    t = find_target(dpy, pid, foreign);
    if (t.window)
      break;
    sleep_seconds(0.02);
  }
  if (!exited && t.window) {
    double ready = now();
    if (c.poke && !(exited = reap(ready + cfg.run_seconds / 2)))
      poke(dpy, t, c);
    if (!exited && !(exited = reap(ready + cfg.run_seconds))) {
      quit(dpy, t);
      quit_sent = true;
      exited = reap(now() + cfg.quit_bound);
    }
  } else if (!exited && !cfg.wayland) {
    // Alive, yet no window and no input selected anywhere: every way to a
    // window selects input long before this, so it is stuck.
    kill(pid, SIGTERM);
    signalled_by_us = true;
    exited = reap(now() + cfg.quit_bound);
    out.kind = "hang";
    out.detail = "neither exited nor showed itself within the start bound";
  }
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    out.kind = "hang";
    out.detail = quit_sent ? "no exit within the bound after the quit"
                           : "no exit within the bound after SIGTERM";
  }
  running_child = -1;
  if (foreign)
    XDestroyWindow(dpy, foreign);
  if (cmap)
    XFreeColormap(dpy, cmap);
  XSync(dpy, False);

  std::string text = read_file(err_path, 4 << 20);
  bool server_ok = server_alive(server);
  if (!out.kind.empty()) {
  } else if (WIFSIGNALED(status) &&
             !(signalled_by_us && WTERMSIG(status) == SIGTERM)) {
    out.kind = "signal";
    out.detail = std::string("killed by SIG") + signal_name(WTERMSIG(status));
  } else if (text.find("Sanitizer") != std::string::npos ||
             text.find("runtime error:") != std::string::npos) {
    out.kind = "sanitizer";
    size_t at = text.find("ERROR: ");
    if (at == std::string::npos)
      at = text.find("runtime error:");
    out.detail = text.substr(at, text.find('\n', at) - at);
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0 &&
             WEXITSTATUS(status) != 1 && WEXITSTATUS(status) != 255) {
    out.kind = "status";
    out.detail = "exit status " + std::to_string(WEXITSTATUS(status));
  } else if (!server_ok) {
    out.kind = "server";
    out.detail = "the X server died during the case";
  } else if (cfg.wayland &&
             text.find("lost the connection") != std::string::npos &&
             worker_compositor && compositor_alive(*worker_compositor)) {
    out.kind = "lost-wayland";
    out.detail = "reported a lost connection to a live compositor";
  } else if (cfg.wayland && WIFEXITED(status) && WEXITSTATUS(status) == 255) {
    out.kind = "status";
    out.detail = "exit status 255";
  } else if (!cfg.wayland &&
             text.find("lost the connection") != std::string::npos) {
    out.kind = "lost-x";
    out.detail = "reported a lost connection to a live server";
  } else if (!cfg.allow_x_errors && WIFEXITED(status) &&
             WEXITSTATUS(status) == 255 && !c.maybe_bad_window &&
             text.find("X error") != std::string::npos) {
    out.kind = "x-error";
    size_t at = text.find("Failed request:");
    out.detail = at == std::string::npos
                     ? "X error"
                     : text.substr(at, text.find('\n', at) - at);
  }
  if (cfg.verbose) {
    fprintf(stderr, "case %ld: %s %d%s\n", c.number,
            WIFSIGNALED(status) ? "signal" : "status",
            WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status),
            t.window ? "" : " (never showed itself)");
  }
  if (!out.kind.empty()) {
    std::string path = cfg.out + "/findings/seed-" + std::to_string(cfg.seed) +
                       "-case-" + std::to_string(c.number) + ".txt";
    FILE *f = fopen(path.c_str(), "w");
    if (f) {
      fprintf(f, "finding: %s (%s)\nrepro: %s\ncommand: %s\n%s%sstderr:\n",
              out.kind.c_str(), out.detail.c_str(), repro_text(c).c_str(),
              out.command.c_str(), foreign_text(c).c_str(),
              c.foreign ? "\n" : "");
      fwrite(text.data(), 1, text.size(), f);
      fclose(f);
    }
    out.detail += "; report " + path;
  }
  return out;
}

// --------------------------------------------------------------- workers

struct Worker {
  pid_t pid = -1;
  int to = -1, from = -1; // command pipe, result pipe
  long busy = -1;         // the case it runs, -1 when idle
  bool busy_big = false;
  std::string buffer;
};

// The worker's loop: case numbers in, one result line per case out.
[[noreturn]] void worker_main(int index, int in, int out) {
  signal(SIGPIPE, SIG_IGN);
  std::string dir = cfg.out + "/w" + std::to_string(index);
  mkdir(dir.c_str(), 0755);
  Server server;
  worker_server = &server;
  result_fd = out;
  XSetIOErrorHandler(on_io_error);
  Compositor compositor;
  if (cfg.wayland)
    worker_compositor = &compositor;
  FILE *cmds = fdopen(in, "r");
  char line[64];
  while (fgets(line, sizeof line, cmds)) {
    long number = atol(line);
    running_case = number;
    if (cfg.wayland && !compositor_alive(compositor)) {
      compositor_stop(compositor);
      int tries = 0;
      while (!compositor_start(compositor, dir) && ++tries < 5)
        sleep_seconds(1);
      if (!compositor_alive(compositor)) {
        dprintf(out, "%ld ERROR could not start weston\n", number);
        _exit(2);
      }
    }
    if (!server_alive(server)) {
      server_stop(server);
      int tries = 0;
      while (!server_start(server) && ++tries < 5)
        sleep_seconds(1);
      if (!server.dpy) {
        dprintf(out, "%ld ERROR could not start Xvfb\n", number);
        _exit(2);
      }
    }
    Case c = make_case(cfg.seed, number);
    Outcome o = run_case(server, c, dir);
    std::string msg = std::to_string(number) + " OK\n";
    if (!o.kind.empty())
      msg = std::to_string(number) + " " + o.kind + "\t" + o.detail + "\t" +
            o.command + "\n";
    if (write(out, msg.data(), msg.size()) < 0)
      break;
  }
  server_stop(server);
  compositor_stop(compositor);
  _exit(0);
}

// The driver's ends of every worker's pipes: a new worker closes them, or
// an old worker would never see the end of its commands.
std::vector<int> driver_fds;

bool spawn(Worker &w, int index) {
  int a[2], b[2];
  if (pipe2(a, O_CLOEXEC) || pipe2(b, O_CLOEXEC))
    return false;
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    close(a[1]);
    close(b[0]);
    for (int fd : driver_fds)
      close(fd);
    worker_main(index, a[0], b[1]);
  }
  driver_fds.push_back(a[1]);
  driver_fds.push_back(b[0]);
  close(a[0]);
  close(b[1]);
  w.pid = pid;
  w.to = a[1];
  w.from = b[0];
  w.busy = -1;
  w.buffer.clear();
  return pid > 0;
}

void retire(Worker &w) {
  driver_fds.erase(std::remove_if(driver_fds.begin(), driver_fds.end(),
                                  [&](int fd) { return fd == w.to || fd == w.from; }),
                   driver_fds.end());
  if (w.to >= 0)
    close(w.to);
  if (w.from >= 0)
    close(w.from);
  w.to = w.from = -1;
  if (w.pid > 0) {
    int st;
    waitpid(w.pid, &st, 0);
  }
  w.pid = -1;
}

// ---------------------------------------------------------- program info

// The program's own options, as its usage text lists them. -help needs
// no display and prints on standard output.
bool read_program_options() {
  int fds[2];
  if (pipe(fds) != 0)
    return false;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 2);
    unsetenv("DISPLAY");
    execl(cfg.program.c_str(), cfg.program.c_str(), "-help",
          static_cast<char *>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0)
    text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int st;
  waitpid(pid, &st, 0);
  size_t at = text.find("Options include:");
  if (at == std::string::npos) {
    fprintf(stderr, "progfuzz: %s -help lists no options:\n%s",
            cfg.program.c_str(), text.c_str());
    return false;
  }
  // "--name" or "--name <arg>", separated by commas, up to the full stop.
  std::string list = text.substr(at + 16);
  size_t pos = 0;
  while ((pos = list.find("--", pos)) != std::string::npos) {
    size_t end = pos + 2;
    while (end < list.size() && (isalnum(static_cast<unsigned char>(list[end])) ||
                                 list[end] == '-'))
      end++;
    Option o;
    o.name = list.substr(pos + 2, end - pos - 2);
    o.has_arg = list.compare(end, 6, " <arg>") == 0;
    o.kind = o.has_arg ? kind_of_option(o.name) : K_NONE;
    if (!o.name.empty())
      program_options.push_back(o);
    pos = end;
  }
  if (program_options.empty()) {
    fprintf(stderr, "progfuzz: no options in %s -help\n", cfg.program.c_str());
    return false;
  }
  return true;
}

// ------------------------------------------------------------------ main

[[noreturn]] void usage() {
  fprintf(stderr,
          "usage: progfuzz --program PATH [--seed S] [--cases N | --time "
          "SECONDS]\n"
          "                [--first K] [--case K] [-j WORKERS] [--out DIR]\n"
          "                [--max-geometry PX] [--max-font-size PT]\n"
          "                [--avoid fps-font,full-colormap]\n"
          "                [--allow-x-errors] [--start-bound S] [--quit-bound "
          "S]\n"
          "                [--run-seconds S] [--print] [--verbose] "
          "[--wayland]\n");
  exit(2);
}

void parse_args(int argc, char **argv) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc)
        usage();
      return argv[++i];
    };
    if (a == "--program")
      cfg.program = value();
    else if (a == "--seed")
      cfg.seed = strtoull(value().c_str(), nullptr, 0);
    else if (a == "--cases")
      cfg.cases = atol(value().c_str());
    else if (a == "--first")
      cfg.first = atol(value().c_str());
    else if (a == "--case")
      cfg.single = atol(value().c_str());
    else if (a == "--time")
      cfg.time_budget = atof(value().c_str());
    else if (a == "-j" || a == "--jobs")
      cfg.workers = atoi(value().c_str());
    else if (a.rfind("-j", 0) == 0 && a.size() > 2)
      cfg.workers = atoi(a.c_str() + 2);
    else if (a == "--out")
      cfg.out = value();
    else if (a == "--max-geometry")
      cfg.max_geometry = atol(value().c_str());
    else if (a == "--max-font-size")
      cfg.max_font_size = atol(value().c_str());
    else if (a == "--avoid") {
      std::string list = value() + ",";
      for (size_t at; (at = list.find(',')) != std::string::npos;
           list.erase(0, at + 1)) {
        std::string v = list.substr(0, at);
        if (v == "fps-font")
          cfg.avoid_fps_font = true;
        else if (v == "full-colormap")
          cfg.avoid_full_colormap = true;
        else if (!v.empty())
          usage();
      }
    } else if (a == "--allow-x-errors")
      cfg.allow_x_errors = true;
    else if (a == "--start-bound")
      cfg.start_bound = atof(value().c_str());
    else if (a == "--quit-bound")
      cfg.quit_bound = atof(value().c_str());
    else if (a == "--run-seconds")
      cfg.run_seconds = atof(value().c_str());
    else if (a == "--print")
      cfg.print_only = true;
    else if (a == "--verbose")
      cfg.verbose = true;
    else if (a == "--wayland")
      cfg.wayland = true;
    else
      usage();
  }
  if (cfg.program.empty() || cfg.workers < 1)
    usage();
  if (cfg.program.find('/') == std::string::npos)
    cfg.program = "./" + cfg.program;
  char *real = realpath(cfg.program.c_str(), nullptr);
  if (!real) {
    fprintf(stderr, "progfuzz: no program %s\n", cfg.program.c_str());
    exit(2);
  }
  cfg.program = real;
  free(real);
  if (cfg.single >= 0) {
    cfg.first = cfg.single;
    cfg.cases = 1;
    cfg.workers = 1;
  }
}

} // namespace

int main(int argc, char **argv) {
  parse_args(argc, argv);
  signal(SIGPIPE, SIG_IGN);
  if (!read_program_options())
    return 2;
  if (cfg.print_only) {
    for (long k = cfg.first; k < cfg.first + cfg.cases; k++) {
      Case c = make_case(cfg.seed, k);
      printf("%ld: %s\n", k, command_text(c, Ids{}, ":N", true).c_str());
    }
    return 0;
  }
  mkdir(cfg.out.c_str(), 0755);
  mkdir((cfg.out + "/findings").c_str(), 0755);

  std::vector<Worker> workers(static_cast<size_t>(cfg.workers));
  for (size_t i = 0; i < workers.size(); i++)
    if (!spawn(workers[i], static_cast<int>(i))) {
      fprintf(stderr, "progfuzz: cannot start a worker\n");
      return 2;
    }

  double start = now();
  long next = cfg.first;
  long last = cfg.time_budget > 0 ? -1 : cfg.first + cfg.cases;
  std::deque<long> retry, deferred;
  std::vector<long> retried;
  long done = 0, findings = 0;
  bool big_running = false;
  std::vector<std::string> kinds;
  auto more = [&] {
    if (!retry.empty() || !deferred.empty())
      return true;
    if (cfg.time_budget > 0)
      return now() - start < cfg.time_budget;
    return next < last;
  };
  // The next case for a worker; a big one waits while another runs.
  auto take = [&](long *number, bool *big) {
    if (!retry.empty()) {
      *number = retry.front();
      retry.pop_front();
      *big = make_case(cfg.seed, *number).big;
      if (*big && big_running) {
        deferred.push_back(*number);
        return false;
      }
      return true;
    }
    if (!big_running && !deferred.empty()) {
      *number = deferred.front();
      deferred.pop_front();
      *big = true;
      return true;
    }
    for (int scan = 0; scan < 64; scan++) {
      if (cfg.time_budget > 0 ? now() - start >= cfg.time_budget
                              : next >= last)
        return false;
      long k = next++;
      bool b = make_case(cfg.seed, k).big;
      if (b && big_running) {
        deferred.push_back(k);
        continue;
      }
      *number = k;
      *big = b;
      return true;
    }
    return false;
  };
  double last_report = start;
  for (;;) {
    for (size_t i = 0; i < workers.size(); i++) {
      Worker &w = workers[i];
      if (w.busy >= 0 || w.pid < 0 || !more())
        continue;
      long k;
      bool b;
      if (!take(&k, &b))
        continue;
      w.busy = k;
      w.busy_big = b;
      if (b)
        big_running = true;
      dprintf(w.to, "%ld\n", k);
    }
    bool any_busy = false;
    std::vector<pollfd> fds;
    for (auto &w : workers) {
      if (w.busy >= 0)
        any_busy = true;
      fds.push_back({w.from, POLLIN, 0});
    }
    if (!any_busy && !more())
      break;
    if (poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR)
      break;
    for (size_t i = 0; i < workers.size(); i++) {
      Worker &w = workers[i];
      if (!(fds[i].revents & (POLLIN | POLLHUP)))
        continue;
      char buf[65536];
      ssize_t n = read(w.from, buf, sizeof buf);
      if (n > 0)
        w.buffer.append(buf, static_cast<size_t>(n));
      size_t nl;
      while ((nl = w.buffer.find('\n')) != std::string::npos) {
        std::string line = w.buffer.substr(0, nl);
        w.buffer.erase(0, nl + 1);
        long k = atol(line.c_str());
        std::string rest = line.substr(line.find(' ') + 1);
        if (rest == "RETRY")
          continue; // the worker is going; handled below
        if (w.busy_big)
          big_running = false;
        w.busy = -1;
        done++;
        if (rest.rfind("OK", 0) == 0)
          continue;
        if (rest.rfind("ERROR", 0) == 0) {
          fprintf(stderr, "progfuzz: worker %zu: %s\n", i, rest.c_str());
          continue;
        }
        findings++;
        size_t t1 = rest.find('\t'), t2 = rest.find('\t', t1 + 1);
        std::string kind = rest.substr(0, t1);
        kinds.push_back(kind);
        Case c = make_case(cfg.seed, k);
        printf("FINDING seed %" PRIu64 " case %ld: %s: %s\n  repro:   %s\n"
               "  command: %s\n",
               cfg.seed, k, kind.c_str(),
               rest.substr(t1 + 1, t2 - t1 - 1).c_str(), repro_text(c).c_str(),
               rest.substr(t2 + 1).c_str());
        if (c.foreign)
          printf("  (%s)\n", foreign_text(c).c_str());
        fflush(stdout);
      }
      if (n <= 0) {
        // The worker ended: its server went away under it. Run the case
        // again once on a fresh worker.
        long k = w.busy;
        bool was_big = w.busy_big;
        retire(w);
        if (k >= 0) {
          if (was_big)
            big_running = false;
          if (std::find(retried.begin(), retried.end(), k) == retried.end()) {
            retried.push_back(k);
            retry.push_back(k);
          } else {
            findings++;
            kinds.push_back("server");
            done++;
            printf("FINDING seed %" PRIu64 " case %ld: server: the X server "
                   "went away twice\n  repro:   %s\n",
                   cfg.seed, k, repro_text(make_case(cfg.seed, k)).c_str());
          }
        }
        w.busy = -1;
        if (!spawn(w, static_cast<int>(i)))
          fprintf(stderr, "progfuzz: cannot restart worker %zu\n", i);
      }
    }
    if (now() - last_report > 30) {
      last_report = now();
      fprintf(stderr, "progfuzz: %ld cases, %ld findings, %.0f s\n", done,
              findings, now() - start);
    }
  }
  for (auto &w : workers)
    retire(w);
  std::sort(kinds.begin(), kinds.end());
  std::string summary;
  for (size_t i = 0; i < kinds.size();) {
    size_t j = i;
    while (j < kinds.size() && kinds[j] == kinds[i])
      j++;
    summary += " " + kinds[i] + "=" + std::to_string(j - i);
    i = j;
  }
  printf("progfuzz: seed %" PRIu64 ", cases %ld..%ld: %ld run, %ld findings%s"
         ", %.0f s with %d workers\n",
         cfg.seed, cfg.first, next - 1 < cfg.first ? cfg.first : next - 1,
         done, findings, summary.c_str(), now() - start, cfg.workers);
  return findings ? 1 : 0;
}
