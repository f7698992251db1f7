// Frames put on each window by a running program, counted by the preloaded
// swap counter (tests/support/preload/swap_count.cpp) in a file that the
// test and the program both map.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

constexpr int SWAP_COUNT_WINDOWS = 8;

struct SwapCountFile {
  struct Entry {
    std::atomic<uint64_t> window; // 0 until a surface is made
    std::atomic<uint64_t> swaps;
  } windows[SWAP_COUNT_WINDOWS];
};

// The test's side: makes the file, maps it, and gives the environment that
// makes a program started with it count into it.
struct SwapCounter {
  std::string path;
  SwapCountFile *file = nullptr;
  SwapCounter();
  ~SwapCounter();
  SwapCounter(const SwapCounter &) = delete;
  SwapCounter &operator=(const SwapCounter &) = delete;
  bool ok() const { return file != nullptr; }
  // LD_PRELOAD and the file's name.
  std::vector<std::string> env() const;
  // Swaps on the window so far (0 when none was made for it).
  uint64_t swaps(unsigned long window) const;
  uint64_t total() const;
  // The window whose surface was made first (0 before any).
  unsigned long first_window() const { return file->windows[0].window.load(); }
};
