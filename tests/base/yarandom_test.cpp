// The random generator: known answers for the seed derivation and the
// mixing, the index rules, and the lagged-Fibonacci recurrence.
#include <gtest/gtest.h>

#include <unistd.h>
#include <vector>

#include "base/yarandom.h"

namespace {

// Gives each test the compiled table with both indices 0, and puts the
// process's generator back afterwards.
class YaRandom : public ::testing::Test {
protected:
  void SetUp() override {
    saved_ = ya_state;
    for (int n = 0; n < YA_RANDOM_WORDS; n++)
      ya_state.x[n] = YA_RANDOM_TABLE[n];
    ya_state.i = ya_state.j = 0;
  }
  void TearDown() override { ya_state = saved_; }
  YaRandomState saved_;
};

TEST(YaRandomTable, BeginsWithTheFixedWords) {
  EXPECT_EQ(YA_RANDOM_TABLE[0], 3951096678u);
  EXPECT_EQ(YA_RANDOM_TABLE[1], 1141277249u);
  EXPECT_EQ(YA_RANDOM_TABLE[2], 2480103125u);
}

// A fresh process (the threadsafe style re-executes the test binary), so
// the generator is exactly as loaded: first value 2 * x[0].
TEST(YaRandomDeathTest, FirstValueBeforeSeedingIsTwiceTheFirstWord) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool loaded = ya_state.i == 0 && ya_state.j == 0;
        for (int n = 0; n < YA_RANDOM_WORDS; n++)
          loaded = loaded && ya_state.x[n] == YA_RANDOM_TABLE[n];
        uint32_t v = ya_random();
        _exit(loaded && v == 3607226060u && ya_state.x[0] == v &&
                      ya_state.i == 1 && ya_state.j == 1
                  ? 0
                  : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(YaRandomSeed, DerivedFromTimeAndProcess) {
  // rotl(rotl(rotl(999, 11), 7), 13) for one second, nothing else.
  EXPECT_EQ(ya_seed_from(1, 0, 0), 2147484147u);
  EXPECT_EQ(ya_seed_from(1700000000, 123456, 4242), 382333283u);
  EXPECT_EQ(ya_seed_from(1700000000, 123456, 4243), 390549859u);
  EXPECT_NE(ya_seed_from(1700000000, 123456, 4242),
            ya_seed_from(1700000001, 123456, 4242));
}

TEST_F(YaRandom, SeedMixesIntoTheTableAndSetsTheIndices) {
  ya_rand_init(1);
  EXPECT_EQ(ya_state.x[0], 3951096679u);
  EXPECT_EQ(ya_state.x[1], 166096864u);
  EXPECT_EQ(ya_state.x[2], 3329233442u);
  EXPECT_EQ(ya_state.i, static_cast<int>(ya_state.x[0] % 55));
  EXPECT_EQ(ya_state.i, 24);
  EXPECT_EQ(ya_state.j, (ya_state.i + 24) % 55);
}

TEST_F(YaRandom, IndicesReturnAfterFiftyFiveCalls) {
  ya_rand_init(1);
  int i = ya_state.i, j = ya_state.j;
  for (int n = 0; n < YA_RANDOM_WORDS; n++) {
    ya_random();
    if (n < YA_RANDOM_WORDS - 1) {
      EXPECT_FALSE(ya_state.i == i && ya_state.j == j) << n;
    }
  }
  EXPECT_EQ(ya_state.i, i);
  EXPECT_EQ(ya_state.j, j);
}

TEST_F(YaRandom, FollowsTheLaggedFibonacciRecurrence) {
  for (uint32_t seed : {1u, 77u, 0xdeadbeefu}) {
    SetUp();
    ya_rand_init(seed);
    YaRandomState seeded = ya_state;
    std::vector<uint32_t> o;
    for (int n = 0; n < 400; n++)
      o.push_back(ya_random());
    // The first value adds the word at i to the one 24 ahead.
    EXPECT_EQ(o[0], seeded.x[seeded.i] + seeded.x[(seeded.i + 24) % 55]);
    for (size_t n = 55; n < o.size(); n++)
      ASSERT_EQ(o[n], o[n - 55] + o[n - 31]) << "seed " << seed << " n " << n;
  }
}

TEST_F(YaRandom, SeedingTwiceKeepsMixing) {
  ya_rand_init(5);
  YaRandomState once = ya_state;
  ya_rand_init(5);
  int differing = 0;
  for (int n = 0; n < YA_RANDOM_WORDS; n++)
    differing += ya_state.x[n] != once.x[n];
  EXPECT_EQ(differing, YA_RANDOM_WORDS);
}

TEST_F(YaRandom, TimeSeededRunsDiffer) {
  ya_rand_init(0);
  std::vector<uint32_t> a;
  for (int n = 0; n < 8; n++)
    a.push_back(ya_random());
  SetUp();
  usleep(2000); // another microsecond count, so another seed
  ya_rand_init(0);
  std::vector<uint32_t> b;
  for (int n = 0; n < 8; n++)
    b.push_back(ya_random());
  EXPECT_NE(a, b);
}

} // namespace
