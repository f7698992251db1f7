// Start-up: the pure pieces (table merging, the double-dash rewrite, the
// title line, the usage listing and its wrapping), host_start in forked
// children on private servers, and the built program's command line.
#include <gtest/gtest.h>

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/host.h"
#include "base/resources.h"
#include "base/xerror.h"
#include "host/x11/startup.h"
#include "tests/support/host_child.h"
#include "tests/support/host_window_probe.h"
#include "tests/support/run_program.h"
#include "tests/support/xvfb.h"
#include "version.h"

namespace {

// The toolkit's record has plain char pointers, so the casts drop the const of the literals. A
// record only borrows its texts: they must outlive the table, and nothing may write through them.
constexpr XrmOptionDescRec opt(const char *name, const char *specifier,
                               XrmOptionKind kind, const char *value) {
  return {const_cast<char *>(name), const_cast<char *>(specifier), kind,
          const_cast<char *>(value)};
}

// What the adapter offers for the engine mode, in its order.
XrmOptionDescRec engine_mode_options[] = {
    opt("-engine", ".engine", XrmoptionSepArg, "(none)"),
    opt("-move", ".move", XrmoptionNoArg, "True"),
    opt("-no-move", ".move", XrmoptionNoArg, "False"),
    opt("-spin", ".spin", XrmoptionNoArg, "True"),
    opt("-no-spin", ".spin", XrmoptionNoArg, "False"),
    opt("-titles", ".titles", XrmoptionNoArg, "True"),
    opt("-no-titles", ".titles", XrmoptionNoArg, "False"),
    opt("-delay", ".delay", XrmoptionSepArg, nullptr),
    opt(nullptr, nullptr, XrmoptionNoArg, nullptr),
};

// Worked by the column rules tested further down: the counter starts at 18 and goes 25, 34, 41,
// 51, 63 up to --noinstall. "-visual" adds 7 + 8, which reaches 78, so it wraps and the counter
// restarts at 7 + 26 = 33. In the same way -engine would take 73 to 88, and -no-titles 76 to 88. A
// new or renamed option moves these breaks.
const std::string ENGINE_LISTING =
    "Options include: --root, --window, --mono, --install, --noinstall, \n"
    "\t\t --visual <arg>, --window-id <arg>, --fps, --no-fps, --pair, \n"
    "\t\t --engine <arg>, --move, --no-move, --spin, --no-spin, --titles, \n"
    "\t\t --no-titles, --delay <arg>.\n";

// The title line when the title resource is unset or empty. "Engine" is the class, so a different
// argv[0] leaves this text as it is.
const std::string PLAIN_TITLE = std::string("Engine: from the Nocturne ") +
                                NOCTURNE_VERSION + " distribution (" +
                                NOCTURNE_DATE + ")";

// What precedes the complaint or the listing in a usage text: the title, then the address on a
// tabbed line with a blank line on both sides.
std::string usage_head(const std::string &title) {
  return title + "\n\n\t" + NOCTURNE_URL + "\n\n";
}

// --- pure ---

TEST(StartupMerge, OptionsHostFirstThenModeThenTerminator) {
  // Starts at a count no merge can give, so the check below fails if the call leaves it unset. The
  // expected 18 is 10 host entries plus 8 mode entries; neither terminator is counted.
  int count = -1;
  XrmOptionDescRec *merged =
      host_merge_options(host_options, engine_mode_options, &count);
  ASSERT_EQ(count, 18);
  // Host entries take indexes 0 to 9 and mode entries 10 to 17, so these probes cover both ends of
  // both parts. The terminator sits at index 18, which is the count itself.
  EXPECT_STREQ(merged[0].option, "-root");
  EXPECT_STREQ(merged[5].option, "-visual");
  EXPECT_EQ(merged[5].argKind, XrmoptionSepArg);
  EXPECT_STREQ(merged[9].option, "-pair");
  EXPECT_STREQ(merged[10].option, "-engine");
  EXPECT_STREQ(merged[10].value, "(none)");
  EXPECT_STREQ(merged[17].option, "-delay");
  EXPECT_EQ(merged[18].option, nullptr);
  EXPECT_EQ(merged[18].specifier, nullptr);
  EXPECT_EQ(merged[18].value, nullptr);
  // The merged array belongs to the caller and is released with a plain free.
  free(merged);

  // A null mode table counts as an empty one: the host's entries come back alone, still with a
  // terminator after them.
  merged = host_merge_options(host_options, nullptr, &count);
  EXPECT_EQ(count, HOST_OPTION_COUNT);
  EXPECT_EQ(merged[HOST_OPTION_COUNT].option, nullptr);
  free(merged);
}

TEST(StartupMerge, HostTablesHoldTheirEntries) {
  // Rows are compared by index, so their order is part of the check. A null in the third column
  // marks an option that takes its value from the next argument; the others carry a fixed value of
  // their own. A new host option needs its row here, because the loop runs to HOST_OPTION_COUNT.
  const char *expected[][3] = {
      {"-root", ".root", "True"},         {"-window", ".root", "False"},
      {"-mono", ".mono", "True"},         {"-install", ".installColormap", "True"},
      {"-noinstall", ".installColormap", "False"},
      {"-visual", ".visualID", nullptr},  {"-window-id", ".windowID", nullptr},
      {"-fps", ".doFPS", "True"},         {"-no-fps", ".doFPS", "False"},
      {"-pair", ".pair", "True"},
  };
  for (int k = 0; k < HOST_OPTION_COUNT; k++) {
    EXPECT_STREQ(host_options[k].option, expected[k][0]);
    EXPECT_STREQ(host_options[k].specifier, expected[k][1]);
    EXPECT_EQ(host_options[k].argKind,
              expected[k][2] ? XrmoptionNoArg : XrmoptionSepArg);
    if (expected[k][2]) {
      EXPECT_STREQ(host_options[k].value, expected[k][2]);
    }
  }
  // Both tables end in a null entry just past their count, so code may walk them either by the
  // count or up to the null.
  EXPECT_EQ(host_options[HOST_OPTION_COUNT].option, nullptr);
  EXPECT_EQ(host_defaults[HOST_DEFAULT_COUNT], nullptr);
}

TEST(StartupMerge, DefaultsCompleteDotLinesWithTheClass) {
  // One line of each kind: a loose "*" line and a line with its own class stay as they are, while
  // a line that starts with a dot gets the class put before it, so ".fromMode" becomes
  // "Engine.fromMode".
  const char *mode[] = {"*delay:\t30000", ".fromMode:\tyes", "Other.x: 1",
                        nullptr};
  char **merged = host_merge_defaults(host_defaults, mode, "Engine");
  std::vector<std::string> lines;
  for (int k = 0; merged[k]; k++)
    lines.push_back(merged[k]);
  // Nine host lines at 0 to 8, then the mode's three at 9 to 11. This must be an assertion that
  // stops the test, because the checks below index into the vector.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], "Engine.root:\t\t\tfalse");
  EXPECT_EQ(lines[1], "*geometry:\t\t1280x720");
  EXPECT_EQ(lines[7], "*windowID:\t\t");
  EXPECT_EQ(lines[8], "*desktopGrabber:\tnocturne-getimage %s");
  EXPECT_EQ(lines[9], "*delay:\t30000");
  EXPECT_EQ(lines[10], "Engine.fromMode:\tyes");
  EXPECT_EQ(lines[11], "Other.x: 1");
  // Copies, not the static texts.
  EXPECT_NE(merged[1], host_defaults[1]);
  // These compare addresses, not texts: the text of this line was already found equal above, so a
  // differing pointer means that the merge made its own copy.
  EXPECT_NE(merged[9], mode[0]);
  // The lines are copies too, so the result goes back through its own release function and not
  // through a bare free as the option table does.
  host_free_defaults(merged);

  merged = host_merge_defaults(host_defaults, nullptr, "Engine");
  int n = 0;
  while (merged[n])
    n++;
  EXPECT_EQ(n, HOST_DEFAULT_COUNT);
  host_free_defaults(merged);
}

TEST(StartupArgv, DoubleDashesLoseOneDash) {
  // Exactly one dash goes, and only from an argument that starts with two: "---x" keeps two and
  // "--" becomes "-". Single dashes, plus signs, plain words and the empty string pass unchanged.
  const char *cases[][2] = {
      {"--spin", "-spin"}, {"--", "-"},   {"-spin", "-spin"},
      {"---x", "--x"},     {"+move", "+move"}, {"-", "-"},
      {"foo", "foo"},      {"", ""},       {"--help", "-help"},
  };
  std::vector<std::string> args = {"--engine"}; // argv[0] stays as it is
  for (auto &c : cases)
    args.push_back(c[0]);
  ChildArgv a(args);
  host_rewrite_double_dashes(a.argc, a.argv.data());
  EXPECT_STREQ(a.argv[0], "--engine");
  // Case k is argument k + 1, since slot 0 holds the program name.
  for (size_t k = 0; k < std::size(cases); k++)
    EXPECT_STREQ(a.argv[k + 1], cases[k][1]) << cases[k][0];
}

TEST(StartupTitle, VersionAndDateFromTheVersionText) {
  HostVersion v = host_split_version(NOCTURNE_VERSION_TEXT);
  EXPECT_EQ(v.version, NOCTURNE_VERSION);
  EXPECT_EQ(v.date, NOCTURNE_DATE);
  struct {
    // The cases fit this rule: the version is the word after the first space, and the date is what
    // follows the first "(" up to ")" or the end of the text. So "x (a) (b)" gives "(a)" and "a",
    // and a part that is not there comes back empty.
    const char *text, *version, *date;
  } cases[] = {
      {" 5.44 (20-Mar-2020), by someone", "5.44", "20-Mar-2020"},
      {"", "", ""},
      {" 5.44", "5.44", ""},
      {" 5.44 (open", "5.44", "open"},
      {"x (a) (b)", "(a)", "a"},
  };
  for (auto &c : cases) {
    HostVersion w = host_split_version(c.text);
    EXPECT_EQ(w.version, c.version) << c.text;
    EXPECT_EQ(w.date, c.date) << c.text;
  }
}

TEST(StartupTitle, TitleCutToFiftyAndLineBounded) {
  char buf[TITLE_LINE_SIZE];
  // A null title and an empty one, tried next, both mean no title: the line then starts with the
  // class, with no stray ": " before it.
  host_format_title_line(buf, sizeof buf, nullptr, "Engine", "6.09",
                         "22-Dec-2026");
  EXPECT_STREQ(buf, "Engine: from the Nocturne 6.09 distribution (22-Dec-2026)");
  host_format_title_line(buf, sizeof buf, "", "Engine", "6.09", "22-Dec-2026");
  EXPECT_STREQ(buf, "Engine: from the Nocturne 6.09 distribution (22-Dec-2026)");
  std::string sixty;
  for (int k = 0; k < 60; k++)
    sixty += static_cast<char>('a' + k % 26);
  host_format_title_line(buf, sizeof buf, sixty.c_str(), "Engine", "6.09",
                         "22-Dec-2026");
  EXPECT_EQ(std::string(buf),
            sixty.substr(0, 50) +
                ": Engine: from the Nocturne 6.09 distribution (22-Dec-2026)");

  // Thousands of characters everywhere: cut at the buffer, terminated, and
  // nothing written past it.
  std::string huge(5000, 'h');
  // The 16 bytes past the size given to the function are filled with a marker, so a write beyond
  // the buffer shows up as a changed byte.
  char guarded[TITLE_LINE_SIZE + 16];
  memset(guarded, '#', sizeof guarded);
  host_format_title_line(guarded, TITLE_LINE_SIZE, huge.c_str(), huge.c_str(),
                         huge.c_str(), huge.c_str());
  // The longest text is one less than the size, since the terminator takes the last byte. The 52
  // characters checked next are the 50 kept from the title plus ": "; the title is cut first and
  // the whole line after that.
  EXPECT_EQ(strlen(guarded), static_cast<size_t>(TITLE_LINE_SIZE - 1));
  EXPECT_EQ(std::string(guarded, 52), std::string(50, 'h') + ": ");
  for (size_t k = TITLE_LINE_SIZE; k < sizeof guarded; k++)
    ASSERT_EQ(guarded[k], '#') << k;
}

TEST(StartupUsage, EngineListingIsFourLines) {
  int count = 0;
  XrmOptionDescRec *merged =
      host_merge_options(host_options, engine_mode_options, &count);
  EXPECT_EQ(host_option_listing(merged, count), ENGINE_LISTING);
  free(merged);
}

// Column rules at their edges: 18 + L + 2 (or + 8 with an argument)
// reaching 78 wraps, even before the first entry; after a wrap the counter
// is L + 20 (or L + 26).
TEST(StartupUsage, WrapsExactlyAtTheColumnRules) {
  // The lengths sit on both sides of the limit. Without an argument, 18 + 57 + 2 = 77 stays on the
  // line and 18 + 58 + 2 = 78 wraps; with one, 18 + 51 + 8 = 77 stays and 18 + 52 + 8 = 78 wraps.
  // The constructors give one character less because the dash is added below.
  std::string n57(56, 'a'), n58(57, 'b'), s51(50, 'c'), s52(51, 'd');
  n57 = "-" + n57; // option texts of 57, 58, 51 and 52 characters
  n58 = "-" + n58;
  s51 = "-" + s51;
  s52 = "-" + s52;
  std::string e53 = "-" + std::string(52, 'e');
  std::string f18 = "-" + std::string(17, 'f');
  // The records keep pointers into the strings above, so those strings must have their dashes by
  // now and must not change while the cases are in use. The expected listings put one more dash
  // before an option's own, as the usage text does.
  struct {
    std::vector<XrmOptionDescRec> table;
    std::string listing;
  } cases[] = {
      {{opt(n57.c_str(), ".a", XrmoptionNoArg, "x")},
       "Options include: -" + n57 + ".\n"},
      {{opt(n58.c_str(), ".b", XrmoptionNoArg, "x")},
       "Options include: \n\t\t -" + n58 + ".\n"},
      {{opt(s51.c_str(), ".c", XrmoptionSepArg, nullptr)},
       "Options include: -" + s51 + " <arg>.\n"},
      {{opt(s52.c_str(), ".d", XrmoptionSepArg, nullptr)},
       "Options include: \n\t\t -" + s52 + " <arg>.\n"},
      // After a wrap of a 58-character entry the counter is 78: the next
      // entry wraps at once.
      {{opt(n58.c_str(), ".b", XrmoptionNoArg, "x"),
        opt("-z", ".z", XrmoptionNoArg, "x")},
       "Options include: \n\t\t -" + n58 + ", \n\t\t --z.\n"},
      // A 53-character argument entry wraps to 79 and so does the next;
      // after that 18 + 20 = 38 fits and 38 + 2 + 2 goes on.
      {{opt(e53.c_str(), ".e", XrmoptionSepArg, nullptr),
        opt(f18.c_str(), ".f", XrmoptionNoArg, "x"),
        opt("-g", ".g", XrmoptionNoArg, "x")},
       "Options include: \n\t\t -" + e53 + " <arg>, \n\t\t -" + f18 +
           ", --g.\n"},
      {{}, "Options include: .\n"},
  };
  for (auto &c : cases) {
    // These tables have no terminator, so the listing has to stop by the count. In the empty case
    // data() may be null, and a count of 0 must keep it from being read.
    EXPECT_EQ(host_option_listing(c.table.data(),
                                  static_cast<int>(c.table.size())),
              c.listing);
  }
}

TEST(StartupUsage, HelpAndComplaint) {
  int count = 0;
  XrmOptionDescRec *merged =
      host_merge_options(host_options, engine_mode_options, &count);
  // The whole word must match, with one dash or two; a shortened or a longer word is not a help
  // request.
  EXPECT_TRUE(host_help_request("-help"));
  EXPECT_TRUE(host_help_request("--help"));
  EXPECT_FALSE(host_help_request("-h"));
  EXPECT_FALSE(host_help_request("-helpme"));
  // The 23 characters skipped are "Options include: --root", which the literal before them
  // supplies. Together they make the full listing, right after the address: a help request gets no
  // complaint line.
  EXPECT_EQ(host_usage_text("T", "https://u/", "-help", merged, count),
            "T\n\n\thttps://u/\n\nOptions include: --root" +
                ENGINE_LISTING.substr(23));
  EXPECT_EQ(host_usage_text("T", "https://u/", "-bogus", merged, count),
            "T\n\n\thttps://u/\n\nUnrecognised option: -bogus\n" +
                ENGINE_LISTING);
  free(merged);
}

// What an argument left over abbreviates: the toolkit takes a unique
// prefix, so two or more candidates mean an ambiguous one.
TEST(StartupUsage, AbbreviationCandidates) {
  int count = 0;
  XrmOptionDescRec *merged =
      host_merge_options(host_options, engine_mode_options, &count);
  using V = std::vector<std::string>;
  // Candidates come from the merged table and from the toolkit's own options, such as -title,
  // -font and -synchronous. They are expected in byte order, so -no-titles stands before
  // -noinstall, because "-" sorts before "i".
  struct {
    const char *arg;
    V candidates;
  } cases[] = {
      {"-tit", {"-title", "-titles"}},
      {"-t", {"-title", "-titles"}},
      {"-no", {"-no-fps", "-no-move", "-no-spin", "-no-titles", "-noinstall"}},
      {"-w", {"-window", "-window-id"}},
      {"-s", {"-selectionTimeout", "-spin", "-synchronous"}},
      {"-fo", {"-font", "-foreground"}},
      {"+", {}},              // a lone sign abbreviates nothing
      {"-", {}},
      {"", {}},
      {"-titles", {}},        // whole options are not their own prefix
      {"-title", {"-titles"}},
      {"-bogus", {}},
      {"foo", {}},
      {"-eng", {"-engine"}},  // unique: the toolkit takes it
  };
  for (auto &c : cases)
    EXPECT_EQ(host_option_candidates(c.arg, merged, count), c.candidates)
        << c.arg;

  // progname is a global that starts the ambiguity line. It is set to a known name here and put
  // back at the end, so that later tests find it as it was.
  const char *saved = progname;
  progname = "engine";
  EXPECT_EQ(host_ambiguity_line("-tit", {"-title", "-titles"}),
            "engine: -tit is ambiguous: -title, -titles\n");
  // A single candidate or none is not ambiguous, so the line is empty and the usage text shows
  // nothing extra, as with -bogus in the test above.
  EXPECT_EQ(host_ambiguity_line("-eng", {"-engine"}), "");
  EXPECT_EQ(host_ambiguity_line("-x", {}), "");
  // The ambiguity line goes between the complaint and the listing.
  EXPECT_EQ(host_usage_text("T", "https://u/", "-tit", merged, count),
            "T\n\n\thttps://u/\n\nUnrecognised option: -tit\n"
            "engine: -tit is ambiguous: -title, -titles\n" +
                ENGINE_LISTING);
  progname = saved;
  free(merged);
}

// The command line read without a display, as the toolkit would read it.
TEST(StartupPreparse, HelpTitleAndDisplayWithoutAServer) {
  int count = 0;
  XrmOptionDescRec *merged =
      host_merge_options(host_options, engine_mode_options, &count);
  struct {
    std::vector<std::string> args;
    // True when the first argument left over is the help request. "-help -bogus" is therefore help
    // and "-bogus -help" is not. After -geometry the word -help is consumed as its value, and an
    // ambiguous -tit is itself left over ahead of -help.
    bool help;
    // Both stay empty unless the arguments give them. The title can come from -title or from an
    // -xrm line, bound loosely or by program name; the display also from a unique abbreviation
    // such as -disp.
    std::string title, display;
  } cases[] = {
      {{"engine", "-help"}, true, "", ""},
      {{"engine", "-fps", "-engine", "x", "-help"}, true, "", ""},
      {{"engine", "-title", "T T", "-help", "-bogus"}, true, "T T", ""},
      {{"engine", "-xrm", "*title: X", "-help"}, true, "X", ""},
      {{"engine", "-xrm", "engine.title: N", "-help"}, true, "N", ""},
      {{"engine", "-display", ":7", "-help"}, true, "", ":7"},
      {{"engine", "-disp", ":7"}, false, "", ":7"},
      {{"engine", "-d", ":7"}, false, "", ""}, // -delay or -display
      {{"engine", "-tit", "-help"}, false, "", ""},
      {{"engine", "-bogus", "-help"}, false, "", ""},
      {{"engine", "-geometry", "-help"}, false, "", ""}, // an argument
      {{"engine"}, false, "", ""},
  };
  for (auto &c : cases) {
    ChildArgv a(c.args);
    HostPreparse p = host_preparse(a.argc, a.argv.data(), merged, count,
                                   "engine", "Engine");
    EXPECT_EQ(p.help, c.help) << c.args.back();
    EXPECT_EQ(p.title, c.title) << c.args.back();
    EXPECT_EQ(p.display, c.display) << c.args.back();
    // The command line itself is left as it was.
    for (size_t k = 0; k < c.args.size(); k++)
      EXPECT_EQ(std::string(a.argv[k]), c.args[k]);
  }
  free(merged);
}

TEST(StartupProgname, CutToOneHundred) {
  const char *saved = progname;
  std::string long_name(300, 'p');
  host_set_progname(long_name.c_str());
  EXPECT_EQ(std::string(progname), std::string(100, 'p'));
  host_set_progname("engine");
  EXPECT_STREQ(progname, "engine");
  // The source may here be the very storage that the function writes to, so the copy has to cope
  // with both being the same bytes.
  host_set_progname(progname); // its own text again
  EXPECT_STREQ(progname, "engine");
  progname = saved;
}

// --- descriptors ---

std::string fd_target(int fd) {
  char path[64], target[256];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  // readlink writes no terminator, so the string below is built from the returned length. It fails
  // for a descriptor that is not open, which is how a closed one is recognised.
  ssize_t n = readlink(path, target, sizeof target - 1);
  if (n < 0)
    return "(closed)";
  return std::string(target, static_cast<size_t>(n));
}

TEST(StartupDescriptors, ClosedStandardDescriptorsGoToDevNull) {
  // Which of 0, 1, 2 are closed before the call.
  const int patterns[] = {0b111, 0b001, 0b010, 0b100, 0b101, 0b000};
  // Bit n of the mask stands for descriptor n: 0b101 closes 0 and 2 and keeps 1, and 0b000 checks
  // that nothing is touched when all three are open.
  for (int closed : patterns) {
    // The descriptors are closed in a forked child so that the test runner keeps its own.
    ChildResult r = run_in_child([closed] {
      // Copied before anything is closed: descriptor 2 may end up on /dev/null, and the result
      // must still reach the parent through this one.
      int report = dup(2);
      for (int fd = 0; fd < 3; fd++)
        if (closed & (1 << fd))
          close(fd);
      std::string before1 = fd_target(1);
      host_make_std_fds_safe();
      std::string text;
      for (int fd = 0; fd < 3; fd++) {
        bool was_closed = closed & (1 << fd);
        text += std::to_string(fd) + "=" +
                (was_closed ? fd_target(fd) : std::string("kept")) + " ";
      }
      // New descriptors take the lowest free number. Once 0 to 2 are filled, one that the call
      // left open would land just after the report copy, at 4 when that copy is 3.
      bool no_extra = fcntl(report + 1, F_GETFD) < 0;
      text += no_extra ? "clean" : "leak";
      dprintf(report, "%s", text.c_str());
    });
    std::string expected;
    for (int fd = 0; fd < 3; fd++)
      expected += std::to_string(fd) + "=" +
                  ((closed & (1 << fd)) ? "/dev/null" : "kept") + " ";
    expected += "clean";
    EXPECT_EQ(r.err, expected) << "closed mask " << closed;
  }
}

// --- host_start in a child on a private server ---

XrmOptionDescRec fake_options[] = {
    opt("-engine", ".engine", XrmoptionSepArg, nullptr),
    opt("-move", ".move", XrmoptionNoArg, "True"),
    opt(nullptr, nullptr, XrmoptionNoArg, nullptr),
};
const char *fake_defaults[] = {"*delay:\t30000", ".fromMode:\tyes", nullptr};

// Stands in for a mode's setup hook. Options and defaults are absent from the descriptor until
// this runs, so host_start has to call it before it merges the tables. The counter behind arg lets
// start_in_child check that it ran once.
void fake_setup(HostDescriptor *h, void *arg) {
  // The merge must see what setup filled in.
  progclass = "Engine";
  h->progclass = "Engine";
  h->options = fake_options;
  h->defaults = fake_defaults;
  *static_cast<int *>(arg) += 1;
}

// Runs host_start with args (argv[0] first) on the display, then check()
// in the same child; its text comes back as the child's stderr.
ChildResult start_in_child(const char *display, std::vector<std::string> args,
                           const std::function<std::string(HostStart &)> &check) {
  return run_in_child([&] {
    // Set inside the child, so the runner's own environment does not change between tests.
    setenv("DISPLAY", display, 1);
    // The parent never runs this body, so every forked child finds the counter at zero and the
    // descriptor blank. The counter therefore shows the calls made in this child alone.
    static int setup_calls = 0;
    static HostDescriptor desc = {};
    desc.setup_fn = fake_setup;
    desc.setup_arg = &setup_calls;
    ChildArgv a(args);
    // For a help request or a leftover argument this call ends the child, and nothing below it
    // runs.
    HostStart start = host_start(&desc, a.argc, a.argv.data());
    std::string text = setup_calls == 1 ? "" : "setup not called once\n";
    text += check(start);
    fputs(text.c_str(), stderr);
  });
}

// Gives the resource as text, with "(null)" for one that is not set. The lookup returns a string
// that the caller must free, and freeing null is harmless.
std::string resource(Display *dpy, const char *name) {
  char *s = get_string_resource(dpy, name, "Whatever");
  std::string text = s ? s : "(null)";
  free(s);
  return text;
}

TEST(HostStart, SetsGlobalsResourcesAtomsAndHandler) {
  ScopedXvfb x;
  ASSERT_TRUE(x.ok);
  // One command line covers several paths: the directory is dropped from the program name, options
  // come with one dash and with two, and an -xrm line says "on" where a boolean is read. The
  // resources show where values come from: engine and move from the arguments, root and geometry
  // from the host's defaults, delay and fromMode from the mode's. fromMode is found only if its
  // dot line got the class in front.
  ChildResult r = start_in_child(
      x.display(),
      {"/usr/games/engine", "--engine", "jaguar-xke", "-move", "-xrm",
       "*dontClearRoot: on"},
      [](HostStart &s) {
        Display *dpy = XtDisplay(s.toplevel);
        std::string t;
        t += std::string("progname=") + progname + "\n";
        t += std::string("progclass=") + progclass + "\n";
        t += "engine=" + resource(dpy, "engine") + "\n";
        t += "move=" + resource(dpy, "move") + "\n";
        t += "root=" + resource(dpy, "root") + "\n";
        t += "delay=" + resource(dpy, "delay") + "\n";
        t += "fromMode=" + resource(dpy, "fromMode") + "\n";
        t += "geometry=" + resource(dpy, "geometry") + "\n";
        t += "dont_clear_root=" + std::to_string(s.dont_clear_root) + "\n";
        t += "mono_p=" + std::to_string(mono_p) + "\n";
        t += std::string("title=") + title_line + "\n";
        const char *names[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW",
                               "_NET_WM_PID", "_NET_WM_PING"};
        Atom atoms[] = {XA_WM_PROTOCOLS, XA_WM_DELETE_WINDOW, XA_NET_WM_PID,
                        XA_NET_WM_PING};
        for (int k = 0; k < 4; k++) {
          // Asks the server for the name behind each atom, which proves that the globals hold the
          // right atoms and not merely nonzero numbers. A zero atom is not sent, since the server
          // would answer it with an error.
          char *name = atoms[k] ? XGetAtomName(dpy, atoms[k]) : nullptr;
          t += std::string("atom=") + (name ? name : "(none)") + "\n";
          if (name)
            XFree(name);
          (void)names;
        }
        // Setting a handler returns the one before it, which is how the installed one is read. The
        // default handler that this leaves behind matters only to the short rest of this child.
        XErrorHandler installed = XSetErrorHandler(nullptr);
        t += installed == host_x_error_handler ? "handler=ours\n"
                                               : "handler=other\n";
        return t;
      });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "progname=engine\n"
                   "progclass=Engine\n"
                   "engine=jaguar-xke\n"
                   "move=True\n"
                   "root=false\n"
                   "delay=30000\n"
                   "fromMode=yes\n"
                   "geometry=1280x720\n"
                   "dont_clear_root=1\n"
                   "mono_p=0\n"
                   "title=" + PLAIN_TITLE + "\n"
                   "atom=WM_PROTOCOLS\n"
                   "atom=WM_DELETE_WINDOW\n"
                   "atom=_NET_WM_PID\n"
                   "atom=_NET_WM_PING\n"
                   "handler=ours\n");
}

TEST(HostStart, TitleMonoAndLongProgramName) {
  ScopedXvfb x;
  ASSERT_TRUE(x.ok);
  std::string sixty(60, 't');
  struct {
    std::string argv0;
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      // 100 characters are kept whole, so their resources are found.
      {std::string(100, 'n'), {"-mono", "-xrm", "*title: " + sixty},
       std::string(100, 'n') + "|1|0|" + std::string(50, 't') + ": " +
           PLAIN_TITLE},
      {std::string(300, 'n'), {"-xrm", "*title: short"},
       std::string(100, 'n') + "|0|0|short: " + PLAIN_TITLE},
      {"engine", {"-xrm", "*title:", "-xrm", "*mono: off"},
       "engine|0|0|" + PLAIN_TITLE},
  };
  for (auto &c : cases) {
    std::vector<std::string> args = {c.argv0};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Four fields joined by bars: program name, mono_p, dont_clear_root and title line. The last
    // case, with an empty title and mono off, gives "engine|0|0|" and the plain title.
    ChildResult r = start_in_child(x.display(), args, [](HostStart &s) {
      return std::string(progname) + "|" + std::to_string(mono_p) + "|" +
             std::to_string(s.dont_clear_root) + "|" + title_line;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.expected);
  }
}

// Fewer than three colormap entries (a one-bit screen, which Xvfb cannot
// make here) mean monochrome whatever "mono" says.
TEST(StartupMono, FewColormapEntriesForceMonochrome) {
  // Two entries give monochrome whatever the flag says; three is the first count at which the flag
  // decides.
  EXPECT_EQ(host_mono(2, false), 1);
  EXPECT_EQ(host_mono(2, true), 1);
  EXPECT_EQ(host_mono(0, false), 1);
  EXPECT_EQ(host_mono(3, false), 0);
  EXPECT_EQ(host_mono(3, true), 1);
  EXPECT_EQ(host_mono(256, false), 0);
}

TEST(HostStart, LeftoversPrintUsageAndExit) {
  ScopedXvfb x;
  ASSERT_TRUE(x.ok);
  // The listing for the two options of fake_setup: -engine wraps as in the full listing, and -move
  // follows it on the same line.
  const std::string listing =
      "Options include: --root, --window, --mono, --install, --noinstall, \n"
      "\t\t --visual <arg>, --window-id <arg>, --fps, --no-fps, --pair, \n"
      "\t\t --engine <arg>, --move.\n";
  // The first leftover decides. "--help extra" is a help request with status 0, while "foo --help"
  // complains about foo with status 1. Double dashes are rewritten before the parsing, so --bogus
  // is reported as -bogus.
  struct {
    std::vector<std::string> args;
    int status;
    std::string complaint;
  } cases[] = {
      {{"engine", "-help"}, 0, ""},
      {{"engine", "--help", "extra"}, 0, ""},
      {{"engine", "--bogus"}, 1, "Unrecognised option: -bogus\n"},
      {{"engine", "-move", "foo", "--help"}, 1, "Unrecognised option: foo\n"},
      {{"engine", "+move"}, 1, "Unrecognised option: +move\n"},
  };
  for (auto &c : cases) {
    // This text would appear only if host_start came back, and the exact comparisons below would
    // then fail.
    ChildResult r = start_in_child(x.display(), c.args, [](HostStart &) {
      return std::string("returned");
    });
    EXPECT_EQ(r.status, c.status) << c.args[1];
    // A help request is asked for: it goes where a pager reads it.
    const std::string &usage = c.status == 0 ? r.out : r.err;
    const std::string &other = c.status == 0 ? r.err : r.out;
    EXPECT_EQ(usage, usage_head(PLAIN_TITLE) + c.complaint + listing)
        << c.args[1];
    EXPECT_EQ(other, "") << c.args[1];
  }
}

// --- the built program ---

bool program_built() { return access(NOCTURNE_PROGRAM, X_OK) == 0; }

// Runs the built program against one private server that the whole suite shares. A failed
// assertion in SetUp keeps the test body from running, so the tests may rely on the program being
// there and the server being up.
class StartupProgram : public ::testing::Test {
protected:
  static void SetUpTestSuite() { x_ = new ScopedXvfb(); }
  static void TearDownTestSuite() {
    delete x_;
    x_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(program_built()) << NOCTURNE_PROGRAM << " is not built";
    ASSERT_TRUE(x_->ok);
  }
  RunResult run(std::vector<std::string> args, std::string argv0 = "") {
    RunOptions o;
    o.args = std::move(args);
    o.argv0 = std::move(argv0);
    o.env = {std::string("DISPLAY=") + x_->display()};
    return run_program(o);
  }
  static ScopedXvfb *x_;
};
ScopedXvfb *StartupProgram::x_ = nullptr;

TEST_F(StartupProgram, HelpPrintsTitleAddressAndListing) {
  for (const char *help : {"-help", "--help"}) {
    RunResult r = run({help});
    EXPECT_EQ(r.status, 0) << help;
    EXPECT_EQ(r.out, usage_head(PLAIN_TITLE) + ENGINE_LISTING) << help;
    EXPECT_EQ(without_mesa_noise(r.err), "") << help;
  }
}

TEST_F(StartupProgram, LeftoversAreUnrecognised) {
  // The argument is shown as it stands after the dash rewrite, so "--" appears as "-". In the
  // -titles case the first argument is consumed and only +titles is left to complain about.
  struct {
    std::vector<std::string> args;
    const char *shown;
  } cases[] = {
      {{"--bogus"}, "-bogus"},
      {{"+move"}, "+move"},
      {{"foo"}, "foo"},
      {{"-titles", "+titles"}, "+titles"},
      {{"--"}, "-"},
  };
  for (auto &c : cases) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.shown;
    EXPECT_EQ(r.err, usage_head(PLAIN_TITLE) + "Unrecognised option: " +
                         c.shown + "\n" + ENGINE_LISTING)
        << c.shown;
    EXPECT_EQ(r.out, "") << c.shown;
  }
}

// -help needs no X server: with none, with one that cannot be reached,
// and with one named on the command line that is not there, the usage
// goes to standard output and the status is 0. Anything else still needs
// the display.
TEST_F(StartupProgram, HelpWorksWithoutADisplay) {
  // Display numbers this high have no socket here.
  const std::string absent = ":65123";
  // With unset_display the variable is removed; otherwise it names the absent server. The last
  // case shows that abbreviations and -title are still understood when no server can be asked.
  struct {
    std::vector<std::string> args;
    bool unset_display;
    std::string title;
  } helps[] = {
      {{"-help"}, true, PLAIN_TITLE},
      {{"--help"}, true, PLAIN_TITLE},
      {{"-help"}, false, PLAIN_TITLE},
      {{"-display", absent, "-help"}, true, PLAIN_TITLE},
      {{"--fps", "-eng", "x", "-title", "My Engine", "-help"}, true,
       "My Engine: " + PLAIN_TITLE},
  };
  for (auto &c : helps) {
    RunOptions o;
    o.args = c.args;
    if (c.unset_display)
      o.unset = {"DISPLAY"};
    else
      o.env = {"DISPLAY=" + absent};
    RunResult r = run_program(o);
    EXPECT_EQ(r.status, 0) << c.args[0];
    EXPECT_EQ(r.out, usage_head(c.title) + ENGINE_LISTING) << c.args[0];
    EXPECT_EQ(r.err, "") << c.args[0];
  }

  // The message ends with the display name that was asked for, which is empty when none was given.
  // -bogus also gets this message and not a usage text: leftovers are judged only once the display
  // is open.
  struct {
    std::vector<std::string> args;
    std::string err;
  } others[] = {
      {{}, "Error: Can't open display: \n"},
      {{"-bogus"}, "Error: Can't open display: \n"},
      {{"-fps", "-display", absent}, "Error: Can't open display: " + absent + "\n"},
  };
  for (auto &c : others) {
    RunOptions o;
    o.args = c.args;
    o.unset = {"DISPLAY"};
    RunResult r = run_program(o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// An abbreviation of two options is left over by the toolkit; the complaint
// says why, naming both (one of them the toolkit's).
TEST_F(StartupProgram, AmbiguousAbbreviationNamesTheCandidates) {
  // The dash rewrite comes first, so --no is reported as -no. -fps is a whole option and is
  // consumed on either side of the ambiguous one, so it never shows up in the complaint.
  struct {
    std::vector<std::string> args;
    std::string lines;
  } cases[] = {
      {{"-tit"}, "Unrecognised option: -tit\n"
                 "engine: -tit is ambiguous: -title, -titles\n"},
      {{"--no", "-fps"},
       "Unrecognised option: -no\n"
       "engine: -no is ambiguous: -no-fps, -no-move, -no-spin, -no-titles, "
       "-noinstall\n"},
      {{"-fps", "-w"}, "Unrecognised option: -w\n"
                       "engine: -w is ambiguous: -window, -window-id\n"},
  };
  for (auto &c : cases) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.err, usage_head(PLAIN_TITLE) + c.lines + ENGINE_LISTING)
        << c.args[0];
  }
}

// Unique abbreviations are the options themselves: with their arguments
// consumed only the help request is left, and -eng names the engine as
// -engine does.
TEST_F(StartupProgram, UniqueAbbreviationsAreTheOptions) {
  // -eng and -del are consumed with their values, but -tit fits both -title and -titles. It is
  // left over ahead of -help, so the run counts as a complaint and not as a help request.
  RunResult help = run({"-eng", "jaguar-xke", "-del", "10", "-tit", "T",
                        "-help"});
  EXPECT_EQ(help.status, 1) << "-tit is ambiguous and left over";
  // -no-t fits only -no-titles, and -geom is the toolkit's -geometry with 10x10 as its value. That
  // leaves -help as the first leftover, and the status is 0.
  help = run({"-eng", "jaguar-xke", "-del", "10", "-no-t", "-geom", "10x10",
              "-help"});
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_EQ(help.out, usage_head(PLAIN_TITLE) + ENGINE_LISTING);

  // An engine name that does not exist makes the program refuse it, so equal messages from both
  // runs show that the value given after -eng arrived where -engine puts it.
  RunResult full = run({"-engine", "no-such-engine"});
  RunResult abbreviated = run({"-eng", "no-such-engine"});
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(without_mesa_noise(full.err).find("unknown engine type"),
            std::string::npos)
      << full.err;
  EXPECT_EQ(abbreviated.status, full.status);
  EXPECT_EQ(without_mesa_noise(abbreviated.err), without_mesa_noise(full.err));
}

TEST_F(StartupProgram, DoubleDashOptionsAreAccepted) {
  // Accepted options are consumed, so only the help request is left.
  for (auto args : std::vector<std::vector<std::string>>{
           {"--engine", "jaguar-xke", "--help"},
           {"-engine", "jaguar-xke", "-help"},
           {"--no-move", "--spin", "--titles", "--delay", "10", "--fps",
            "--help"}}) {
    RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.out, usage_head(PLAIN_TITLE) + ENGINE_LISTING) << args[0];
  }
  // And mean the same as with one dash: an unknown engine is refused alike.
  RunResult one = run({"-engine", "no-such-engine"});
  RunResult two = run({"--engine", "no-such-engine"});
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(two.status, one.status);
  EXPECT_EQ(without_mesa_noise(two.err), without_mesa_noise(one.err));
}

TEST_F(StartupProgram, TitleLineFromTheTitleResource) {
  std::string sixty(60, 'T');
  struct {
    std::vector<std::string> args;
    std::string title;
  } cases[] = {
      {{"-help"}, PLAIN_TITLE},
      {{"-xrm", "*title: My Engine", "-help"}, "My Engine: " + PLAIN_TITLE},
      {{"-xrm", "*title: " + sixty, "-help"},
       std::string(50, 'T') + ": " + PLAIN_TITLE},
      {{"-xrm", "*title:", "-help"}, PLAIN_TITLE},
      {{"-xrm", "*title: " + std::string(5000, 'L'), "-help"},
       std::string(50, 'L') + ": " + PLAIN_TITLE},
  };
  for (auto &c : cases) {
    // The title line heads the usage text, so a -help run is enough to see how the resource was
    // cut: 60 and 5000 characters both come out as 50.
    RunResult r = run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, usage_head(c.title) + ENGINE_LISTING);
  }
}

TEST_F(StartupProgram, OverlongProgramNameIsCut) {
  std::string name(400, 'e');
  RunResult r = run({"-help"}, name);
  EXPECT_EQ(r.status, 0);
  // The class, not the name, heads the title line.
  EXPECT_EQ(r.out, usage_head(PLAIN_TITLE) + ENGINE_LISTING);

  // Messages carry the name cut to 100 characters; every one is out once
  // the program draws.
  RunOptions o;
  o.argv0 = name;
  // A value that is not a boolean makes the running program print a message that starts with its
  // name.
  o.args = {"-xrm", "*dontClearRoot: maybe"};
  o.env = {std::string("DISPLAY=") + x_->display()};
  ScopedDisplay d(x_->display());
  ASSERT_NE(d.dpy, nullptr);
  RunningProgram program;
  ASSERT_TRUE(start_program(&program, o));
  auto wins = wait_for_windows_of_pid(d.dpy, program.pid, 1);
  // The window count is tested first, so wins[0] is read only when there is a window.
  bool drew = wins.size() == 1 && wait_for_drawing(d.dpy, wins[0]);
  // Stopped before the assertion, because a failing assertion leaves the test at once and would
  // leave the program running.
  RunResult running = stop_program(&program, SIGTERM, 60);
  ASSERT_TRUE(drew) << running.err;
  EXPECT_NE(running.err.find(std::string(100, 'e') +
                             ": dontClearRoot must be boolean, not maybe.\n"),
            std::string::npos)
      << running.err;
  // Finding 100 letters before the colon would also succeed on the tail of a longer name. That 101
  // in a row appear nowhere is what proves the cut.
  EXPECT_EQ(running.err.find(std::string(101, 'e')), std::string::npos);
}

// The same reading as fd_target, but of another process, so it has to happen while that process is
// still alive.
std::string proc_fd_target(pid_t pid, int fd) {
  char path[64], target[256];
  snprintf(path, sizeof path, "/proc/%d/fd/%d", static_cast<int>(pid), fd);
  ssize_t n = readlink(path, target, sizeof target - 1);
  return n < 0 ? "(closed)" : std::string(target, static_cast<size_t>(n));
}

TEST_F(StartupProgram, StartedWithStandardDescriptorsClosed) {
  // -help still exits 0 (its text goes to /dev/null).
  RunOptions o;
  o.program = "/bin/sh";
  // The argument after the shell text becomes $0, here the program's path. The redirections close
  // all three descriptors, and exec puts the program in the shell's place with them still closed.
  o.args = {"-c", "exec \"$0\" -help 0<&- 1>&- 2>&-", NOCTURNE_PROGRAM};
  o.env = {std::string("DISPLAY=") + x_->display()};
  RunResult help = run_program(o);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");

  // A running program has 0, 1 and 2 on /dev/null; the display connection
  // went elsewhere. It is running once it draws.
  o.args = {"-c", "exec \"$0\" 0<&- 1>&- 2>&-", NOCTURNE_PROGRAM};
  ScopedDisplay d(x_->display());
  ASSERT_NE(d.dpy, nullptr);
  RunningProgram running;
  ASSERT_TRUE(start_program(&running, o));
  // exec keeps the process id, so the id of the started shell is also the one that owns the
  // program's window.
  auto wins = wait_for_windows_of_pid(d.dpy, running.pid, 1);
  bool drew = wins.size() == 1 && wait_for_drawing(d.dpy, wins[0]);
  // The targets are read before the program is stopped, since its /proc entries go away with it.
  std::string fds;
  for (int fd = 0; fd < 3; fd++)
    fds += proc_fd_target(running.pid, fd) + " ";
  // With 0 to 2 filled first, the connection gets the next free number, 3. Had they stayed closed,
  // the socket would have taken one of them, and output meant for a standard stream would go into
  // the display connection.
  std::string socket = proc_fd_target(running.pid, 3);
  RunResult r = stop_program(&running, SIGTERM, 60);
  EXPECT_TRUE(drew);
  EXPECT_EQ(fds, "/dev/null /dev/null /dev/null ");
  // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
  // target is a number that varies.
  EXPECT_EQ(socket.rfind("socket:", 0), 0u) << socket;
  // The program ends by the signal itself and not by an exit status of its own.
  EXPECT_EQ(r.signal, SIGTERM) << "status " << r.status << " " << r.err;
}

} // namespace
