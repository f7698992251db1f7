// The cases: command lines, resources, program names and environments made
// from a seed and a case number alone, so that "--seed S --case K" makes
// case K of seed S again. Pure logic, apart from the settings that bound
// what it makes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace progfuzz {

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

struct Option {
  std::string name; // without dashes
  bool has_arg;
  Kind kind;
};

// The program's own options, from its -help (see parse_help_options).
extern std::vector<Option> program_options;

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

// Case NUMBER of SEED; the same pair always makes the same case.
Case make_case(uint64_t seed, long number);

// The ids a case names, known only once its windows exist; the
// placeholders of a case's texts stand for them.
struct Ids {
  unsigned long window = 0, root = 0;
  std::vector<unsigned long> visuals; // of the case's screen
};

// TEXT with its placeholders replaced by IDS (a visual by its index,
// modulo the number of visuals; "<visual N>" when none are known).
std::string resolve(const std::string &text, const Ids &ids);

// The options listed after "Options include:" in a -help text, each
// "--name" or "--name <arg>", comma-separated, up to the full stop. False
// when the text has no such list.
bool parse_help_options(const std::string &text, std::vector<Option> *out);

} // namespace progfuzz
