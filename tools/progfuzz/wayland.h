// The Wayland side of the fuzzer (--wayland): each worker's headless
// weston, and driving the program on it. weston has no seat to type q
// with, so a run that has not ended by itself after the drawing time is
// ended with SIGTERM.
#pragma once

#include "tools/progfuzz/verdict.h"

#include <sys/types.h>

#include <string>

namespace progfuzz {

// A headless weston in a runtime directory of the worker's own.
struct Compositor {
  pid_t pid = -1;
  std::string runtime_dir;
  std::string socket = "wayland-f";
};

bool compositor_alive(Compositor &w);
void compositor_stop(Compositor &w);
// Starts weston with its runtime directory under DIR; true once its socket
// is there.
bool compositor_start(Compositor &w, const std::string &dir);

// The worker's compositor, when it fuzzes a Wayland program.
extern Compositor *worker_compositor;

// Drives the program started at START: it draws for the run time, or ends
// before, and is then asked to end.
void wayland_drive(pid_t pid, double start, RunFacts *run);

} // namespace progfuzz
