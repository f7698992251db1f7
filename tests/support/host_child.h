// Runs a piece of a test in a forked child, for code that exits the process
// or changes process-wide state (descriptors, globals, the X error handler):
// the child's stderr and stdout are captured and its exit status returned.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ChildResult {
  int status = -1;        // exit status, -1 when ended by a signal
  int signal = 0;         // the signal that ended it
  bool timed_out = false; // killed after the time limit
  std::string err;        // all it wrote to stderr
  std::string out;        // all it wrote to stdout
};

// fn runs in the child; returning from it exits with status 0.
ChildResult run_in_child(const std::function<void()> &fn,
                         double timeout_seconds = 60);

// A mutable argv (for XtAppInitialize and friends) that owns its texts.
struct ChildArgv {
  std::vector<std::string> texts;
  std::vector<char *> argv;
  int argc = 0;
  explicit ChildArgv(std::vector<std::string> args);
};
