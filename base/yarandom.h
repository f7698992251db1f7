// The process-wide random generator: an additive lagged-Fibonacci generator
// of 32-bit words, x_n = x_(n-55) + x_(n-31) modulo 2^32. One thread uses
// it, so nothing is locked.
#pragma once

#include <array>
#include <cstdint>

constexpr int YA_RANDOM_WORDS = 55;
// After seeding the partner index runs this many words ahead.
constexpr int YA_RANDOM_LAG = 24;

struct YaRandomState {
  uint32_t x[YA_RANDOM_WORDS];
  int i; // the word written next
  int j; // its partner
};

// The compiled start table, and the generator's state (starts as that
// table with both indices 0; only ever mixed into, never reset).
extern const std::array<uint32_t, YA_RANDOM_WORDS> YA_RANDOM_TABLE;
extern YaRandomState ya_state;

// The next number.
uint32_t ya_random();

// Mixes seed into the state and resets the indices; 0 asks for a seed made
// from the time of day and the process id.
void ya_rand_init(uint32_t seed);

// The seed that 0 stands for, from the time of day (seconds, microseconds,
// each cut to 32 bits) and the process id.
uint32_t ya_seed_from(uint32_t seconds, uint32_t microseconds, uint32_t pid);
