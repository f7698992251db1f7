/*
 * Turns a seed and a case number into one randomized run of an X program: its arguments, an
 * optional environment value, a screen and window settings. make_case starts one Rng and passes it
 * with the Case to add_option, which goes through value_of to a text maker for each kind of
 * setting. Some of these makers also set flags on the Case, and make_case reads them afterwards.
 * Ids not yet known are written as markers, which resolve later replaces. program_options must
 * hold an entry before make_case runs; parse_help_options extracts such entries from help text.
 * Repeating a case needs the same seed, number, cfg and program_options.
 */
#include "tools/progfuzz/cases.h"

#include "tools/progfuzz/common.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace progfuzz {

// Must not be empty when add_option draws from it: pick on an empty vector would read element 0,
// which does not exist. The order counts too, since a draw selects by index.
std::vector<Option> program_options;

namespace {

// splitmix64: a case's generator depends only on the seed and its number.
uint64_t mix(uint64_t x) {
  // The sums and products are meant to wrap modulo 2^64, so the type has to stay unsigned; signed
  // overflow would be undefined.
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// One stream of draws for a whole case. Each result becomes the next state, so adding, removing or
// reordering a draw changes whatever is drawn after it, and old case numbers then give different
// cases.
struct Rng {
  uint64_t state;
  uint64_t next() { return state = mix(state); }
  // Yields 0 to n-1, and 0 for n of zero or less, which avoids a modulo by zero.
  long below(long n) { return n <= 0 ? 0 : static_cast<long>(next() % n); }
  // Both ends are included: range(1, 6) is 1 + below(6), so 1 to 6. If hi is less than lo the
  // result is lo.
  long range(long lo, long hi) { return lo + below(hi - lo + 1); }
  bool chance(int percent) { return below(100) < percent; }
  // The vector must not be empty. The result refers into it, so a value picked from a temporary
  // vector has to be copied within the same expression, as the callers here do.
  template <typename T> const T &pick(const std::vector<T> &v) {
    return v[below(static_cast<long>(v.size()))];
  }
};

// Placeholders for window ids known only when the case runs; generated
// texts never hold byte 1.
const std::string WIN_HEX = "\001WH\001", WIN_DEC = "\001WD\001";
const std::string ROOT_HEX = "\001RH\001", ROOT_DEC = "\001RD\001";

// Names are stored bare: resource_line puts a binding such as "*" in front, and add_option a dash
// or plus. The kind selects the maker in value_of.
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
  // Help text tells only that an option takes an argument, not what sort, so a name not listed
  // above gets free text. A new option with a typed value needs its own line here to get fitting
  // values.
  return K_STRING;
}

const std::vector<std::string> NON_UTF8 = {
    "\xff\xfe",     "\xc3\x28",        "\xc0\xaf",      "\x80",
    "\xed\xa0\x80", "caf\xe9",         "\xf8\x88\x80\x80\x80",
    "\xe2\x82",     "\xc3\xa9t\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac",
    "\xf0\x9f\x9a\x97"};

std::string random_bytes(Rng &r, long n) {
  std::string s;
  for (long i = 0; i < n; i++) {
    // Starts at 2 because 0 would end the text early once it is passed as a C string, and 1
    // delimits the markers that resolve looks for.
    int c = static_cast<int>(r.range(2, 255));
    s += static_cast<char>(c);
  }
  return s;
}

// Half the results become "x", a first entry and a second one, so the odd bytes also turn up in
// mid-text; a fifth gain a tail of 1 to 20 random bytes.
std::string non_utf8(Rng &r) {
  std::string s = r.pick(NON_UTF8);
  if (r.chance(50))
    s = "x" + s + r.pick(NON_UTF8);
  if (r.chance(20))
    s += random_bytes(r, r.range(1, 20));
  return s;
}

std::string huge(Rng &r) {
  // About 70 percent stay within 5000 bytes; the rest reach up to 100000. One such text still fits
  // Linux's limit of 131072 bytes for a single argument with 4 KiB pages.
  long n = r.chance(70) ? r.range(200, 5000) : r.range(5000, 100000);
  switch (r.below(3)) {
  case 0:
    return std::string(static_cast<size_t>(n), 'A');
  case 1:
    // All digits, so it parses as a number but is far too large for any built-in integer type.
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
  // A quarter of the draws are huge, a quarter come from non_utf8, and the remaining half from the
  // short list.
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
  // Gathers the edges of 32-bit parsing: 2147483648 is one past the largest int, and 4294967296 is
  // 2^32, which becomes 0 if cut to 32 bits. "010" is 10 in decimal but 8 where a leading zero
  // means octal.
  static const std::vector<std::string> ints = {
      "0", "1", "2", "30000", "-1", "-30000", "2147483647", "-2147483648",
      "2147483648", "4294967296", "99999999999999999999", "0x7fffffff",
      "0xffffffff", "0x80000000", "0x", "0xg", "42abc", " 7", "7 ", "1e3",
      "0x10", "010", "100000000", "-0", "+5"};
  if (r.chance(30))
    return number_text(r.range(0, 1000000));
  // Reached only when the draw above fails, so the odd share is 15 percent of the remaining 70,
  // about 10 percent overall.
  if (r.chance(15))
    return odd_value(r);
  return r.pick(ints);
}

std::string float_value(Rng &r) {
  // As doubles, 1e309 overflows to infinity and 1e-400 underflows to zero. "0x1p3" is a
  // hexadecimal float worth 8, and "1,5" reads as 1.5 only in a locale with a decimal comma.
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
  // X takes 3, 6, 9 or 12 hex digits after "#", so "#12" is too short, the longest run of f is too
  // long, and "#gggggg" has a legal length but no hex digits.
  static const std::vector<std::string> colors = {
      "black", "white", "red", "#ff0000", "#f00", "#fff000fff000",
      "rgb:1/2/3", "rgbi:0.5/0.5/0.5", "#12", "nosuchcolour",
      "#ffffffffffffffffff", "rgb:ffff/ffff/ffff", "gray50", "  blue  ",
      "CIEXYZ:0.3/0.3/0.3", "#gggggg"};
  if (r.chance(15))
    return odd_value(r);
  return r.pick(colors);
}

// A cap of zero or less means no limit. Only the upper side is bounded: capped(5000, 72) is 72,
// while capped(-1000, 72) stays -1000.
long capped(long v, long cap) { return cap > 0 && v > cap ? cap : v; }

// A font size: mostly ordinary, sometimes zero, negative or beyond what X
// can draw.
std::string font_size(Rng &r) {
  long size;
  // Five of the eight outcomes fall to the default, 1 to 72; the other three take one odd range
  // each.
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
  // Added after the cap, so a size held at 72 can still come out as "72.5".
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
  // Drawn before the switch, so its draws are used up even when another branch returns a different
  // text.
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

// Of 100 draws, 0 to 74 are ordinary, 75 to 84 tiny and 85 to 99 huge.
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
  // The cap comes before the test for big, so with cfg.max_geometry set to 4096 or less this never
  // flags a case as big.
  v = capped(v, cfg.max_geometry);
  if (v > 4096)
    c.big = true;
  return v;
}

std::string size_pair(Rng &r, Case &c) {
  SideScale a = side_scale(r);
  // The second side copies the first scale in 60 percent of cases. An independent draw also
  // matches about 60 percent of the time, so roughly 84 percent of pairs share a scale, though the
  // two numbers are still drawn separately.
  SideScale b = r.chance(60) ? a : side_scale(r);
  return number_text(side(r, c, a)) + "x" + number_text(side(r, c, b));
}

std::string geometry_value(Rng &r, Case &c) {
  static const std::vector<std::string> malformed = {
      "", "x", "100x", "x100", "abc", "100x100x", "=", "+", "-", "+-5+-5",
      "100X100", "1e3x1e3", "0x0", "-100x-100", "100x100+", "++5"};
  // Makes one signed offset, such as "+300" or "-300". One time in five the sign is swapped, so
  // 300 becomes "-300". For 0 this gives "-0", which X geometry keeps apart from "+0" because it
  // counts from the opposite edge.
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
    // Each marker for the window goes with this flag, because make_case draws the window's size
    // and state only when foreign is set.
    c.foreign = true;
    return WIN_HEX;
  case 3:
    c.foreign = true;
    return WIN_DEC;
  case 4:
    c.foreign = true;
    return " " + WIN_HEX + " ";
  case 5:
    // The root window exists on its own, so neither flag is set.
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
    // The number of visuals is not known yet, so any index from 0 to 999 is written and resolve
    // reduces it to the list's length.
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

// The name matters only for "fpsFont", which font_value treats apart. The Case is passed to the
// makers for geometry, sizes and windows, which may flag it. There is no default label, so a kind
// not listed would get string_value.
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
  // "*" is listed three times to make it the likeliest binding, 3 draws in 8. With "delay" and the
  // value 30000 the line becomes "*delay: 30000".
  static const std::vector<std::string> prefixes = {
      "*", "*", "*", ".", "Engine*", "Engine.", "engine.", "?."};
  std::string line = r.pick(prefixes) + res.name;
  line += r.chance(90) ? ": " : ":";
  line += value_of(r, c, res.kind, res.name);
  return line;
}

std::string odd_argv0(Rng &r) {
  // The X toolkit can take the application name from the last path component of argv[0], so "a.b"
  // and "a*b" put resource binding characters into that name.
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
    // In 3 percent of cases the argument is left out, so the option meets the next word, or the
    // end of the line, where its value belongs. The -xrm and toolkit branches do the same.
    if (o.has_arg && !r.chance(3))
      c.args.push_back(value_of(r, c, o.kind, o.name));
  } else if (what < 65) {
    c.args.push_back(dash + "xrm");
    if (!r.chance(3))
      c.args.push_back(resource_line(r, c));
  } else if (what < 72) {
    const Named &o = r.pick(XT_OPTIONS);
    // Only toolkit options without an argument may take the "+" form, as in "+rv".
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

} // namespace

Case make_case(uint64_t seed, long number) {
  Case c;
  c.number = number;
  // Seed and number are mixed before the xor, as a plain xor would give seed 1, case 2 and seed 2,
  // case 1 the same state. The offset keeps an equal seed and number from cancelling to zero.
  Rng r{mix(seed) ^ mix(static_cast<uint64_t>(number) + 0x1234567ull)};
  if (r.chance(20))
    c.argv0 = odd_argv0(r);
  // One case in ten has no options at all; otherwise there are 1 to 5, or 1 to 12 in a fifth of
  // those.
  long n = r.chance(10) ? 0 : r.range(1, r.chance(80) ? 5 : 12);
  for (long i = 0; i < n; i++)
    add_option(r, c);
  // Chosen independently of the options, so a case may name a window both here and on the command
  // line.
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
  // Has to follow both the options and the environment value, since either may set foreign.
  if (c.foreign) {
    c.foreign_w = static_cast<unsigned>(r.range(1, 800));
    c.foreign_h = static_cast<unsigned>(r.range(1, 600));
    c.foreign_other_visual = r.chance(15);
    c.foreign_unmapped = r.chance(10);
    // The cfg test stands last, so the chance is drawn either way and switching
    // avoid_full_colormap leaves the later draws of the case unchanged.
    c.foreign_full_colormap =
        c.screen == 1 && r.chance(50) && !cfg.avoid_full_colormap;
  }
  if (r.chance(35)) {
    c.poke = static_cast<int>(r.range(1, 6));
    c.poke_a = r.range(1, 3000);
    c.poke_b = r.range(1, 3000);
    // Only for poke 1 are the two operands held to cfg.max_geometry; other values keep the full 1
    // to 3000.
    if (c.poke == 1) {
      c.poke_a = capped(c.poke_a, cfg.max_geometry);
      c.poke_b = capped(c.poke_b, cfg.max_geometry);
    }
  }
  return c;
}

// Works on a copy and returns it, so the case keeps its markers and can be resolved again with
// other ids.
std::string resolve(const std::string &text, const Ids &ids) {
  std::string out = text;
  auto replace = [&](const std::string &ph, const std::string &by) {
    size_t at;
    // Searches from the start after each replacement. This ends because the inserted ids contain
    // no byte 1 and so can never form a new marker.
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
    // The marker is two bytes, then the index, then a closing byte 1 where atol stops. With five
    // visuals, index 12 selects 12 % 5 = 2. If the list is empty, the readable text "<visual 12>"
    // takes the marker's place.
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

// Returns false and leaves *out alone if the heading is missing. Otherwise it appends without
// clearing, and returns true even if no option follows.
bool parse_help_options(const std::string &text, std::vector<Option> *out) {
  size_t at = text.find("Options include:");
  if (at == std::string::npos)
    return false;
  // 16 is the length of the heading searched for above; the two must change together.
  std::string list = text.substr(at + 16);
  size_t pos = 0;
  while ((pos = list.find("--", pos)) != std::string::npos) {
    size_t end = pos + 2;
    // The name runs over letters, digits and dashes. From "--delay <arg>, --root" come "delay"
    // with an argument and "root" without. The cast is needed because isalnum is undefined for
    // negative char values.
    while (end < list.size() && (isalnum(static_cast<unsigned char>(list[end])) ||
                                 list[end] == '-'))
      end++;
    Option o;
    o.name = list.substr(pos + 2, end - pos - 2);
    o.has_arg = list.compare(end, 6, " <arg>") == 0;
    o.kind = o.has_arg ? kind_of_option(o.name) : K_NONE;
    if (!o.name.empty())
      out->push_back(o);
    // Moves at least past the two dashes, so a bare "--" is skipped and the loop still ends.
    pos = end;
  }
  return true;
}

} // namespace progfuzz
