// The pure half of the output-window set-up: the mode choice and the
// reading of texts that name windows and visuals.
#include "host/x11/window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

HostWindowMode host_window_mode(bool id_text_present, long window_id,
                                bool root) {
  // An empty id, or one that reads as 0, means "no window given".
  if (id_text_present && window_id != 0)
    return HOST_MODE_WINDOW_ID;
  return root ? HOST_MODE_ROOT : HOST_MODE_NEW_WINDOW;
}

Window host_wire_window(unsigned long id) {
  return static_cast<Window>(id & 0xffffffffUL);
}

bool host_parse_window_env(const char *text, Window *window) {
  if (!text || !*text)
    return false;
  // The trailing %c catches anything but blanks after the number: only a
  // single conversion counts.
  unsigned long id = 0;
  char junk = 0;
  if (std::sscanf(text, " 0x%lx %c", &id, &junk) != 1 &&
      std::sscanf(text, " %lu %c", &id, &junk) != 1)
    return false;
  *window = host_wire_window(id);
  return true;
}

void host_lower_ascii(char *text) {
  for (; *text; text++)
    if (*text >= 'A' && *text <= 'Z')
      *text = static_cast<char>(*text - 'A' + 'a');
}

bool host_visual_request_neutral(const char *lowered) {
  return std::strcmp(lowered, "default") == 0 ||
         std::strcmp(lowered, "best") == 0;
}

namespace {

long long overlap(const HostPoint &at, int w, int h, const HostWindowBox &m,
                  int mw, int mh) {
  // In long long: the main window may lie near the end of int's range.
  long long dx = std::min(at.x + static_cast<long long>(w),
                          m.x + static_cast<long long>(mw)) -
                 std::max<long long>(at.x, m.x);
  long long dy = std::min(at.y + static_cast<long long>(h),
                          m.y + static_cast<long long>(mh)) -
                 std::max<long long>(at.y, m.y);
  return dx > 0 && dy > 0 ? dx * dy : 0;
}

int clamp_onto(long long at, int size, int screen_size) {
  long long far = std::max<long long>(0, screen_size - size);
  return static_cast<int>(std::clamp<long long>(at, 0, far));
}

bool on_screen(long long at, int size, int screen_size) {
  return at >= 0 && at + size <= screen_size;
}

} // namespace

HostPoint host_pair_position(int screen_width, int screen_height,
                             const HostWindowBox &main) {
  // Outer sizes: the pair has the main window's size and border.
  int w = main.width + 2 * main.border;
  int h = main.height + 2 * main.border;
  // In the order tried: right, below, left, above.
  const long long places[][2] = {
      {static_cast<long long>(main.x) + w, main.y},
      {main.x, static_cast<long long>(main.y) + h},
      {static_cast<long long>(main.x) - w, main.y},
      {main.x, static_cast<long long>(main.y) - h},
  };
  for (const auto &p : places)
    if (on_screen(p[0], w, screen_width) && on_screen(p[1], h, screen_height))
      return {static_cast<int>(p[0]), static_cast<int>(p[1])};
  // None fits: each moved onto the screen, the one that covers least of
  // the main window, the earlier one when equal.
  HostPoint best = {0, 0};
  long long best_overlap = -1;
  for (const auto &p : places) {
    HostPoint at = {clamp_onto(p[0], w, screen_width),
                    clamp_onto(p[1], h, screen_height)};
    long long covered = overlap(at, w, h, main, w, h);
    if (best_overlap < 0 || covered < best_overlap) {
      best = at;
      best_overlap = covered;
    }
  }
  return best;
}
