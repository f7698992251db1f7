// The lock's prompt state. The buffer is a page of its own, locked in
// memory: a password never reaches swap, and wiping it wipes every copy
// the prompt made.
#include "host/wayland/lock_prompt.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <sys/mman.h>

namespace {

// A continuation byte of UTF-8.
bool continuation(unsigned char c) { return (c & 0xc0) == 0x80; }

// Each entry point that stands for input calls this first, so even a keystroke that is then
// ignored shows the box and restarts its hiding time.
void input(LockPrompt *p, long long now) {
  p->shown = true;
  p->last_input_us = now;
}

// Wipes the whole buffer rather than the first length bytes, and drops a held Enter, which
// belonged to the line now gone.
void empty(LockPrompt *p) {
  lock_wipe(p->password, LOCK_PASSWORD_MAX);
  p->length = 0;
  p->characters = 0;
  p->queued = false;
}

} // namespace

void lock_wipe(void *data, size_t size) {
  if (data)
    explicit_bzero(data, size);
}

bool lock_prompt_init(LockPrompt *p) {
  *p = LockPrompt{};
  void *page = mmap(nullptr, LOCK_PASSWORD_MAX, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED)
    return false;
  // Kept out of core dumps and out of a child's copy too.
  madvise(page, LOCK_PASSWORD_MAX, MADV_DONTDUMP);
  madvise(page, LOCK_PASSWORD_MAX, MADV_DONTFORK);
  // A refused mlock does not fail the start; it is only recorded, and the prompt works from
  // ordinary memory.
  p->locked_in_memory = mlock(page, LOCK_PASSWORD_MAX) == 0;
  p->password = static_cast<char *>(page);
  return true;
}

void lock_prompt_free(LockPrompt *p) {
  if (p->password) {
    // Wiped while the page is still locked: after munlock the kernel could write the password to
    // swap.
    lock_wipe(p->password, LOCK_PASSWORD_MAX);
    munlock(p->password, LOCK_PASSWORD_MAX);
    munmap(p->password, LOCK_PASSWORD_MAX);
  }
  *p = LockPrompt{};
}

void lock_prompt_touch(LockPrompt *p, long long now) { input(p, now); }

void lock_prompt_type(LockPrompt *p, const char *utf8, size_t bytes,
                      long long now) {
  input(p, now);
  if (p->checking || bytes == 0 || !p->password)
    return;
  auto first = static_cast<unsigned char>(utf8[0]);
  if (first < 0x20 || first == 0x7f)
    return;
  // length never exceeds the maximum, so the subtraction cannot wrap. With 1022 bytes held, a
  // three-byte character is refused whole, since 3 > 2.
  if (bytes > LOCK_PASSWORD_MAX - p->length)
    return;
  memcpy(p->password + p->length, utf8, bytes);
  p->length += bytes;
  for (size_t k = 0; k < bytes; k++)
    p->characters += !continuation(static_cast<unsigned char>(utf8[k]));
}

void lock_prompt_backspace(LockPrompt *p, long long now) {
  input(p, now);
  if (p->checking || p->length == 0)
    return;
  size_t end = p->length;
  // Steps back to the character's first byte: in 61 c3 a9, end goes from 3 past a9 to 1, and two
  // bytes are wiped.
  do
    end--;
  while (end > 0 && continuation(static_cast<unsigned char>(p->password[end])));
  lock_wipe(p->password + end, p->length - end);
  p->length = end;
  p->characters--;
}

void lock_prompt_clear(LockPrompt *p, long long now) {
  input(p, now);
  if (!p->checking)
    empty(p);
}

bool lock_prompt_submit(LockPrompt *p, long long now) {
  input(p, now);
  if (p->checking || p->length == 0)
    return false;
  if (now < p->retry_at_us) {
    p->queued = true;
    return false;
  }
  // Changes no state: the caller must still call lock_prompt_checking to freeze the line.
  return true;
}

bool lock_prompt_due(LockPrompt *p, long long now) {
  return p->queued && !p->checking && p->length > 0 && now >= p->retry_at_us;
}

void lock_prompt_checking(LockPrompt *p) {
  p->checking = true;
  p->queued = false;
}

// The count goes up before the delay is taken from it, and the closing input keeps the box shown
// after the refusal.
void lock_prompt_failed(LockPrompt *p, long long now) {
  empty(p);
  p->checking = false;
  if (p->failures < INT_MAX)
    p->failures++;
  p->retry_at_us = now + lock_prompt_delay_us(p->failures);
  input(p, now);
}

bool lock_prompt_visible(const LockPrompt *p, long long now) {
  return p->checking ||
         (p->shown && now - p->last_input_us < LOCK_PROMPT_HIDE_US);
}

long long lock_prompt_wake(const LockPrompt *p, long long now) {
  long long wake = LLONG_MAX;
  long long hide = p->last_input_us + LOCK_PROMPT_HIDE_US;
  if (p->shown && !p->checking && hide > now)
    wake = hide;
  if (p->queued && !p->checking)
    wake = std::min(wake, std::max(p->retry_at_us, now));
  return wake;
}

long long lock_prompt_delay_us(int failures) {
  // Nothing after the first slip, then one second more for each failure
  // in a row, up to half a minute.
  if (failures <= 1)
    return 0;
  // Two failures give 1 second, 31 give 30, and later ones stay at 30.
  return std::min(failures - 1, 30) * 1000000LL;
}
