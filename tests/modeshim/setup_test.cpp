/*
 * Runs modeshim_setup on small mode descriptors and compares the option table, fallback lines and
 * stderr text that come out with expected ones. Most tests build a mode with mode_with, pass it
 * through run_setup, and turn the host's null-terminated tables into vectors with options_of and
 * defaults_of so that they compare by content. Setup also works on globals: the fixtures assign
 * progname before each test, and the tests look at progclass and ya_state afterwards.
 * Parameterized cases cover option rewriting and duplicate names, and death tests cover tables
 * that must abort.
 */
#include <gtest/gtest.h>

#include "base/yarandom.h"
#include "engine/catalog.h"
#include "modeshim/modeshim.h"
#include "tests/support/modeshim_stderr.h"

#include <X11/Xresource.h>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// The Xrm option record has non-const char pointers, while C++ string literals are const. The cast
// makes them fit, so nothing may write through the result.
char *text(const char *literal) { return const_cast<char *>(literal); }

// Holds strings rather than pointers, so the defaulted equality compares text and a row does not
// depend on the host table's storage.
struct OptionRow {
  std::string option;
  std::string specifier;
  XrmOptionKind kind;
  // Empty when the table's value pointer is null, which keeps a missing value distinct from an
  // empty string.
  std::optional<std::string> value;

  bool operator==(const OptionRow &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// OptionRow for failed comparisons to print readable rows.
void PrintTo(const OptionRow &row, std::ostream *os) {
  *os << "{" << row.option << ", " << row.specifier << ", " << row.kind
      << ", " << (row.value ? *row.value : "(null)") << "}";
}

// Reads until an entry whose option is null, so the host table must end with one. A null specifier
// becomes the text "(null)", because a std::string cannot be built from a null pointer.
std::vector<OptionRow> options_of(const HostDescriptor &host) {
  std::vector<OptionRow> rows;
  for (const XrmOptionDescRec *o = host.options; o->option; o++)
    rows.push_back({o->option, o->specifier ? o->specifier : "(null)",
                    o->argKind,
                    o->value ? std::optional<std::string>(o->value)
                             : std::nullopt});
  return rows;
}

// A null pointer ends the list. An empty string does not, so blank fallback lines are kept in the
// result.
std::vector<std::string> defaults_of(const HostDescriptor &host) {
  std::vector<std::string> lines;
  for (const char **l = host.defaults; *l; l++)
    lines.push_back(*l);
  return lines;
}

// The engine mode's tables, as the mode declares them.
const XrmOptionDescRec ENGINE_OPTIONS[] = {
    {text("-engine"), text(".engine.engine"), XrmoptionSepArg, text("(none)")},
    {text("-move"), text(".engine.move"), XrmoptionNoArg, text("True")},
    {text("+move"), text(".engine.move"), XrmoptionNoArg, text("False")},
    {text("-spin"), text(".engine.spin"), XrmoptionNoArg, text("True")},
    {text("+spin"), text(".engine.spin"), XrmoptionNoArg, text("False")},
    {text("-titles"), text(".engine.titles"), XrmoptionNoArg, text("True")},
    {text("+titles"), text(".engine.titles"), XrmoptionNoArg, text("False")},
};
char *engine_name_var;
int engine_move_var, engine_spin_var, engine_titles_var;
const ModeVariable ENGINE_VARIABLES[] = {
    {&engine_name_var, "engine", "Engine", "(none)", MODE_VARIABLE_STRING},
    {&engine_move_var, "move", "Move", "True", MODE_VARIABLE_BOOL},
    {&engine_spin_var, "spin", "Spin", "True", MODE_VARIABLE_BOOL},
    {&engine_titles_var, "titles", "Titles", "False", MODE_VARIABLE_BOOL},
};
// The 7 and the 4 are the lengths of the two tables above, which have no end marker. Change them
// together with the tables.
const ModeOptions ENGINE_MODE_OPTIONS = {7, ENGINE_OPTIONS, 4,
                                         ENGINE_VARIABLES, nullptr};
constexpr const char *ENGINE_DEFAULTS = "*delay:\t\t30000\n"
                                        "*showFPS:\tFalse\n"
                                        "*suppressRotationAnimation: True\n"
                                        "*titleFont:\tsans-serif 18\n";

// Fields not set here stay zero. The options are held by pointer, so the ModeOptions passed in
// must outlive the returned mode.
ModeDescriptor mode_with(const char *progclass, const char *defaults,
                         const ModeOptions *options) {
  ModeDescriptor mode = {};
  mode.progclass = progclass;
  mode.defaults = defaults;
  mode.options = options;
  return mode;
}

struct SetupResult {
  HostDescriptor host;
  std::string errors;
};

// The capture starts before setup and is finished right after it, so errors holds the messages of
// this one call. The host starts out zeroed.
SetupResult run_setup(ModeDescriptor *mode) {
  SetupResult result = {};
  StderrCapture capture;
  modeshim_setup(&result.host, mode);
  result.errors = capture.finish();
  return result;
}

class ModeshimSetup : public ::testing::Test {
protected:
  // Setup's messages begin with this name, as the "modetest: " in the expected duplicate messages
  // shows.
  void SetUp() override { progname = "modetest"; }
};

// Shared by the test with the local copy of the engine tables and the one with the engine's own
// descriptor, so a change to the real tables must be mirrored in both the copy and these
// expectations.
void expect_engine_tables(ModeDescriptor *mode) {
  SetupResult r = run_setup(mode);

  // Specifiers are cut at their last dot, so ".engine.move" becomes ".move", and a leading plus
  // becomes "-no-", so "+move" becomes "-no-move". The last row is not in the mode's table: the
  // word delay in the defaults text adds it, with a null value.
  std::vector<OptionRow> expected = {
      {"-engine", ".engine", XrmoptionSepArg, "(none)"},
      {"-move", ".move", XrmoptionNoArg, "True"},
      {"-no-move", ".move", XrmoptionNoArg, "False"},
      {"-spin", ".spin", XrmoptionNoArg, "True"},
      {"-no-spin", ".spin", XrmoptionNoArg, "False"},
      {"-titles", ".titles", XrmoptionNoArg, "True"},
      {"-no-titles", ".titles", XrmoptionNoArg, "False"},
      {"-delay", ".delay", XrmoptionSepArg, std::nullopt},
  };
  EXPECT_EQ(options_of(r.host), expected);

  // The order matters: two colour lines with the class name, then the defaults text split into
  // lines with its tabs intact, then one "*name: default" line per variable.
  std::vector<std::string> lines = {
      "Engine.background: black",
      "Engine.foreground: white",
      "*delay:\t\t30000",
      "*showFPS:\tFalse",
      "*suppressRotationAnimation: True",
      "*titleFont:\tsans-serif 18",
      "*engine: (none)",
      "*move: True",
      "*spin: True",
      "*titles: False",
  };
  EXPECT_EQ(defaults_of(r.host), lines);
  EXPECT_EQ(r.errors, "");
  EXPECT_STREQ(r.host.progclass, "Engine");
  EXPECT_STREQ(progclass, "Engine");
}

TEST_F(ModeshimSetup, EngineTablesBecomeTheUsersOptionsAndFallbacks) {
  ModeDescriptor mode = mode_with("Engine", ENGINE_DEFAULTS,
                                  &ENGINE_MODE_OPTIONS);
  expect_engine_tables(&mode);
}

TEST_F(ModeshimSetup, TheEngineModesOwnDescriptorGivesTheSame) {
  expect_engine_tables(&engine_mode_descriptor);
}

// Presets three fields and leaves two null, to show that setup fills its own hooks without
// clearing or filling the others.
TEST_F(ModeshimSetup, InstallsTheFiveHooksAndLeavesTheOtherSlots) {
  ModeDescriptor mode = mode_with("Engine", "", nullptr);
  HostDescriptor host = {};
  auto fps_free = [](FpsMeter *) {};
  auto pick = [](Screen *) -> Visual * { return nullptr; };
  host.setup_arg = &mode;
  host.fps_free_fn = fps_free;
  host.pick_visual_fn = pick;
  modeshim_setup(&host, &mode);
  EXPECT_NE(host.init_fn, nullptr);
  EXPECT_NE(host.draw_fn, nullptr);
  EXPECT_NE(host.reshape_fn, nullptr);
  EXPECT_NE(host.event_fn, nullptr);
  EXPECT_NE(host.free_fn, nullptr);
  EXPECT_EQ(host.setup_arg, &mode);
  // The lambda has its own closure type, so it is cast to the plain function pointer that the
  // field holds before the two are compared.
  EXPECT_EQ(host.fps_free_fn, static_cast<void (*)(FpsMeter *)>(fps_free));
  EXPECT_EQ(host.pick_visual_fn, static_cast<Visual *(*)(Screen *)>(pick));
  EXPECT_EQ(host.fps_fn, nullptr);
  EXPECT_EQ(host.validate_visual_fn, nullptr);
}

TEST_F(ModeshimSetup, SeedsTheGeneratorFirst) {
  // Taken by value, since ya_state is a global that setup changes in place. One differing byte in
  // x is enough to pass.
  YaRandomState before = ya_state;
  ModeDescriptor mode = mode_with("Engine", "", nullptr);
  run_setup(&mode);
  EXPECT_NE(memcmp(before.x, ya_state.x, sizeof before.x), 0);
}

// One mode option and one defaults text per case, and the options that
// come out.
struct OptionCase {
  const char *name;
  XrmOptionDescRec option; // option null: the mode has none
  const char *defaults;
  std::vector<OptionRow> expected;
};

// TestWithParam is a separate base class from the one ModeshimSetup uses, so progname has to be
// set again here.
class ModeshimSetupOptions : public ::testing::TestWithParam<OptionCase> {
protected:
  void SetUp() override { progname = "modetest"; }
};

TEST_P(ModeshimSetupOptions, RewritesAndAddsGenericOptions) {
  const OptionCase &c = GetParam();
  // With a null option the count is 0, so the pointer to the placeholder record gives setup no
  // entries to read.
  ModeOptions options = {c.option.option ? 1 : 0, &c.option, 0, nullptr,
                         nullptr};
  ModeDescriptor mode = mode_with("Mode", c.defaults, &options);
  SetupResult r = run_setup(&mode);
  EXPECT_EQ(options_of(r.host), c.expected);
}

const XrmOptionDescRec NO_OPTION = {nullptr, nullptr, XrmoptionNoArg,
                                    nullptr};

// The generic options come from a case-sensitive search for words anywhere in the defaults text.
// "*nowireframeStyle" therefore yields the wireframe pair and "*fontSize" yields -font, while
// "*titleFont" with its capital F yields nothing. The mode's own options come before the generic
// ones.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModeshimSetupOptions,
    ::testing::Values(
        OptionCase{"PlusBecomesNoDash",
                   {text("+titles"), text(".engine.titles"), XrmoptionNoArg,
                    text("False")},
                   "",
                   {{"-no-titles", ".titles", XrmoptionNoArg, "False"}}},
        OptionCase{"DashKeptAndBareSpecifierKept",
                   {text("-speed"), text(".speed"), XrmoptionSepArg, nullptr},
                   "",
                   {{"-speed", ".speed", XrmoptionSepArg, std::nullopt}}},
        OptionCase{"SpecifierCutAtLastDot",
                   {text("-x"), text("*mode.sub.x"), XrmoptionSepArg, nullptr},
                   "",
                   {{"-x", ".x", XrmoptionSepArg, std::nullopt}}},
        OptionCase{"WireframeInsideAnotherWord",
                   NO_OPTION,
                   "*nowireframeStyle: 1\n",
                   {{"-wireframe", ".wireframe", XrmoptionNoArg, "True"},
                    {"-no-wireframe", ".wireframe", XrmoptionNoArg, "False"}}},
        OptionCase{"FontSizeGainsFont",
                   NO_OPTION,
                   "*fontSize: 12",
                   {{"-font", ".font", XrmoptionSepArg, std::nullopt}}},
        OptionCase{"TitleFontIsNotFont", NO_OPTION, "*titleFont: sans", {}},
        OptionCase{"ThreeDAndShmSwitches",
                   NO_OPTION,
                   "*useSHM: True\n*use3d: False\n",
                   {{"-3d", ".use3d", XrmoptionNoArg, "True"},
                    {"-no-3d", ".use3d", XrmoptionNoArg, "False"},
                    {"-shm", ".useSHM", XrmoptionNoArg, "True"},
                    {"-no-shm", ".useSHM", XrmoptionNoArg, "False"}}},
        // The fixed list's order, not the text's.
        OptionCase{"GenericOrderIsTheList'sOrder",
                   {text("-a"), text(".a"), XrmoptionNoArg, text("1")},
                   "*size: 3\n*ncolors: 5\n*delay: 1\n*cycles: 2\n*count: 4",
                   {{"-a", ".a", XrmoptionNoArg, "1"},
                    {"-count", ".count", XrmoptionSepArg, std::nullopt},
                    {"-cycles", ".cycles", XrmoptionSepArg, std::nullopt},
                    {"-delay", ".delay", XrmoptionSepArg, std::nullopt},
                    {"-ncolors", ".ncolors", XrmoptionSepArg, std::nullopt},
                    {"-size", ".size", XrmoptionSepArg, std::nullopt}}},
        OptionCase{"CaseSensitive", NO_OPTION, "*Delay: 1\n*WIREFRAME: x", {}}),
    [](const ::testing::TestParamInfo<OptionCase> &info) {
      std::string name = info.param.name;
      // GoogleTest accepts letters, digits and underscores in parameter names, so the apostrophe
      // in "GenericOrderIsTheList'sOrder" has to go.
      std::erase(name, '\'');
      return name;
    });

TEST_F(ModeshimSetup, EmptyModeGivesOnlyTheColourLines) {
  ModeOptions none = {0, nullptr, 0, nullptr, nullptr};
  // A mode with empty tables and one with no options pointer must give the same result. The cast
  // gives both list elements one type, which the braced list needs for deduction.
  for (const ModeOptions *options : {&none, static_cast<ModeOptions *>(nullptr)}) {
    ModeDescriptor mode = mode_with("Empty", "", options);
    SetupResult r = run_setup(&mode);
    EXPECT_TRUE(options_of(r.host).empty());
    EXPECT_EQ(defaults_of(r.host),
              (std::vector<std::string>{"Empty.background: black",
                                        "Empty.foreground: white"}));
    EXPECT_EQ(r.errors, "");
  }
}

// A line feed ends a line rather than separating two. "*a: 1\n\n*b: 2\n" gives three lines with an
// empty one in the middle, and nothing after the last line feed.
TEST_F(ModeshimSetup, DefaultsSplitAtLineFeedsWithoutATrailingEmptyLine) {
  struct Case {
    const char *defaults;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"*a: 1", {"*a: 1"}},
      {"*a: 1\n", {"*a: 1"}},
      {"*a: 1\n*b: 2", {"*a: 1", "*b: 2"}},
      {"*a: 1\n\n*b: 2\n", {"*a: 1", "", "*b: 2"}},
  };
  for (const Case &c : cases) {
    ModeDescriptor mode = mode_with("M", c.defaults, nullptr);
    SetupResult r = run_setup(&mode);
    std::vector<std::string> expected = {"M.background: black",
                                         "M.foreground: white"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(defaults_of(r.host), expected) << c.defaults;
  }
}

// Variables whose names clash with earlier lines, and the messages.
struct DuplicateCase {
  const char *name;
  const char *defaults;
  std::vector<const char *> variables;
  // The whole expected stderr text, with one message per match in order, or empty when no name
  // clashes.
  std::string messages;
};

class ModeshimSetupDuplicates : public ::testing::TestWithParam<DuplicateCase> {
protected:
  void SetUp() override { progname = "modetest"; }
};

TEST_P(ModeshimSetupDuplicates, ReportsEachMatchAndKeepsTheLine) {
  const DuplicateCase &c = GetParam();
  // Gives each variable an address to point at. A case may list at most eight variables unless
  // this array grows.
  static int sink[8];
  std::vector<ModeVariable> vars;
  for (size_t k = 0; k < c.variables.size(); k++)
    vars.push_back({&sink[k], c.variables[k], "Class", "7", MODE_VARIABLE_INT});
  ModeOptions options = {0, nullptr, static_cast<int>(vars.size()),
                         vars.data(), nullptr};
  ModeDescriptor mode = mode_with("Mode", c.defaults, &options);
  SetupResult r = run_setup(&mode);
  EXPECT_EQ(r.errors, c.messages);
  std::vector<std::string> lines = defaults_of(r.host);
  // Stops the test here if lines are missing, because the unsigned subtraction below would wrap
  // around and index far out of range.
  ASSERT_GE(lines.size(), c.variables.size());
  // Variable lines come last, so the tail of the list is compared. For "speed" and "Speed" with
  // empty defaults there are four lines, and indexes 2 and 3 must be "*speed: 7" and "*Speed: 7":
  // a clash is reported but the line is still added.
  for (size_t k = 0; k < c.variables.size(); k++)
    EXPECT_EQ(lines[lines.size() - c.variables.size() + k],
              std::string("*") + c.variables[k] + ": 7");
}

// Relies on literal concatenation, so name must be a string literal, and two uses side by side
// form two messages.
#define DUP(name) \
  "modetest: duplicate resource \"" name "\": set in both DEFAULTS and vars[]\n"

// Names match on their last component, ignoring case, and the message uses the earlier line's
// spelling. "x.speed" thus clashes with "Mode.sub*speed", and "delay" against "*Delay" reports
// "Delay". The colour lines setup adds itself count as earlier lines, as do previous variables.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModeshimSetupDuplicates,
    ::testing::Values(
        DuplicateCase{"DelayOnce", "*delay: 30000\n", {"delay"}, DUP("delay")},
        DuplicateCase{"IgnoresCaseNamesTheEarlierLine", "*Delay: 1", {"delay"},
                      DUP("Delay")},
        DuplicateCase{"ColourLine", "", {"background"}, DUP("background")},
        DuplicateCase{"QualifiedNames", "Mode.sub*speed: 1", {"x.speed"},
                      DUP("speed")},
        DuplicateCase{"EarlierVariable", "", {"speed", "Speed"}, DUP("speed")},
        DuplicateCase{"EveryMatch", "*speed: 1\n.speed: 2", {"speed"},
                      DUP("speed") DUP("speed")},
        DuplicateCase{"PrefixIsNoMatch", "*delayed: 1\n*del: 2", {"delay"}, ""},
        DuplicateCase{"ValueIsNotAName", "*other: delay", {"delay"}, ""}),
    [](const ::testing::TestParamInfo<DuplicateCase> &info) {
      return std::string(info.param.name);
    });

using ModeshimSetupDeathTest = ModeshimSetup;

// The empty pattern matches any output, so these checks require death but no particular message.
// Each statement runs in a child process, so the host allocated there needs no delete.
TEST_F(ModeshimSetupDeathTest, BrokenStaticTablesAbort) {
  static int sink;
  const XrmOptionDescRec undotted[] = {
      {text("-x"), text("x"), XrmoptionNoArg, text("True")}};
  ModeOptions bad_specifier = {1, undotted, 0, nullptr, nullptr};
  ModeDescriptor mode = mode_with("Mode", "", &bad_specifier);
  EXPECT_DEATH(modeshim_setup(new HostDescriptor{}, &mode), "");

  std::string long_default(1001, '1');
  // Three defaults that must abort: a null pointer, an empty string, and 1001 characters, one more
  // than the longest accepted.
  for (const char *value : {static_cast<const char *>(nullptr), "",
                            static_cast<const char *>(long_default.c_str())}) {
    ModeVariable var = {&sink, "v", "V", value, MODE_VARIABLE_INT};
    ModeOptions options = {0, nullptr, 1, &var, nullptr};
    ModeDescriptor m = mode_with("Mode", "", &options);
    EXPECT_DEATH(modeshim_setup(new HostDescriptor{}, &m), "")
        << (value ? strlen(value) : 0);
  }

  // Too long for the colour lines.
  ModeDescriptor long_class =
      mode_with("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef", "", nullptr);
  // The class name has 26 + 6 = 32 letters, one more than the longest accepted.
  EXPECT_DEATH(modeshim_setup(new HostDescriptor{}, &long_class), "");
}

// Counterpart of the aborting cases: a 1000-character default and a class name of 26 + 5 = 31
// letters must come through uncut. If a limit changes, both tests need new lengths.
TEST_F(ModeshimSetup, LimitsThemselvesAreAccepted) {
  static int sink;
  std::string longest(1000, '1');
  ModeVariable var = {&sink, "v", "V", longest.c_str(), MODE_VARIABLE_INT};
  ModeOptions options = {0, nullptr, 1, &var, nullptr};
  const char *class31 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcde";
  ModeDescriptor mode = mode_with(class31, "", &options);
  SetupResult r = run_setup(&mode);
  std::vector<std::string> lines = defaults_of(r.host);
  // Two colour lines plus one variable line, since the defaults text is empty. The assertion
  // guards the indexing that follows.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::string(class31) + ".background: black");
  EXPECT_EQ(lines[1], std::string(class31) + ".foreground: white");
  EXPECT_EQ(lines[2], "*v: " + longest);
}

} // namespace
