// One picture across several outputs: the pure arithmetic of a span. The
// outputs are rectangles of the compositor's logical layout, each with the
// scale its buffers are drawn at; the picture is drawn once, for their
// bounding box, at one scale, and each output shows its own part of it.
//
// Nothing here knows Wayland or GL; the host feeds it the outputs as the
// compositor lays them out and draws from what it returns.
#pragma once

#include <vector>

// An output in logical units, as xdg-output reports it; scale is buffer
// pixels per unit (2 for a HiDPI output, 1.5 for a fractional one).
struct SpanOutput {
  int x, y, width, height;
  double scale;
};

// A rectangle of the picture in its pixels, with y upwards from the
// bottom as GL counts.
struct SpanRect {
  int x, y, width, height;
};

struct SpanLayout {
  // The bounding box of the outputs, in logical units.
  int x, y, width, height;
  double scale;            // picture pixels per logical unit
  int picture_width;       // the picture, in its pixels
  int picture_height;
  std::vector<SpanRect> parts; // each output's part, in the outputs' order
  int top_left_output;     // the output that shows the title
  int bottom_left_output;  // and the one that shows the meter
};

// The layout of the outputs (at least one, each at least 1x1) for a
// picture whose sides may not exceed max_side pixels: the highest of the
// outputs' scales, lowered until the picture fits.
SpanLayout span_layout(const std::vector<SpanOutput> &outputs, int max_side);

// Of the outputs, the one that holds the logical point (x, y), else the
// nearest to it (the first of equals).
int span_output_at(const std::vector<SpanOutput> &outputs, int x, int y);
