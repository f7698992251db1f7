// The lock prompt's state without a compositor: the password's edits and
// bounds, its wiping, when the box shows, and the attempts' wait.
#include <gtest/gtest.h>

#include "host/wayland/lock_prompt.h"
#include "host/wayland/startup.h"

#include <climits>
#include <cstring>
#include <string>

namespace {

constexpr long long S = 1000000; // a second in microseconds

// Owns one LockPrompt from init to free, so each test starts with a fresh prompt. The constructor
// reports a failed init with EXPECT_TRUE, as gtest's ASSERT macros cannot be used in a
// constructor.
struct Prompt {
  LockPrompt p;
  Prompt() { EXPECT_TRUE(lock_prompt_init(&p)); }
  ~Prompt() { lock_prompt_free(&p); }
  void type(const std::string &text, long long now = 0) {
    // One character at a time, as keys come.
    for (size_t k = 0; k < text.size();) {
      // The lead byte counts as one, then every following byte of the form 10xxxxxx joins it: for
      // "\xc3\xa4", 0xa4 & 0xc0 is 0x80, so both bytes go in one call.
      size_t n = 1;
      while (k + n < text.size() &&
             (static_cast<unsigned char>(text[k + n]) & 0xc0) == 0x80)
        n++;
      lock_prompt_type(&p, text.data() + k, n, now);
      k += n;
    }
  }
  std::string line() const { return std::string(p.password, p.length); }
  // Looks at the full capacity rather than up to p.length, so bytes left behind a shortened line
  // are found.
  bool wiped() const {
    for (size_t k = 0; k < LOCK_PASSWORD_MAX; k++)
      if (p.password[k])
        return false;
    return true;
  }
};

TEST(LockPrompt, EditsOfTheLine) {
  struct Case {
    const char *what;
    std::string typed;
    int backspaces;
    std::string line;
    // Counted in characters, not bytes: "p\xc3\xa4\xe2\x82\xac" is six bytes and three characters;
    // one backspace takes three bytes and leaves a count of 2.
    size_t characters;
  } cases[] = {
      {"plain", "hunter2", 0, "hunter2", 7},
      {"one back", "hunter2", 1, "hunter", 6},
      {"more backs than characters", "ab", 5, "", 0},
      // A backspace takes a whole character, never half of its bytes.
      {"composed characters", "p\xc3\xa4\xe2\x82\xac", 1, "p\xc3\xa4", 2},
      {"a four-byte character", "x\xf0\x9f\x94\x91", 1, "x", 1},
  };
  for (const Case &c : cases) {
    Prompt t;
    t.type(c.typed);
    for (int k = 0; k < c.backspaces; k++)
      lock_prompt_backspace(&t.p, 0);
    EXPECT_EQ(t.line(), c.line) << c.what;
    EXPECT_EQ(t.p.characters, c.characters) << c.what;
    // What went is gone from the buffer too.
    for (size_t k = t.p.length; k < LOCK_PASSWORD_MAX; k++)
      ASSERT_EQ(t.p.password[k], 0) << c.what << " at " << k;
  }
}

TEST(LockPrompt, ControlCharactersAreNoText) {
  Prompt t;
  // DEL (0x7f) lies above the printable ASCII range, so a filter on bytes below the space alone
  // would let it in.
  for (const char *c : {"\t", "\r", "\x1b", "\x7f", "\x15"})
    lock_prompt_type(&t.p, c, 1, 0);
  EXPECT_EQ(t.p.length, 0u);
}

TEST(LockPrompt, ClearWipesTheWholeLine) {
  Prompt t;
  t.type("correct horse");
  lock_prompt_clear(&t.p, 0);
  EXPECT_EQ(t.p.length, 0u);
  EXPECT_EQ(t.p.characters, 0u);
  EXPECT_TRUE(t.wiped());
}

TEST(LockPrompt, TheLineIsBoundedAndKeysBeyondAreIgnored) {
  Prompt t;
  // The count has to stay above LOCK_PASSWORD_MAX, or the line never reaches its bound.
  for (int k = 0; k < 10000; k++)
    lock_prompt_type(&t.p, "a", 1, 0);
  EXPECT_EQ(t.p.length, LOCK_PASSWORD_MAX);
  // A character that would not fit whole is left out whole.
  Prompt u;
  // Leaves exactly one byte free: the two-byte character below must be refused, while the single
  // "b" after it still fits.
  for (size_t k = 0; k + 1 < LOCK_PASSWORD_MAX; k++)
    lock_prompt_type(&u.p, "a", 1, 0);
  lock_prompt_type(&u.p, "\xc3\xa4", 2, 0);
  EXPECT_EQ(u.p.length, LOCK_PASSWORD_MAX - 1);
  lock_prompt_type(&u.p, "b", 1, 0);
  EXPECT_EQ(u.p.length, LOCK_PASSWORD_MAX);
  EXPECT_EQ(u.p.password[LOCK_PASSWORD_MAX - 1], 'b');
}

TEST(LockPrompt, AnAttemptWipesTheLineAndAFailureCountsAndWaits) {
  Prompt t;
  EXPECT_FALSE(lock_prompt_submit(&t.p, 0)) << "an empty line is no attempt";
  t.type("wrong");
  ASSERT_TRUE(lock_prompt_submit(&t.p, 0));
  lock_prompt_checking(&t.p);
  // Nothing changes the line while PAM has it.
  t.type("x");
  lock_prompt_backspace(&t.p, 0);
  EXPECT_EQ(t.line(), "wrong");
  EXPECT_FALSE(lock_prompt_submit(&t.p, 0));
  // The last input was at 0, so a minute later only the running check can keep the box up.
  EXPECT_TRUE(lock_prompt_visible(&t.p, 60 * S)) << "shown while checking";

  lock_prompt_failed(&t.p, 1 * S);
  EXPECT_TRUE(t.wiped());
  EXPECT_EQ(t.p.failures, 1);
  EXPECT_FALSE(t.p.checking);

  // Failures in a row wait longer each time; the wait holds Enter back
  // and lets it through once over, without losing what was typed.
  long long last = -1;
  for (int failures = 1; failures <= 40; failures++) {
    long long d = lock_prompt_delay_us(failures);
    EXPECT_GE(d, last);
    EXPECT_LE(d, 30 * S);
    last = d;
  }
  // The loop accepts equal delays; this asks for a real increase.
  EXPECT_GT(lock_prompt_delay_us(3), lock_prompt_delay_us(2));
  Prompt w;
  // Sets up three failures at time 0 without lock_prompt_submit, which an earlier failure's wait
  // could hold back.
  for (int k = 0; k < 3; k++) {
    w.type("no", 0);
    lock_prompt_checking(&w.p);
    lock_prompt_failed(&w.p, 0);
  }
  long long wait = lock_prompt_delay_us(3);
  ASSERT_GT(wait, 0);
  w.type("right", 1);
  EXPECT_FALSE(lock_prompt_submit(&w.p, 1));
  EXPECT_FALSE(lock_prompt_due(&w.p, wait - 1));
  // The answer is a point in time, not a duration: the wait began at 0, so asked at 2 it still
  // ends at wait.
  EXPECT_EQ(lock_prompt_wake(&w.p, 2), wait);
  EXPECT_TRUE(lock_prompt_due(&w.p, wait));
  EXPECT_EQ(w.line(), "right");
}

TEST(LockPrompt, TheBoxShowsOnInputAndHidesTenSecondsLater) {
  Prompt t;
  EXPECT_FALSE(lock_prompt_visible(&t.p, 0)) << "nothing at first";
  EXPECT_EQ(lock_prompt_wake(&t.p, 0), LLONG_MAX);
  lock_prompt_touch(&t.p, 5 * S);
  EXPECT_TRUE(lock_prompt_visible(&t.p, 5 * S));
  // The end is exclusive: touched at 5 s, the box shows through the last microsecond before 15 s
  // and is gone at 15 s.
  EXPECT_TRUE(lock_prompt_visible(&t.p, 15 * S - 1));
  EXPECT_EQ(lock_prompt_wake(&t.p, 6 * S), 15 * S);
  EXPECT_FALSE(lock_prompt_visible(&t.p, 15 * S));
  // Once hidden, nothing is due: the loop does not spin.
  EXPECT_EQ(lock_prompt_wake(&t.p, 15 * S), LLONG_MAX);
  // Typing counts as input without a lock_prompt_touch: from 20 s the box stays past 29 s.
  t.type("a", 20 * S);
  EXPECT_TRUE(lock_prompt_visible(&t.p, 29 * S));
}

TEST(LockSettings, WhatDoesNotGoWithTheLock) {
  // Rows follow this field order. The second, lock with daemonize and span, is accepted: span
  // needs -layer only where there is no lock.
  struct Case {
    bool lock, daemonize, fullscreen, span, layer_given;
    const char *line; // empty: accepted
  } cases[] = {
      {true, false, false, false, false, ""},
      {true, true, false, true, false, ""},
      {true, false, false, false, true,
       "engine-wayland: -lock puts the engine on the lock's own surfaces; "
       "leave -layer out\n"},
      {true, false, true, false, false,
       "engine-wayland: -lock covers every output already; leave "
       "-fullscreen out\n"},
      {false, true, false, false, false,
       "engine-wayland: -daemonize waits for the lock; give -lock too\n"},
      {false, false, false, true, false,
       "engine-wayland: -span draws across the outputs' layers; give "
       "-layer too\n"},
  };
  for (const Case &c : cases) {
    WaylandSettings s = {};
    s.kind = c.layer_given ? WAYLAND_LAYER_OVERLAY : WAYLAND_WINDOW;
    s.lock = c.lock;
    s.daemonize = c.daemonize;
    s.fullscreen = c.fullscreen;
    s.span = c.span;
    EXPECT_EQ(wayland_settings_conflict("engine-wayland", s, c.layer_given),
              c.line);
  }
}

} // namespace
