// Pieces of the colormap makers that tests reach directly.
#pragma once

#include <X11/Xlib.h>

// The warning for fewer colours than wanted; silent for a shortfall under 10.
void report_color_shortfall(int wanted, int got, Bool wanted_writable,
                            Bool got_writable);

// A cyclic colormap through `points` HSV points, each segment's share of
// the colours proportional to its length.
void smooth_colormap_through_points(Screen *, Visual *, Colormap, int points,
                                    const int *hues, const double *saturations,
                                    const double *values, XColor *colors,
                                    int *count, Bool allocate, Bool *writable);
