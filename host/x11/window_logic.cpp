// The pure half of the output-window set-up: the mode choice and the
// reading of texts that name windows and visuals.
#include "host/x11/window.h"

#include <cstdio>
#include <cstring>

HostWindowMode host_window_mode(bool id_text_present, long window_id,
                                bool root) {
  // An empty id, or one that reads as 0, means "no window given".
  if (id_text_present && window_id != 0)
    return HOST_MODE_WINDOW_ID;
  return root ? HOST_MODE_ROOT : HOST_MODE_NEW_WINDOW;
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
  *window = static_cast<Window>(id);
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
