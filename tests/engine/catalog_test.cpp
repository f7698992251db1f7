/*
 * Fixes what the rest of the program reads from the engine table: name lookup, titles, derived
 * timings and offsets, and the option tables in the mode descriptor. The title and value tables
 * follow the order of engine_models, so moving or adding a model breaks them together. Lookup
 * rewrites its argument in place, so names are passed in writable arrays. The text for an unknown
 * name is checked twice against LISTING, once in a death test and once by running the program. The
 * last test passes the descriptor through modeshim_setup to see the options and defaults that come
 * out.
 */
#include <gtest/gtest.h>

#include "base/host.h"
#include "base/yarandom.h"
#include "engine/catalog.h"
#include "engine/engine.h"
#include "modeshim/modeshim.h"
#include "tests/support/modeshim_stderr.h"
#include "tests/support/run_program.h"
#include "tests/support/xvfb.h"

#include <X11/Xresource.h>
#include <optional>
#include <vector>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

namespace {

// stderr of the death test must equal text exactly.
std::string whole_text_regex(const std::string &text) {
  // A death test accepts a match anywhere in stderr, so the anchors are what reject extra output.
  // Escaping keeps the brackets of the listing literal: "(3" becomes "\(3".
  std::string out = "^";
  for (char ch : text) {
    if (std::strchr(".[](){}*+?|^$\\", ch))
      out += '\\';
    out += ch;
  }
  return out + "$";
}

// Names are padded to the 13 characters of Honda Insight, so the brackets line up; a longer name
// would move the whole column.
const char LISTING[] = "engine: available models are:\n"
                       "\t Honda Insight (3 cylinders)\n"
                       "\t BMW M3        (4 cylinders)\n"
                       "\t VW Beetle     (4 cylinders, flat)\n"
                       "\t Audi Quattro  (5 cylinders)\n"
                       "\t BMW M5        (6 cylinders)\n"
                       "\t Subaru XT     (6 cylinders, V)\n"
                       "\t Porsche 911   (6 cylinders, flat)\n"
                       "\t Corvette Z06  (8 cylinders, V)\n"
                       "\t Dodge Viper   (10 cylinders, V)\n"
                       "\t Jaguar XKE    (12 cylinders, V)\n";

class SelectModel : public ::testing::Test {
protected:
  void SetUp() override {
    // progname is a global that other tests use too, and it opens the error message, so the old
    // pointer is kept and put back.
    saved_progname = progname;
    progname = "engine";
  }
  void TearDown() override { progname = saved_progname; }
  const char *saved_progname = nullptr;
};

TEST_F(SelectModel, NamesMatchIgnoringCaseWithDashesAndUnderscoresAsSpaces) {
  struct Case {
    const char *given;
    int index;
    const char *after; // the variable's text once selected
  } cases[] = {
      {"jaguar_xke", 9, "jaguar xke"},
      {"Jaguar-XKE", 9, "Jaguar XKE"},
      {"bmw-m3", 1, "bmw m3"},
      {"BMW_M3", 1, "BMW M3"},
      {"bmw m3", 1, "bmw m3"},
      {"HONDA INSIGHT", 0, "HONDA INSIGHT"},
      {"vw_beetle", 2, "vw beetle"},
      {"audi quattro", 3, "audi quattro"},
      {"bmw m5", 4, "bmw m5"},
      {"subaru-xt", 5, "subaru xt"},
      {"PORSCHE_911", 6, "PORSCHE 911"},
      {"corvette z06", 7, "corvette z06"},
      {"Dodge Viper", 8, "Dodge Viper"},
  };
  for (const Case &c : cases) {
    // The lookup writes into its argument, so a string literal cannot be passed directly.
    char name[64];
    snprintf(name, sizeof name, "%s", c.given);
    EXPECT_EQ(engine_select_model(name), c.index) << c.given;
    // Only dashes and underscores change, and the typed case survives: "Jaguar-XKE" becomes
    // "Jaguar XKE".
    EXPECT_STREQ(name, c.after);
  }
}

// No name, an empty one or "(none)" in any case: the next generator value
// modulo 10, so every model can come up.
TEST_F(SelectModel, NoNameTakesTheNextRandomNumber) {
  // Unseeded, both indices are 0 and every value is even.
  ya_rand_init(12345);
  char empty[] = "";
  char none_upper[] = "(NONE)";
  char none_mixed[] = "(None)";
  char none[] = "(none)";
  char *names[] = {nullptr, empty, none_upper, none_mixed, none};
  for (char *name : names) {
    // Draws the number in advance, then rewinds, so the call meets the same state and must consume
    // that very number.
    const YaRandomState saved = ya_state;
    const int expected = static_cast<int>(ya_random() % 10);
    ya_state = saved;
    EXPECT_EQ(engine_select_model(name), expected) << (name ? name : "null");
  }
  std::set<int> seen;
  // With ten models, the chance that a given one is missing from 500 draws is 0.9 to the power
  // 500, practically none. The fixed seed makes the outcome the same on every run.
  for (int i = 0; i < 500; i++) {
    int index = engine_select_model(nullptr);
    ASSERT_GE(index, 0);
    ASSERT_LT(index, ENGINE_MODEL_COUNT);
    seen.insert(index);
  }
  EXPECT_EQ(seen.size(), 10u);
}

// No prefix or partial matches: the listing, then exit status 1.
TEST_F(SelectModel, UnknownNameListsEveryModelAndExits) {
  // This style runs the death statement in a freshly executed copy of the test binary instead of a
  // bare fork, which matters if the process has other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Blanks are neither trimmed nor merged: a doubled or trailing space makes a known name unknown,
  // and "(none) " no longer counts as no name.
  struct Case {
    const char *given;
    const char *reported;
  } cases[] = {
      {"BMW", "BMW"},
      {"v-8", "v 8"}, // replaced before the message
      {"bmw  m3", "bmw  m3"},
      {"BMW M3 ", "BMW M3 "},
      {"(none) ", "(none) "},
  };
  for (const Case &c : cases) {
    char name[64];
    snprintf(name, sizeof name, "%s", c.given);
    const std::string expected =
        std::string("engine: unknown engine type \"") + c.reported + "\"\n" + LISTING;
    EXPECT_EXIT(engine_select_model(name), ::testing::ExitedWithCode(1),
                whole_text_regex(expected))
        << c.given;

    // The lookup alone rewrites the same way but neither prints nor exits.
    snprintf(name, sizeof name, "%s", c.given);
    // EXPECT_EXIT made its call in a child process, so the rewritten name there never reached this
    // one. The lookup gets a fresh copy and is judged here.
    testing::internal::CaptureStderr();
    EXPECT_EQ(engine_find_model(name), -1) << c.given;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.given;
    EXPECT_STREQ(name, c.reported);
  }
}

TEST(EngineTitle, EveryModel) {
  const char *expected[ENGINE_MODEL_COUNT] = {
      "Honda Insight\n3 Cylinder", "BMW M3\n4 Cylinder",
      "VW Beetle\nFlat 4",         "Audi Quattro\n5 Cylinder",
      "BMW M5\n6 Cylinder",        "Subaru XT\nV6",
      "Porsche 911\nFlat 6",       "Corvette Z06\nV8",
      "Dodge Viper\nV10",          "Jaguar XKE\nV12",
  };
  size_t longest = 0;
  for (int i = 0; i < ENGINE_MODEL_COUNT; i++) {
    char title[200];
    int n = engine_format_title(title, sizeof title, engine_models[i]);
    EXPECT_STREQ(title, expected[i]);
    // The return value is the title's length without the terminator.
    EXPECT_EQ(n, static_cast<int>(std::strlen(expected[i])));
    longest = std::max(longest, std::strlen(title));
  }
  EXPECT_EQ(longest, 24u); // the Honda Insight's
}

TEST(EngineTitle, ShortBufferIsCutAndTerminated) {
  char title[8];
  // The fill makes a missing terminator visible; zeroed memory would hide it.
  std::memset(title, 'x', sizeof title);
  int n = engine_format_title(title, sizeof title, engine_models[0]);
  // Like snprintf, the call returns the length of the whole title, 24, although only 7 characters
  // and the terminator fit.
  EXPECT_EQ(n, 24);
  EXPECT_STREQ(title, "Honda I");
}

TEST(EngineCatalog, ValuesDerivedFromEachModel) {
  struct Case {
    const char *name;
    int banks;
    float spacing, block_end;
    int frames_per_cycle, flash_frames;
  } cases[ENGINE_MODEL_COUNT] = {
      {"Honda Insight", 1, 3.3f, 1.6f, 60, 20},
      {"BMW M3", 1, 3.3f, 1.6f, 60, 15},
      {"VW Beetle", 2, 1.65f, 0.0f, 60, 15},
      {"Audi Quattro", 1, 3.3f, 1.6f, 60, 12},
      {"BMW M5", 1, 3.3f, 1.6f, 60, 10},
      {"Subaru XT", 2, 1.65f, 0.0f, 60, 10},
      {"Porsche 911", 2, 1.65f, 0.0f, 60, 10},
      {"Corvette Z06", 2, 1.65f, 0.0f, 48, 6},
      {"Dodge Viper", 2, 1.65f, 0.0f, 60, 6},
      {"Jaguar XKE", 2, 1.65f, 0.0f, 60, 5},
  };
  for (int i = 0; i < ENGINE_MODEL_COUNT; i++) {
    const EngineModel &m = engine_models[i];
    const Case &c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(m.name, c.name); // the table's order
    EXPECT_EQ(engine_banks(m), c.banks);
    // Halving a float loses nothing in binary, so 1.65f can be matched exactly against half of
    // 3.3f.
    EXPECT_EQ(engine_cylinder_spacing(m), c.spacing);
    EXPECT_EQ(engine_block_end_offset(m), c.block_end);
    EXPECT_EQ(engine_frames_per_cycle(m), c.frames_per_cycle);
    EXPECT_EQ(engine_flash_frames(m), c.flash_frames);
  }
}

// Over one four-stroke cycle every cylinder fires once, cylinder 0 first,
// one firing every flash_frames frames and none in between.
TEST(EngineCatalog, FiringOrderCoversTheCycleEvenly) {
  for (const EngineModel &m : engine_models) {
    SCOPED_TRACE(m.name);
    std::set<int> fired;
    for (int frame = 0; frame < engine_frames_per_cycle(m); frame++) {
      // A cylinder fires when angle plus offset is a multiple of 720, so an offset of 180 fires at
      // 540 degrees, not at 180.
      const int angle = frame * m.crank_step;
      int firing = 0, cylinder = -1;
      for (int c = 0; c < m.cylinders; c++)
        if ((angle + m.firing_offsets[c]) % 720 == 0) {
          firing++;
          cylinder = c;
        }
      const bool due = frame % engine_flash_frames(m) == 0;
      EXPECT_EQ(firing, due ? 1 : 0) << "frame " << frame;
      if (frame == 0) {
        EXPECT_EQ(cylinder, 0);
      }
      if (cylinder >= 0)
        fired.insert(cylinder);
    }
    // There are as many due frames as cylinders and one firing in each, so a full set proves that
    // none fired twice.
    EXPECT_EQ(static_cast<int>(fired.size()), m.cylinders);
  }
}

// The program itself, given an unknown name on the command line: the
// listing on stderr and status 1, before anything is drawn.
TEST(EngineProgram, UnknownEngineOnTheCommandLine) {
  ScopedXvfb x;
  ASSERT_TRUE(x.ok);
  RunOptions options;
  // A prefix of both BMW M3 and BMW M5, which must match neither; the message shows the dash
  // already replaced.
  options.args = {"-engine", "bmw-m"};
  options.env = {std::string("DISPLAY=") + x.display()};
  RunResult r = run_program(options);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1);
  // The comparison is exact, so stderr is filtered before it is compared.
  EXPECT_EQ(without_mesa_noise(r.err),
            std::string("engine: unknown engine type \"bmw m\"\n") + LISTING);
}

// --- The descriptor ------------------------------------------------------------

TEST(EngineDescriptor, ClassCallbacksAndTables) {
  const ModeDescriptor &d = engine_mode_descriptor;
  EXPECT_STREQ(d.progclass, "Engine");
  EXPECT_EQ(d.want_writable_colors, 0);
  EXPECT_EQ(d.colormap_kind, 0);
  EXPECT_EQ(d.init_hook, &engine_init);
  EXPECT_EQ(d.draw_hook, &engine_draw);
  EXPECT_EQ(d.reshape_hook, &engine_reshape);
  EXPECT_EQ(d.release_hook, nullptr);
  // engine_release belongs to free_hook, while release_hook stays null; the names make the two
  // easy to swap.
  EXPECT_EQ(d.free_hook, &engine_release);
  EXPECT_EQ(d.event_hook, &engine_handle_event);
  ASSERT_NE(d.options, nullptr);
  // One option with an argument for the engine, and an on and off pair for each of the three
  // switches: 1 + 3 × 2 = 7.
  EXPECT_EQ(d.options->option_count, 7);
  EXPECT_EQ(d.options->reserved, nullptr);

  struct Variable {
    void *global;
    const char *name, *res_class, *default_value;
    int kind;
  } expected[] = {
      {&engine_name, "engine", "Engine", "(none)", MODE_VARIABLE_STRING},
      {&engine_move, "move", "Move", "True", MODE_VARIABLE_BOOL},
      {&engine_spin, "spin", "Spin", "True", MODE_VARIABLE_BOOL},
      {&engine_titles, "titles", "Titles", "False", MODE_VARIABLE_BOOL},
  };
  ASSERT_EQ(d.options->variable_count, 4);
  for (int i = 0; i < 4; i++) {
    const ModeVariable &v = d.options->variables[i];
    SCOPED_TRACE(expected[i].name);
    // Compares addresses: a resource tied to the wrong global would still pass every check on
    // names and defaults.
    EXPECT_EQ(v.variable, expected[i].global);
    EXPECT_STREQ(v.resource_name, expected[i].name);
    EXPECT_STREQ(v.resource_class, expected[i].res_class);
    EXPECT_STREQ(v.default_value, expected[i].default_value);
    EXPECT_EQ(v.kind, expected[i].kind);
  }
}

// What the adapter makes of the engine's real tables: the options the user
// types and the fallback resource lines, with no duplicate reported.
TEST(EngineDescriptor, ThroughTheAdapter) {
  const char *saved_progname = progname;
  progname = "engine";
  HostDescriptor host = {};
  StderrCapture capture;
  modeshim_setup(&host, &engine_mode_descriptor);
  const std::string errors = capture.finish();
  // Restored before the first assertion, because a failing ASSERT returns from the test at once.
  progname = saved_progname;
  EXPECT_EQ(errors, "");
  EXPECT_STREQ(host.progclass, "Engine");

  struct Option {
    const char *option, *specifier;
    XrmOptionKind kind;
    const char *value;
  } expected[] = {
      {"-engine", ".engine", XrmoptionSepArg, "(none)"},
      {"-move", ".move", XrmoptionNoArg, "True"},
      {"-no-move", ".move", XrmoptionNoArg, "False"},
      {"-spin", ".spin", XrmoptionNoArg, "True"},
      {"-no-spin", ".spin", XrmoptionNoArg, "False"},
      {"-titles", ".titles", XrmoptionNoArg, "True"},
      {"-no-titles", ".titles", XrmoptionNoArg, "False"},
      {"-delay", ".delay", XrmoptionSepArg, nullptr},
  };
  ASSERT_NE(host.options, nullptr);
  int n = 0;
  for (const XrmOptionDescRec *o = host.options; o->option; o++, n++) {
    // Stops before expected[n] is read past its eight rows if the table has grown.
    ASSERT_LT(n, 8) << "extra option " << o->option;
    SCOPED_TRACE(expected[n].option);
    EXPECT_STREQ(o->option, expected[n].option);
    EXPECT_STREQ(o->specifier, expected[n].specifier);
    EXPECT_EQ(o->argKind, expected[n].kind);
    if (expected[n].value) {
      EXPECT_STREQ(o->value, expected[n].value);
    } else {
      EXPECT_EQ(o->value, nullptr);
    }
  }
  EXPECT_EQ(n, 8);

  std::vector<std::string> lines;
  for (const char **l = host.defaults; l && *l; l++)
    lines.push_back(*l);
  // The four engine lines are matched by resource, whatever the spacing
  // between colon and value.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "Engine.background: black");
  EXPECT_EQ(lines[1], "Engine.foreground: white");
  const char *own[][2] = {{"*delay", "30000"},
                          {"*showFPS", "False"},
                          {"*suppressRotationAnimation", "True"},
                          {"*titleFont", "sans-serif 18"}};
  for (int i = 0; i < 4; i++) {
    const std::string &line = lines[2 + i];
    const size_t colon = line.find(':');
    ASSERT_NE(colon, std::string::npos) << line;
    EXPECT_EQ(line.substr(0, colon), own[i][0]);
    // Skips the padding after the colon. An empty value would leave nothing to find and make
    // substr throw.
    EXPECT_EQ(line.substr(line.find_first_not_of(" \t", colon + 1)), own[i][1]);
  }
  EXPECT_EQ(lines[6], "*engine: (none)");
  EXPECT_EQ(lines[7], "*move: True");
  EXPECT_EQ(lines[8], "*spin: True");
  EXPECT_EQ(lines[9], "*titles: False");
}

} // namespace
