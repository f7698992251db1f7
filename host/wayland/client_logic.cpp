// The Wayland host's decisions that need no compositor: sizes, scales and
// what a key or a button means.
#include "host/wayland/client.h"

#include <algorithm>
#include <climits>
#include <wayland-client-protocol.h>

WaylandSize wayland_configured_size(int width, int height, int fallback_width,
                                    int fallback_height) {
  return {width > 0 ? width : fallback_width,
          height > 0 ? height : fallback_height};
}

int wayland_scaled_side(int logical, uint32_t scale_120) {
  long long v = (static_cast<long long>(logical) * scale_120 + 60) / 120;
  return static_cast<int>(std::clamp(v, 1LL, static_cast<long long>(INT_MAX)));
}

bool wayland_quit_key(char ch) {
  return ch == 'q' || ch == 'Q' || ch == 3 /* Control-C */ ||
         ch == 27 /* Escape */;
}

unsigned wayland_wheel_button(uint32_t axis, double value) {
  if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL)
    return value < 0 ? Button4 : Button5;
  return value < 0 ? 6 : 7;
}

unsigned wayland_pointer_button(uint32_t code) {
  switch (code) {
  case 0x110: // BTN_LEFT
    return Button1;
  case 0x112: // BTN_MIDDLE
    return Button2;
  case 0x111: // BTN_RIGHT
    return Button3;
  default:
    return 0;
  }
}
