// Running the built program (or any program) as a child, bounded in time,
// with its standard error captured.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct RunResult {
  int status = -1;        // exit status, or -1 when killed by a signal
  int signal = 0;         // the signal that ended it, 0 when it exited
  bool timed_out = false; // killed because it ran past the limit
  std::string err;        // everything it wrote to standard error
  std::string out;        // everything it wrote to standard output
};

struct RunOptions {
  std::vector<std::string> args;   // without argv[0]
  std::vector<std::string> env;    // "NAME=value" added or replaced
  std::vector<std::string> unset;  // names removed from the environment
  double timeout_seconds = 60;
  // When the limit passes, send SIGTERM (as a window manager or the
  // blanking daemon would) instead of counting it a failure.
  bool stop_at_timeout = false;
  std::string program;             // empty: the built engine
  std::string argv0;               // empty: the program's path
  // When set, standard error goes to this file instead (err stays empty):
  // output such as WAYLAND_DEBUG's would fill the pipe of a program that
  // runs while the test waits for something else, and stop it.
  std::string err_file;
  int keep_fd = -1;                // stays open in the child at its number
};

RunResult run_program(const RunOptions &options);

// A child that runs in the background while the test talks to it.
struct RunningProgram {
  pid_t pid = -1;
  int err_fd = -1;
  int out_fd = -1;
  std::string err, out;
};

bool start_program(RunningProgram *running, const RunOptions &options);
// Waits at most timeout_seconds; kills the child (SIGKILL) past that.
RunResult wait_program(RunningProgram *running, double timeout_seconds);
// Sends a signal and then waits as above.
RunResult stop_program(RunningProgram *running, int sig, double timeout_seconds);

// The captured stderr without Mesa's harmless runtime-directory warning
// and its libEGL warnings (a screen where EGL finds no configuration).
std::string without_mesa_noise(const std::string &text);
