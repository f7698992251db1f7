// EGL on the Wayland platform. The Wayland host hands the mode a window
// handle of its own for each surface; it registers the surface's native
// EGL window under that handle here, and init_GL finds it when the mode
// asks for its context.
#pragma once

#include <X11/Xlib.h>
#include <vector>

#include "gl/egl.h"

struct wl_display;
struct wl_egl_window;

// The compositor connection every EGL surface goes through; once, before
// any context is made.
void egl_wayland_set_display(wl_display *);
// The native window of a handle and its size in buffer pixels. Updating
// the size of a registered handle only records it.
void egl_wayland_register_window(Window handle, wl_egl_window *native,
                                 int width, int height);
// Drops the handle; its EGL surface and context are destroyed when it has
// them. Called before the native window goes.
void egl_wayland_forget_window(Window handle);
// Swaps done so far, by any surface.
unsigned long egl_wayland_swap_count();
// A picture that several surfaces show parts of (a span). Each part is
// drawn on its own: the mode draws the whole picture at the part's scale,
// picture_width x picture_height pixels, into an offscreen framebuffer,
// with every pixel outside the part cut away by the scissor, and its swap
// copies the part to its surface and shows it. src_* is the part in the
// picture's pixels, y upwards; width x height the surface's buffer, which
// the part is scaled to when the sizes differ.
struct EglSpanPart {
  wl_egl_window *native;
  int picture_width, picture_height;
  int src_x, src_y, src_width, src_height;
  int width, height;
};
// Registers the handle as a span, or gives it new parts. The parts must be
// registered again before a part's native window goes.
void egl_wayland_register_span(Window handle,
                               const std::vector<EglSpanPart> &parts);
// The parts (of one picture) that the mode's next draw of the span fills
// through the scissor box (x, y, width, height in the picture, y upwards)
// and its swap shows. With more set, other parts of the same frame follow:
// the GL state the draw starts from is kept, and the next call puts it
// back, so that each draw starts from the state a window's frame would.
void egl_wayland_select_span_parts(Window handle,
                                   const std::vector<size_t> &parts, int x,
                                   int y, int width, int height, bool more);
// Surface and context for the handle, made current in EGL. Never null:
// failures end the process, a surface too large for the driver with one
// line and status 1.
EglWindowContext *egl_wayland_context_for_window(Window handle);
