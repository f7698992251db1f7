// The lock's password prompt as pure state: the password typed so far (in
// memory locked against swapping, wiped after every attempt and at the
// end), its edits, whether the box shows, and the attempts with the
// growing wait after each failure. Times are microseconds on any steady
// clock; nothing here draws, reads keys or asks PAM.
#pragma once

#include <cstddef>

// The most bytes a password holds; keys beyond it are ignored.
constexpr size_t LOCK_PASSWORD_MAX = 1024;
// Input-free time after which the box hides again.
constexpr long long LOCK_PROMPT_HIDE_US = 10000000;

struct LockPrompt {
  char *password;   // LOCK_PASSWORD_MAX bytes, locked in memory if it can be
  bool locked_in_memory;
  size_t length;    // bytes typed
  size_t characters;
  bool shown;
  long long last_input_us;
  bool checking;    // an attempt is with PAM
  bool queued;      // Enter came during the wait after a failure
  int failures;
  long long retry_at_us; // no attempt before this
};

// Takes the buffer; false when it cannot be had.
bool lock_prompt_init(LockPrompt *);
// Wipes and frees the buffer.
void lock_prompt_free(LockPrompt *);

// Any input at all (a key, a pointer motion): the box shows.
void lock_prompt_touch(LockPrompt *, long long now);
// Appends a character's UTF-8 bytes, whole or not at all: nothing while
// an attempt is checked, nor past LOCK_PASSWORD_MAX. Control characters
// are ignored.
void lock_prompt_type(LockPrompt *, const char *utf8, size_t bytes,
                      long long now);
// Backspace: the last character goes.
void lock_prompt_backspace(LockPrompt *, long long now);
// Escape, Control-U: the whole line goes.
void lock_prompt_clear(LockPrompt *, long long now);
// Enter: true when an attempt with the password may start now. During
// the wait after a failure the attempt is held until lock_prompt_due. An
// empty line is no attempt.
bool lock_prompt_submit(LockPrompt *, long long now);
// Whether a held attempt may start now.
bool lock_prompt_due(LockPrompt *, long long now);
// The attempt is with PAM: the caller has copied the password out.
void lock_prompt_checking(LockPrompt *);
// PAM refused: the line is wiped, the failure counted, the next attempt
// waits a little longer.
void lock_prompt_failed(LockPrompt *, long long now);
// Whether the box shows at `now` (input within LOCK_PROMPT_HIDE_US, or an
// attempt being checked).
bool lock_prompt_visible(const LockPrompt *, long long now);
// When after `now` the state next changes by itself (the box hides, a
// held attempt may start); LLONG_MAX for never.
long long lock_prompt_wake(const LockPrompt *, long long now);
// The wait after the nth failure in a row.
long long lock_prompt_delay_us(int failures);

// Overwrites bytes so that the compiler cannot drop it.
void lock_wipe(void *, size_t);
