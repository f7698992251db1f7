// Colour sets for modes that draw with colormap pixels: HSV/RGB conversion,
// ramps between two HSV colours, uniform, smooth and random colormaps, and
// their allocation in an X colormap.
//
// The caller owns the XColor array (room for at least *count entries).
// *count is the number wanted on entry and the number obtained on return;
// when allocation runs short the makers retry with fewer colours, or keep
// what they got. Every colour made here has DoRed | DoGreen | DoBlue set.
// `writable` may be null; when set it asks for writable cells and is
// cleared when the visual (or the server) gives none.
#pragma once

#include <X11/Xlib.h>

// Hue in degrees, saturation and value in 0..1; components 0..65535.
void hsv_to_rgb(int hue, double saturation, double value,
                unsigned short *red, unsigned short *green,
                unsigned short *blue);
void rgb_to_hsv(unsigned short red, unsigned short green, unsigned short blue,
                int *hue, double *saturation, double *value);

// Returns the pixels of the first `count` colours to the colormap.
void free_colors(Screen *, Colormap, XColor *colors, int count);

// Allocates up to *count writable cells into pixels, in shrinking chunks;
// *count becomes the number obtained.
void allocate_writable_colors(Screen *, Colormap, unsigned long *pixels,
                              int *count);

// A ramp from (hue1, sat1, val1) towards (hue2, sat2, val2); a closed ramp
// goes there and back.
void make_color_ramp(Screen *, Visual *, Colormap, int hue1, double sat1,
                     double val1, int hue2, double sat2, double val2,
                     XColor *colors, int *count, Bool closed, Bool allocate,
                     Bool *writable);

// The hue circle at one random saturation and value.
void make_uniform_colormap(Screen *, Visual *, Colormap, XColor *colors,
                           int *count, Bool allocate, Bool *writable,
                           Bool verbose);

// A cycle through two to five random, well separated HSV points.
void make_smooth_colormap(Screen *, Visual *, Colormap, XColor *colors,
                          int *count, Bool allocate, Bool *writable,
                          Bool verbose);

// Random colours; bright ones are drawn in HSV with high saturation and
// value.
void make_random_colormap(Screen *, Visual *, Colormap, XColor *colors,
                          int *count, Bool bright, Bool allocate,
                          Bool *writable, Bool verbose);
