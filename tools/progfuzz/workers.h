// The worker processes: each owns its servers and runs one case at a
// time, told by case number on one pipe and answering with one line per
// case on another.
#pragma once

#include <sys/types.h>

#include <string>

namespace progfuzz {

// The driver's view of one worker.
struct Worker {
  pid_t pid = -1;
  int to = -1, from = -1; // command pipe, result pipe
  long busy = -1;         // the case it runs, -1 when idle
  bool busy_big = false;
  std::string buffer;
};

// Starts worker INDEX (its files under OUT/wINDEX). A result line is
// "K OK", "K ERROR why", "K RETRY" (its server went away; the worker ends)
// or "K kind<tab>detail<tab>command".
bool spawn(Worker &w, int index);

// Closes the worker's pipes and waits for it.
void retire(Worker &w);

} // namespace progfuzz
