// One picture across several outputs: the pure arithmetic of a span. The
// outputs are rectangles of the compositor's logical layout, each with the
// scale its buffers are drawn at. The picture is the one a window over
// their bounding box would show; each output's part is drawn at that
// output's own scale, as the crop of that picture at that scale, so that
// every part is exact and costs its own pixels only.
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

// A rectangle of a picture in its pixels, with y upwards from the bottom
// as GL counts.
struct SpanRect {
  int x, y, width, height;
};

// One output's part: the whole picture at the output's scale, and where
// the output lies in it, the title's and the meter's outputs too.
struct SpanPart {
  double scale;            // picture pixels per logical unit
  int picture_width;       // the union at that scale
  int picture_height;
  SpanRect rect;           // the output's part of the picture
  SpanRect title_area;     // the top-left output's part, at this scale
  SpanRect meter_area;     // the bottom-left output's part
  SpanRect resting;        // the output's part of the finest picture
};

struct SpanLayout {
  // The bounding box of the outputs, in logical units.
  int x, y, width, height;
  std::vector<SpanPart> parts; // each output's, in the outputs' order
  int top_left_output;         // the output that shows the title
  int bottom_left_output;      // and the one that shows the meter
  // The part of the highest scale (the first of equals): between frames
  // the mode rests at its picture, and pointer positions are given in it.
  int finest;
};

// The layout of the outputs (at least one, each at least 1x1) for pictures
// whose sides may not exceed max_side pixels (max_side < 1: no limit): a
// part whose picture at its output's scale would not fit is drawn at the
// highest scale that fits, and shown magnified.
SpanLayout span_layout(const std::vector<SpanOutput> &outputs, int max_side);

// One draw of a frame: parts of one picture, drawn together through one
// scissor box, their bounding box in that picture.
struct SpanDraw {
  std::vector<int> parts; // in the layout's order
  SpanRect scissor;
};

// The draws that show the given parts (indices into parts, in increasing
// order), each part in exactly one. Parts of one picture share a draw when
// together they fill their bounding box, which costs no pixel beyond their
// own and saves the mode's per-frame work for all but one of them; other
// parts are drawn alone. In the order of their first parts.
std::vector<SpanDraw> span_draws(const std::vector<SpanPart> &parts,
                                 const std::vector<int> &shown);

// Of the outputs, the one that holds the logical point (x, y), else the
// nearest to it (the first of equals).
int span_output_at(const std::vector<SpanOutput> &outputs, int x, int y);
