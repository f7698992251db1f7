// The lock's password box: a few lines of text in the title font, drawn
// into shared memory at the output's scale and shown in a subsurface
// centred on one lock surface.
#pragma once

#include <string>
#include <vector>

struct wl_surface;

// Shows the lines on the parent, a lock surface of width x height surface
// units on an output of that integer scale; moves the box there from
// another parent.
void lock_box_show(wl_surface *parent, int width, int height, int scale,
                   const std::vector<std::string> &lines);
void lock_box_hide();
// The parent is going: the box goes with it.
void lock_box_forget(wl_surface *parent);
// The pixels of a plain lock surface: the background colour.
void lock_fill_surface(wl_surface *, int width, int height);
