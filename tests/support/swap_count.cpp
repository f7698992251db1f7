// The test's side of the swap counter: a zeroed file of one SwapCountFile,
// mapped shared, removed with the counter.
#include "tests/support/swap_count.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

SwapCounter::SwapCounter() {
  char name[] = "/tmp/nocturne-swaps-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0)
    return;
  path = name;
  if (ftruncate(fd, sizeof(SwapCountFile)) == 0) {
    void *p = mmap(nullptr, sizeof(SwapCountFile), PROT_READ | PROT_WRITE,
                   MAP_SHARED, fd, 0);
    if (p != MAP_FAILED)
      file = static_cast<SwapCountFile *>(p);
  }
  close(fd);
}

SwapCounter::~SwapCounter() {
  if (file)
    munmap(file, sizeof(SwapCountFile));
  if (!path.empty())
    unlink(path.c_str());
}

std::vector<std::string> SwapCounter::env() const {
  // In a sanitizer build the preloaded library comes before the sanitizer's
  // runtime, which would otherwise refuse to start.
  const char *asan = getenv("ASAN_OPTIONS");
  std::string asan_options = asan && *asan ? std::string(asan) + ":" : "";
  return {"LD_PRELOAD=" NOCTURNE_SWAP_COUNT_LIBRARY,
          "NOCTURNE_SWAP_COUNT_FILE=" + path,
          "ASAN_OPTIONS=" + asan_options + "verify_asan_link_order=0"};
}

uint64_t SwapCounter::swaps(unsigned long window) const {
  for (const auto &e : file->windows)
    if (e.window.load() == window)
      return e.swaps.load();
  return 0;
}

uint64_t SwapCounter::total() const {
  uint64_t n = 0;
  for (const auto &e : file->windows)
    n += e.swaps.load();
  return n;
}
