#include <gtest/gtest.h>

#include "engine/catalog.h"
#include "host/host.h"
#include "host/yarandom.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

namespace {

// stderr of the death test must equal text exactly.
std::string whole_text_regex(const std::string &text) {
  std::string out = "^";
  for (char ch : text) {
    if (std::strchr(".[](){}*+?|^$\\", ch))
      out += '\\';
    out += ch;
  }
  return out + "$";
}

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
    char name[64];
    snprintf(name, sizeof name, "%s", c.given);
    EXPECT_EQ(engine_select_model(name), c.index) << c.given;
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
    const YaRandomState saved = ya_state;
    const int expected = static_cast<int>(ya_random() % 10);
    ya_state = saved;
    EXPECT_EQ(engine_select_model(name), expected) << (name ? name : "null");
  }
  std::set<int> seen;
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
  GTEST_FLAG_SET(death_test_style, "threadsafe");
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
    EXPECT_EQ(n, static_cast<int>(std::strlen(expected[i])));
    longest = std::max(longest, std::strlen(title));
  }
  EXPECT_EQ(longest, 24u); // the Honda Insight's
}

TEST(EngineTitle, ShortBufferIsCutAndTerminated) {
  char title[8];
  std::memset(title, 'x', sizeof title);
  int n = engine_format_title(title, sizeof title, engine_models[0]);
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
    EXPECT_EQ(static_cast<int>(fired.size()), m.cylinders);
  }
}

} // namespace
