// The Wayland host's decisions that need no compositor: how the command
// line reads its words, X-only options, the usage text, layer names,
// geometry, configured sizes, scales, keys and buttons, and colour texts
// read without a server.
#include <gtest/gtest.h>

#include "base/message_text.h"
#include "base/resources.h"
#include "host/wayland/client.h"
#include "host/wayland/startup.h"

#include <cstdlib>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>


namespace {

// Xlib declares these members as plain char *, hence the casts; the literals behind them must
// never be written to. Every row shares the specifier .probe, so the tests tell options apart by
// name and kind and never by the resource they set.
XrmOptionDescRec row(const char *name, XrmOptionKind kind) {
  return {const_cast<char *>(name), const_cast<char *>(".probe"), kind,
          nullptr};
}

// The mode's options as the adapter hands them over, and "-name", an
// option of the host's kind (a value follows) that the code has never
// heard of: the command line's reading must come from the table alone.
const XrmOptionDescRec MODE_OPTIONS[] = {
    row("-engine", XrmoptionSepArg), row("-move", XrmoptionNoArg),
    row("-no-move", XrmoptionNoArg), row("-spin", XrmoptionNoArg),
    row("-no-spin", XrmoptionNoArg), row("-delay", XrmoptionSepArg),
    row("-name", XrmoptionSepArg),   {nullptr, nullptr, XrmoptionNoArg, nullptr},
};

struct OptionTable {
  // Must stay declared before rows. Members are initialised in order of declaration, and the
  // initialiser of rows writes through &listed; the other way round, the = 0 would run afterwards
  // and wipe the number out.
  int listed = 0;
  std::vector<XrmOptionDescRec> rows =
      wayland_option_table(MODE_OPTIONS, &listed);
  // All rows, the X-only ones too. Reading and ambiguity need this number; listed, the smaller
  // one, only bounds what the usage text shows.
  int count() const { return static_cast<int>(rows.size()); }
};

// Puts the program's name at index 0, as main would see it, so the result is never empty. There is
// no closing null pointer: callees have to go by the count passed beside it.
std::vector<const char *> command_line(std::vector<const char *> words) {
  words.insert(words.begin(), "engine-wayland");
  return words;
}

} // namespace

TEST(WaylandStartup, XOnlyOptionsSayWhatToUseInstead) {
  struct Case {
    std::vector<const char *> words;
    const char *named; // the option the line names, null: not X-only
  };
  // The name in the second column is the full one however the word was cut or dashed: --disp is
  // reported as -display. -mo stays silent because it begins both -mono and the mode's -move,
  // while -mon leaves only -mono.
  const Case cases[] = {
      {{"-root"}, "-root"},         {{"--root"}, "-root"},
      {{"-window-id"}, "-window-id"}, {{"-visual"}, "-visual"},
      {{"-install"}, "-install"},   {{"-mono"}, "-mono"},
      {{"-pair"}, "-pair"},         {{"-display"}, "-display"},
      {{"-engine"}, nullptr},       {{"-delay"}, nullptr},
      {{"-fps"}, nullptr},          {{"root"}, nullptr},
      {{"-layer"}, nullptr},        {{"-fullscreen"}, nullptr},
      // A beginning that only an X option has is that option; one that a
      // Wayland or mode option shares is ambiguous, as on X.
      {{"-disp"}, "-display"},      {{"--disp"}, "-display"},
      {{"-mon"}, "-mono"},          {{"-r"}, "-root"},
      {{"-mo"}, nullptr},           {{"-d"}, nullptr},
      {{"-f"}, nullptr},            {{"-"}, nullptr},
      {{"--"}, nullptr},
      // An option's value is never an option.
      {{"-engine", "-root"}, nullptr},  {{"-engine", "--root"}, nullptr},
      {{"-eng", "-mono"}, nullptr},     {{"--engine", "-pair"}, nullptr},
      {{"-delay", "-display"}, nullptr}, {{"-layer", "-visual"}, nullptr},
      {{"-geometry", "-install"}, nullptr}, {{"-xrm", "-root"}, nullptr},
      {{"-x", "-root"}, nullptr},       {{"-name", "-root"}, nullptr},
      // One word, no more; words after a value are options again.
      {{"-engine", "x", "-pair"}, "-pair"},
      {{"-engine", "-engine", "-root"}, "-root"},
      {{"-fps", "-root"}, "-root"},
      // A word that selects nothing takes no value.
      {{"-mo", "-root"}, "-root"},      {{"foo", "-visual"}, "-visual"},
  };
  OptionTable t;
  for (const Case &c : cases) {
    std::vector<const char *> argv = command_line(c.words);
    std::string shown = argv.back();
    std::string line = wayland_x_only_message(
        "engine-wayland", static_cast<int>(argv.size()), argv.data(),
        t.rows.data(), t.count());
    // An empty line is the answer for "nothing to complain of".
    if (!c.named) {
      EXPECT_EQ(line, "") << shown;
      continue;
    }
    // rfind with position 0 can match only at the very start, so this compares a prefix. The
    // advice after the last colon is left free to change.
    EXPECT_EQ(line.rfind(std::string("engine-wayland: ") + c.named +
                             " is an X option, meaningless on Wayland: ",
                         0),
              0u)
        << shown << ": " << line;
    // The first newline being the last character means one line, and a finished one. An empty text
    // would pass here, as both sides wrap to npos; the prefix check above is what excludes it.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
  }
}

TEST(WaylandStartup, TheWordAfterAnOptionThatTakesOneIsItsValue) {
  struct Case {
    std::vector<const char *> words;
    const char *reading; // per word: o option, v value, - neither
    const char *options; // the rows the o words select, blank-separated
  };
  // In the third case -mo is ambiguous, selects nothing and so claims no value; -fps after it is
  // then read as an option, and x, which follows an option without a value, is neither. A final
  // option whose value is absent still counts as an option, as the lone -delay shows.
  const Case cases[] = {
      {{"-engine", "--root", "--fps"}, "ovo", "-engine -fps"},
      {{"-xrm", "*delay: 1", "-x", "-no-move"}, "ovov", "-xrm -xrm"},
      {{"-mo", "-fps", "x"}, "-o-", "-fps"},
      {{"-name", "-name", "-name"}, "ovo", "-name -name"},
      {{"-eng", "-spin", "-spi"}, "ovo", "-engine -spin"},
      {{"-sp", "-fps", "-output", "-span"}, "-oov", "-fps -output"},
      {{"-delay"}, "o", "-delay"},
      {{"-mon", "-move"}, "oo", "-mono -move"},
  };
  OptionTable t;
  for (const Case &c : cases) {
    std::vector<const char *> argv = command_line(c.words);
    std::vector<WaylandWord> words = wayland_read_words(
        static_cast<int>(argv.size()), argv.data(), t.rows.data(), t.count());
    // The result runs parallel to argv, one entry per word. The loop below relies on that, so a
    // mismatch has to end the test here.
    ASSERT_EQ(words.size(), argv.size());
    EXPECT_FALSE(words[0].value || words[0].option) << "the program's name";
    std::string reading, options;
    for (size_t k = 1; k < words.size(); k++) {
      // A value is tested for first, yet the row is collected separately below. A word wrongly
      // marked as both would show v here and still spoil the list of options.
      reading += words[k].value ? 'v' : words[k].option ? 'o' : '-';
      if (words[k].option)
        options += std::string(options.empty() ? "" : " ") +
                   words[k].option->option;
    }
    EXPECT_EQ(reading, c.reading) << argv[1];
    EXPECT_EQ(options, c.options) << argv[1];
  }
}

// The X options take part in the ambiguity, but the listing never shows
// them; a word is named with its control characters escaped.
TEST(WaylandStartup, UsageTextNamesEveryOptionAWordBeginsAndListsTheOwnOnly) {
  // The usage call is given no program name, yet the expected ambiguity line starts with one; it
  // comes from this global.
  progname = "engine-wayland";
  OptionTable t;
  std::string text =
      wayland_usage_text("Engine", "-mo", t.rows.data(), t.listed, t.count());
  EXPECT_NE(text.find("\nUnrecognised option: -mo\n"
                      "engine-wayland: -mo is ambiguous: -mono, -move\n"
                      "Options include: "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("--name <arg>."), std::string::npos) << text;
  for (const char *x : {"--root", "--mono", "--display", "--pair"})
    EXPECT_EQ(text.find(x), std::string::npos) << x << "\n" << text;

  // The word holds a real escape character and a real newline. No option begins that way, so
  // "Options include" follows directly, with no line about ambiguity between.
  text = wayland_usage_text("Engine", "-\x1b[2J\n", t.rows.data(), t.listed,
                            t.count());
  EXPECT_NE(text.find("\nUnrecognised option: -\\x1b[2J\\n\nOptions include: "),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST(WaylandStartup, MessagesShowAUsersTextEscaped) {
  // The backslash is doubled as well; otherwise a typed backslash and n could not be told from an
  // escaped newline.
  EXPECT_EQ(host_message_text("top\nx\x1b[2J\\"), "top\\nx\\x1b[2J\\\\");
}

TEST(WaylandStartup, LayerNames) {
  // Starts as a kind that none of the four names gives, so the first check proves that the parser
  // wrote it. Case does not matter, as Overlay shows.
  WaylandSurfaceKind kind = WAYLAND_WINDOW;
  EXPECT_TRUE(wayland_parse_layer("background", &kind));
  EXPECT_EQ(kind, WAYLAND_LAYER_BACKGROUND);
  EXPECT_TRUE(wayland_parse_layer("Overlay", &kind));
  EXPECT_EQ(kind, WAYLAND_LAYER_OVERLAY);
  EXPECT_TRUE(wayland_parse_layer("top", &kind));
  EXPECT_EQ(kind, WAYLAND_LAYER_TOP);
  EXPECT_TRUE(wayland_parse_layer("bottom", &kind));
  EXPECT_EQ(kind, WAYLAND_LAYER_BOTTOM);
  EXPECT_FALSE(wayland_parse_layer("lock", &kind));
  EXPECT_FALSE(wayland_parse_layer("", &kind));
  EXPECT_FALSE(wayland_parse_layer(nullptr, &kind));
}

TEST(WaylandStartup, GeometryGivesTheWindowSizeOrTheDefault) {
  struct Case {
    const char *text;
    int width, height;
  };
  // The size is taken whole or not at all: 800x0 gives 1280x720, not 800x720. A position is
  // accepted and ignored, and a side too large, like 70000, counts as no size.
  const Case cases[] = {
      {"800x600", 800, 600},     {"800x600+10+20", 800, 600},
      {"+10+20", 1280, 720},     {"0x0", 1280, 720},
      {"800x0", 1280, 720},      {"junk", 1280, 720},
      {"70000x600", 1280, 720},  {nullptr, 1280, 720},
  };
  for (const Case &c : cases) {
    // Neither -1 is a valid answer, so a parser that leaves an output untouched on bad or null
    // text is caught.
    int w = -1, h = -1;
    wayland_parse_geometry(c.text, &w, &h);
    EXPECT_EQ(w, c.width) << (c.text ? c.text : "null");
    EXPECT_EQ(h, c.height) << (c.text ? c.text : "null");
  }
}

TEST(WaylandStartup, OutputNamesAreACommaList) {
  struct Case {
    const char *text;
    std::vector<std::string> names;
  };
  // Blanks and tabs are trimmed around a name but kept inside it, and empty pieces between commas
  // vanish. The star is passed on as a name like the others.
  const Case cases[] = {
      {"*", {"*"}},
      {"DP-1", {"DP-1"}},
      {"DP-1,HEADLESS-2", {"DP-1", "HEADLESS-2"}},
      {" DP-1 ,\tHDMI-A-1\t", {"DP-1", "HDMI-A-1"}},
      {",DP-1,,", {"DP-1"}},
      {"", {}},
      {" , ", {}},
      {"my output", {"my output"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(wayland_parse_outputs(c.text), c.names) << c.text;
  EXPECT_EQ(wayland_parse_outputs(nullptr), std::vector<std::string>{});
}

// A repeated -output adds names; the parse alone would keep the last.
TEST(WaylandStartup, RepeatedOutputsBecomeOneList) {
  struct Case {
    std::vector<const char *> words;
    std::vector<std::string> merged;
  };
  // The first occurrence keeps its place and its spelling, and later values join it with commas:
  // -o A --output B -outp C becomes -o A,B,C. An empty first value leaves ",B", which the list
  // parser reads as B alone. -outputs is no beginning of -output, so it is left as it stands.
  const Case cases[] = {
      {{"-output", "A"}, {"-output", "A"}},
      {{"-output", "A", "-output", "B"}, {"-output", "A,B"}},
      {{"-o", "A", "--output", "B", "-outp", "C"}, {"-o", "A,B,C"}},
      {{"-output", "A", "-fps", "-output", "B", "-layer", "top"},
       {"-output", "A,B", "-fps", "-layer", "top"}},
      {{"-output", "", "-output", "B"}, {"-output", ",B"}},
      // Values are never options, nor options values.
      {{"-engine", "-output", "-output", "B"},
       {"-engine", "-output", "-output", "B"}},
      {{"-output", "-output", "-output", "B"}, {"-output", "-output,B"}},
      {{"-xrm", "*output: A", "-output", "B"},
       {"-xrm", "*output: A", "-output", "B"}},
      // One left without its value stays for the parse to complain of.
      {{"-output", "A", "-output"}, {"-output", "A", "-output"}},
      {{"-output"}, {"-output"}},
      {{"-outputs", "A", "-output", "B"}, {"-outputs", "A", "-output", "B"}},
      {{}, {}},
  };
  OptionTable t;
  for (const Case &c : cases) {
    std::vector<const char *> argv = command_line(c.words);
    std::vector<std::string> merged =
        wayland_merge_repeated(static_cast<int>(argv.size()), argv.data(),
                               t.rows.data(), t.count(), "-output");
    std::vector<std::string> expected = c.merged;
    expected.insert(expected.begin(), "engine-wayland");
    // back() on an empty vector is undefined, and the last case has no words.
    EXPECT_EQ(merged, expected) << (c.words.empty() ? "" : c.words.back());
  }
}

// The whole start-up, files aside: what the command line and -xrm give
// the surfaces.
TEST(WaylandStartup, TheOutputsTheCommandLineNames) {
  struct Case {
    std::vector<const char *> words;
    std::vector<std::string> outputs;
  };
  // The command line beats -xrm whichever comes first, and the star is the default. In the last
  // case the first -output is the value of -engine, so the second one takes -fps as its name.
  const Case cases[] = {
      {{}, {"*"}},
      {{"-layer", "top", "-output", "HEADLESS-2"}, {"HEADLESS-2"}},
      {{"-output", "A", "-output", "B"}, {"A", "B"}},
      {{"-output", "A,B", "-outp", "C"}, {"A", "B", "C"}},
      {{"-xrm", "*output: A, B"}, {"A", "B"}},
      {{"-xrm", "*output: C", "-output", "A", "-o", "B"}, {"A", "B"}},
      {{"-output", "A", "-xrm", "*output: C"}, {"A"}},
      {{"-engine", "-output", "-output", "-fps"}, {"-fps"}},
  };
  // No resource file of the user's or XENVIRONMENT's may take part.
  char home[] = "/tmp/nocturne-home-XXXXXX";
  // mkdtemp fills in the Xs in place, hence the array. A failure returns from the test here,
  // before the environment has been touched.
  ASSERT_NE(mkdtemp(home), nullptr);
  std::string old_home = getenv("HOME") ? getenv("HOME") : "";
  // Later only tested for null, to know whether the variable was set; its text is copied because
  // changing the environment may invalidate the pointer.
  const char *env = getenv("XENVIRONMENT");
  std::string old_env = env ? env : "";
  setenv("HOME", home, 1);
  unsetenv("XENVIRONMENT");
  // A modifiable copy of the const table, including the null row that ends it.
  std::vector<XrmOptionDescRec> mode(std::begin(MODE_OPTIONS),
                                     std::end(MODE_OPTIONS));
  for (const Case &c : cases) {
    HostDescriptor desc = {};
    desc.progclass = "Engine";
    desc.options = mode.data();
    std::vector<std::string> words(c.words.begin(), c.words.end());
    words.insert(words.begin(), "engine-wayland");
    std::vector<char *> argv;
    // Pointers are taken only once words is complete: the insert above moves the strings, and
    // short ones carry their characters with them. words must outlive argv.
    for (std::string &w : words)
      argv.push_back(w.data());
    // Ends the array as main's argv does; the count passed below leaves it out.
    argv.push_back(nullptr);
    WaylandSettings s =
        wayland_start(&desc, static_cast<int>(words.size()), argv.data());
    EXPECT_EQ(s.outputs, c.outputs) << (words.size() > 1 ? words[1] : "");
  }
  setenv("HOME", old_home.c_str(), 1);
  if (env)
    setenv("XENVIRONMENT", old_env.c_str(), 1);
  rmdir(home);
}

TEST(WaylandClient, AConfigureOfZeroPicksTheFallback) {
  // Each side falls back on its own, unlike a geometry text, and a negative side counts as zero:
  // 640 by 0 gives 640 by 720.
  WaylandSize s = wayland_configured_size(0, 0, 1280, 720);
  EXPECT_EQ(s.width, 1280);
  EXPECT_EQ(s.height, 720);
  s = wayland_configured_size(640, 0, 1280, 720);
  EXPECT_EQ(s.width, 640);
  EXPECT_EQ(s.height, 720);
  s = wayland_configured_size(-5, 300, 1280, 720);
  EXPECT_EQ(s.width, 1280);
  EXPECT_EQ(s.height, 300);
}

TEST(WaylandClient, FractionalScaleRoundsAndNeverReachesZero) {
  // The scale counts in 120ths, so 120 is one to one: 1280 * 180 / 120 = 1920. Halves round up and
  // the result is at least 1. The largest case multiplies to 125827200, which still fits a 32-bit
  // int.
  EXPECT_EQ(wayland_scaled_side(1280, 120), 1280);
  EXPECT_EQ(wayland_scaled_side(1280, 240), 2560);
  EXPECT_EQ(wayland_scaled_side(1280, 180), 1920);
  EXPECT_EQ(wayland_scaled_side(101, 150), 126); // 126.25
  EXPECT_EQ(wayland_scaled_side(3, 140), 4);     // 3.5 rounds up
  EXPECT_EQ(wayland_scaled_side(0, 120), 1);
  EXPECT_EQ(wayland_scaled_side(65535, 120 * 16), 65535 * 16);
}

TEST(WaylandClient, KeysAndButtons) {
  for (char ch : {'q', 'Q', '\x03', '\x1b'})
    EXPECT_TRUE(wayland_quit_key(ch)) << int(ch);
  for (char ch : {'a', ' ', '\t', '\0', 'x'})
    EXPECT_FALSE(wayland_quit_key(ch)) << int(ch);
  // The axis chooses the pair of buttons, 4 and 5 or 6 and 7, and the sign chooses within it,
  // negative giving the lower number.
  EXPECT_EQ(wayland_wheel_button(0, -10.0), 4u);
  EXPECT_EQ(wayland_wheel_button(0, 10.0), 5u);
  EXPECT_EQ(wayland_wheel_button(1, -10.0), 6u);
  EXPECT_EQ(wayland_wheel_button(1, 10.0), 7u);
  // The codes do not map in order: 0x111 gives 3 and 0x112 gives 2, so subtracting a base would
  // swap them. A code without a button gives 0.
  EXPECT_EQ(wayland_pointer_button(0x110), 1u);
  EXPECT_EQ(wayland_pointer_button(0x112), 2u);
  EXPECT_EQ(wayland_pointer_button(0x111), 3u);
  EXPECT_EQ(wayland_pointer_button(0x113), 0u);
}

TEST(WaylandResources, ColoursReadWithoutAServer) {
  struct Case {
    const char *text;
    bool ok;
    unsigned short r, g, b;
  };
  // The two notations widen digits differently. After # they are the high bits, padded with zeros,
  // so f becomes 0xf000; after rgb: they are scaled to the full range, so f becomes 0xffff and 80
  // becomes 0x8080. Names repeat their byte: 47 * 257 is 0x2f2f.
  const Case cases[] = {
      {"#f00", true, 0xf000, 0, 0},
      {"#00ff00", true, 0, 0xff00, 0},
      {"#123456789abc", true, 0x1234, 0x5678, 0x9abc},
      {"rgb:f/80/fff", true, 0xffff, 0x8080, 0xffff},
      {"rgb:0/0/0", true, 0, 0, 0},
      {"black", true, 0, 0, 0},
      {"White", true, 0xffff, 0xffff, 0xffff},
      {"dark slate gray", true, 47 * 257, 79 * 257, 79 * 257},
      {"#12345", false, 0, 0, 0},
      {"#ggg", false, 0, 0, 0},
      {"rgb:1/2", false, 0, 0, 0},
      {"rgb:12345/0/0", false, 0, 0, 0},
      {"no such colour", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const Case &c : cases) {
    // No accepted case expects 1 in a channel, so one left unwritten shows. For refused texts the
    // channels are not checked.
    unsigned short r = 1, g = 1, b = 1;
    ASSERT_EQ(host_parse_color(c.text, &r, &g, &b), c.ok) << c.text;
    if (!c.ok)
      continue;
    EXPECT_EQ(r, c.r) << c.text;
    EXPECT_EQ(g, c.g) << c.text;
    EXPECT_EQ(b, c.b) << c.text;
  }
}
