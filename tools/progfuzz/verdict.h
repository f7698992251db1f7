// Whether one run of the program is a finding, from what the run came to
// and the program's stderr. Pure logic.
#pragma once

#include <string>

namespace progfuzz {

// What a driver saw of one run.
struct RunFacts {
  int status = 0;               // as waitpid gives it
  bool exited = false;          // ended within the bounds
  bool quit_sent = false;       // asked to quit: q, WM_DELETE_WINDOW, SIGTERM
  bool signalled_by_us = false; // the fuzzer sent it SIGTERM
  bool stuck = false;           // alive at the start bound, never shown
  bool showed = false;          // a window or input selection was found
  bool server_ok = true;        // the X server outlived the run
  bool compositor_ok = false;   // the compositor outlived it (Wayland)
};

// How the run is judged.
struct Rules {
  bool wayland = false;          // a Wayland program: 255 is never orderly
  bool allow_x_errors = false;   // 255 after an X error is orderly
  bool maybe_bad_window = false; // the case named an id that may be stale
};

// kind is empty when the run is no finding; otherwise one of "hang",
// "signal", "sanitizer", "status", "server", "lost-wayland", "lost-x",
// "x-error", and detail says what was seen.
struct Verdict {
  std::string kind;
  std::string detail;
};

Verdict judge(const RunFacts &run, const std::string &err, const Rules &rules);

} // namespace progfuzz
