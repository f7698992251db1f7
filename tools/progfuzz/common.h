// The fuzzer's settings and the few helpers every part of it uses.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace progfuzz {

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

// Set once from the command line, before any case is made.
extern Settings cfg;

double now();
void sleep_seconds(double s);

// Waits for the child until the time given (on now()'s clock); true when
// it has ended, its wait status in *status.
bool reap(pid_t pid, int *status, double until);

} // namespace progfuzz
