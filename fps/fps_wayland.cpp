// The meter's Wayland side. Only GL modes run there, and they print the
// text through the mode with a texture font (fps_gl.cpp), so the meter
// draws nothing of its own.
#include "fps/fps.h"

void fps_open_drawing(FpsMeter *, bool) {}

void fps_close_drawing(FpsMeter *) {}

void fps_draw(FpsMeter *) {}

void host_default_fps_hook(Display *, Window, FpsMeter *m, void *) {
  fps_compute(m, 0, -1.0);
}
