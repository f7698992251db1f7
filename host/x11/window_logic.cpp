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
  long long dx = std::min<long long>(at.x + w, m.x + mw) -
                 std::max<long long>(at.x, m.x);
  long long dy = std::min<long long>(at.y + h, m.y + mh) -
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
  long long right_x = static_cast<long long>(main.x) + w;
  long long below_y = static_cast<long long>(main.y) + h;
  if (on_screen(right_x, w, screen_width) &&
      on_screen(main.y, h, screen_height))
    return {static_cast<int>(right_x), main.y};
  if (on_screen(main.x, w, screen_width) &&
      on_screen(below_y, h, screen_height))
    return {main.x, static_cast<int>(below_y)};
  HostPoint right = {clamp_onto(right_x, w, screen_width),
                     clamp_onto(main.y, h, screen_height)};
  HostPoint below = {clamp_onto(main.x, w, screen_width),
                     clamp_onto(below_y, h, screen_height)};
  return overlap(below, w, h, main, w, h) < overlap(right, w, h, main, w, h)
             ? below
             : right;
}
