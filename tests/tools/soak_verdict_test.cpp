// The soak's memory verdict on series of checkpoints shaped like the ones
// real runs give: steps of about 512 KiB up and down, a leak's steady rise,
// and runs too short to tell one from the other.
#include "tools/soak_verdict.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr long BASE = 99036;
constexpr long STEP = 516;
constexpr size_t FLOOR = SOAK_FLOOR_CHECKPOINTS;

// A series that wanders between BASE and BASE + 3 steps and does not grow,
// in the pattern seen at 15 s checkpoints; n checkpoints long.
std::vector<long> wandering(size_t n) {
  constexpr int pattern[] = {0, 1, 1, 0, 2, 0, 3, 1, 0, 0, 2, 1, 0, 1, 3, 0};
  std::vector<long> v;
  for (size_t i = 0; i < n; i++)
    v.push_back(BASE + STEP * pattern[i % std::size(pattern)]);
  return v;
}

// A leak: KiB more at every checkpoint, on top of the wandering.
std::vector<long> leaking(size_t n, long kib_per_checkpoint) {
  std::vector<long> v = wandering(n);
  for (size_t i = 0; i < n; i++)
    v[i] += kib_per_checkpoint * static_cast<long>(i);
  return v;
}

// The first checkpoints low, then a step of 1.5 MiB that stays: what a
// five-minute run after a 30 s warm-up showed for a program that does not
// leak.
std::vector<long> stepped(size_t n, size_t low, long step) {
  std::vector<long> v = wandering(n);
  for (size_t i = low; i < n; i++)
    v[i] += step;
  return v;
}

struct Case {
  const char *what;
  std::vector<long> checks;
  SoakMemory kind;
  long least_growth; // checked when growth is found: the leak's least
};

TEST(SoakVerdict, JudgesOnlyRunsWithTwoWholeFloors) {
  const Case cases[] = {
      {"no checkpoint after the warm-up", {}, SoakMemory::TOO_SHORT, 0},
      {"one checkpoint", {BASE}, SoakMemory::TOO_SHORT, 0},
      {"five minutes, a step up after the first checkpoints",
       stepped(17, 4, 3 * STEP), SoakMemory::TOO_SHORT, 0},
      {"one checkpoint short of two floors, a steep rise",
       leaking(2 * FLOOR - 1, 200), SoakMemory::TOO_SHORT, 0},
      {"two floors, wandering", wandering(2 * FLOOR), SoakMemory::STEADY, 0},
      {"half an hour, wandering", wandering(112), SoakMemory::STEADY, 0},
      {"two floors, a leak of 100 KiB a checkpoint", leaking(2 * FLOOR, 100),
       SoakMemory::GROWTH, 100 * static_cast<long>(FLOOR)},
      {"half an hour, a leak of 12 KiB a checkpoint", leaking(112, 12),
       SoakMemory::GROWTH, 12 * (112 - static_cast<long>(FLOOR))},
      {"half an hour, a step of 1.5 MiB that stays", stepped(112, 60, 3 * STEP),
       SoakMemory::GROWTH, 3 * STEP},
      {"half an hour, a step of 1.5 MiB that falls back",
       [] {
         std::vector<long> v = stepped(112, 30, 3 * STEP);
         for (size_t i = 80; i < v.size(); i++)
           v[i] -= 3 * STEP;
         return v;
       }(),
       SoakMemory::STEADY, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const SoakMemoryVerdict v = soak_memory_verdict(c.checks);
    EXPECT_EQ(v.kind, c.kind);
    if (c.kind == SoakMemory::GROWTH) {
      EXPECT_GE(v.growth, c.least_growth);
    }
  }
}

TEST(SoakVerdict, LimitIsInclusive) {
  const struct {
    long rise;
    SoakMemory kind;
  } cases[] = {{SOAK_RSS_GROWTH_LIMIT_KIB - 4, SoakMemory::STEADY},
               {SOAK_RSS_GROWTH_LIMIT_KIB, SoakMemory::GROWTH},
               {-SOAK_RSS_GROWTH_LIMIT_KIB, SoakMemory::STEADY}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.rise);
    std::vector<long> v(2 * FLOOR, BASE);
    for (size_t i = FLOOR; i < v.size(); i++)
      v[i] += c.rise;
    const SoakMemoryVerdict verdict = soak_memory_verdict(v);
    EXPECT_EQ(verdict.kind, c.kind);
    EXPECT_EQ(verdict.first_floor, BASE);
    EXPECT_EQ(verdict.end_floor, BASE + c.rise);
  }
}

} // namespace
