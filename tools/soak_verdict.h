// The soak driver's verdict on resident memory, apart from X so that it is
// testable: growth is the rise of the floor (the least checkpoint) from the
// first FLOOR_CHECKPOINTS after the warm-up to the last FLOOR_CHECKPOINTS.
// Between checkpoints the resident set wanders in steps of about 512 KiB
// (the allocator's and the driver's buffers), so a floor of a few
// checkpoints is itself a matter of luck: a short run can show 1.5 MiB of
// "growth" in a program that does not leak. A run with fewer than two whole
// floors after the warm-up is therefore not judged, and says so.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// Checkpoints per floor; with a checkpoint every 15.5 s, five minutes.
constexpr size_t SOAK_FLOOR_CHECKPOINTS = 20;
// Growth of the floor that counts as a leak.
constexpr long SOAK_RSS_GROWTH_LIMIT_KIB = 1024;

enum class SoakMemory { TOO_SHORT, STEADY, GROWTH };

struct SoakMemoryVerdict {
  SoakMemory kind = SoakMemory::TOO_SHORT;
  long first_floor = -1, end_floor = -1, growth = 0;
};

// checks: resident KiB at each checkpoint after the warm-up, in order.
inline SoakMemoryVerdict soak_memory_verdict(const std::vector<long> &checks) {
  SoakMemoryVerdict v;
  if (checks.size() < 2 * SOAK_FLOOR_CHECKPOINTS)
    return v;
  const auto n = static_cast<std::ptrdiff_t>(SOAK_FLOOR_CHECKPOINTS);
  v.first_floor = *std::min_element(checks.begin(), checks.begin() + n);
  v.end_floor = *std::min_element(checks.end() - n, checks.end());
  v.growth = v.end_floor - v.first_floor;
  v.kind = v.growth >= SOAK_RSS_GROWTH_LIMIT_KIB ? SoakMemory::GROWTH
                                                 : SoakMemory::STEADY;
  return v;
}
