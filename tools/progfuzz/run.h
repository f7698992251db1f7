// One case's run: the program started with the case's command line and
// environment, driven on X or Wayland, judged, and reported when it is a
// finding.
#pragma once

#include "tools/progfuzz/cases.h"
#include "tools/progfuzz/x11.h"

#include <string>

namespace progfuzz {

struct Outcome {
  std::string kind; // "" when nothing was found
  std::string detail;
  std::string command;
};

// Runs case C to its end on the worker's server (and compositor, for a
// Wayland program), with the program's stderr in DIR/stderr.
Outcome run_case(Server &server, const Case &c, const std::string &dir);

} // namespace progfuzz
