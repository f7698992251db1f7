// A screen's visuals as EGL on the X11 platform sees them, asked of EGL
// directly: a test that needs a visual GL draws into, or one it cannot,
// finds it on the server it runs on (Mesa releases differ here: Mesa 25
// draws into Xvfb's depth-32 visual, Mesa 22 does not).
#pragma once

#include <X11/Xlib.h>
#include <vector>

struct ScreenVisual {
  VisualID id;
  int depth;
  int visual_class;
  int color_bits; // bits of the red, green and blue masks
  bool alpha;     // depth beyond the colour bits
  bool native;    // some window configuration's native visual
  // A window configuration's native visual has its depth and class: the
  // program's configuration search finds one for it.
  bool drawable;
};

// Every visual of the screen, in the server's order; empty when EGL has
// no display there.
std::vector<ScreenVisual> screen_visuals(Display *, int screen);
// The first one that pred accepts, or null.
template <typename Pred>
const ScreenVisual *find_visual(const std::vector<ScreenVisual> &all,
                                Pred pred) {
  for (const ScreenVisual &v : all)
    if (pred(v))
      return &v;
  return nullptr;
}
