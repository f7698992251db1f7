// Running a program under test with the swap probe loaded
// (preload/swap_probe.cpp), and reading what it and the compositor or X
// server show: the probe's log and dumps, the program stopped at a chosen
// frame, and screenshots taken from the compositor (grim) or the X server.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "tests/support/compositor.h"
#include "tests/support/picture.h"
#include "tests/support/run_program.h"

bool exists(const std::string &path);
std::string read_file(const std::string &path);

// A probe's files in a directory of the test's own.
struct Probe {
  std::string dir;
  std::string log, dump;
  Probe();
  ~Probe();
  Probe(const Probe &) = delete;
  Probe &operator=(const Probe &) = delete;
  // The program's environment: the probe loaded, surface 0's dump_frame-th
  // frame (0: each) kept, and with stop_frame > 0 the program stopped once
  // every surface shows its stop_frame-th frame.
  std::vector<std::string> env(long dump_frame = -1, long stop_frame = 0) const;
  std::vector<SwapSurface> surfaces() const;
  long frames(size_t surface) const;
};

RunOptions wayland_run(const HeadlessCompositor &c, const Probe &probe,
                       std::vector<std::string> args, long dump_frame = -1,
                       long stop_frame = 0);

// Waits (bounded) until the process has stopped itself.
bool wait_stopped(pid_t pid, double seconds);

// What the compositor shows on the output, from grim; empty on failure.
Picture compositor_screenshot(const HeadlessCompositor &c,
                              const std::string &output);
// What the X server shows inside the largest window on its first screen
// (which must lie within the screen); empty on failure.
Picture x_screenshot(const std::string &display);
