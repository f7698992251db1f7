// The arithmetic of one picture across several outputs.
#include "host/wayland/span.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The squared distance to the output's nearest unit, 0 inside it. For an output from 0 to 1919, x
// = 1925 gives dx = 1925 - 1919 = 6.
long long distance2(const SpanOutput &o, int x, int y) {
  long long dx = x < o.x ? o.x - x : (x >= o.x + o.width ? x - (o.x + o.width - 1) : 0);
  long long dy = y < o.y ? o.y - y : (y >= o.y + o.height ? y - (o.y + o.height - 1) : 0);
  return dx * dx + dy * dy;
}

int to_pixels(long long units, double scale) {
  return static_cast<int>(std::lround(static_cast<double>(units) * scale));
}

} // namespace

namespace {

long long area(const SpanRect &r) {
  return static_cast<long long>(r.width) * r.height;
}

SpanRect bounds(const SpanRect &a, const SpanRect &b) {
  int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  int x1 = std::max(a.x + a.width, b.x + b.width);
  int y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

// Parts can share one drawing only if their pictures have the same size in pixels.
bool same_picture(const SpanPart &a, const SpanPart &b) {
  return a.picture_width == b.picture_width &&
         a.picture_height == b.picture_height;
}

} // namespace

std::vector<SpanDraw> span_draws(const std::vector<SpanPart> &parts,
                                 const std::vector<int> &shown) {
  struct Group {
    SpanDraw draw;
    long long pixels; // of its parts, which never overlap
  };
  std::vector<Group> groups;
  for (int k : shown) {
    // An index outside parts is skipped, such as the -1 of a surface that has no part.
    if (k < 0 || static_cast<size_t>(k) >= parts.size())
      continue;
    const SpanRect &r = parts[static_cast<size_t>(k)].rect;
    groups.push_back({{{k}, r}, area(r)});
  }
  // Two groups of one picture merge when their bounding box holds their
  // pixels and no more; again until none do.
  for (bool merged = true; merged;) {
    // The search starts afresh after each merge: the erase moves later groups down, and the larger
    // box may now fit a group it did not fit before.
    merged = false;
    for (size_t a = 0; a < groups.size() && !merged; a++)
      for (size_t b = a + 1; b < groups.size() && !merged; b++) {
        // The first part speaks for its group, since only parts of the same picture size are ever
        // merged.
        const SpanPart &pa =
            parts[static_cast<size_t>(groups[a].draw.parts[0])];
        const SpanPart &pb =
            parts[static_cast<size_t>(groups[b].draw.parts[0])];
        if (!same_picture(pa, pb))
          continue;
        SpanRect box = bounds(groups[a].draw.scissor, groups[b].draw.scissor);
        // Two 1920x1080 parts side by side fill their 3840x1080 box exactly and merge. A 1280x1024
        // part beside a 1920x1080 one leaves 71680 pixels of the box uncovered, so they stay
        // apart.
        if (area(box) != groups[a].pixels + groups[b].pixels)
          continue;
        Group &g = groups[a];
        g.draw.parts.insert(g.draw.parts.end(), groups[b].draw.parts.begin(),
                            groups[b].draw.parts.end());
        // Keeps the lowest index first, which the final sort of the draws goes by.
        std::sort(g.draw.parts.begin(), g.draw.parts.end());
        g.draw.scissor = box;
        g.pixels += groups[b].pixels;
        // b is greater than a, so the erase leaves g in place; it comes last because group b is
        // read until here.
        groups.erase(groups.begin() + static_cast<long>(b));
        merged = true;
      }
  }
  std::vector<SpanDraw> draws;
  for (Group &g : groups)
    draws.push_back(std::move(g.draw));
  std::sort(draws.begin(), draws.end(),
            [](const SpanDraw &a, const SpanDraw &b) {
              return a.parts[0] < b.parts[0];
            });
  return draws;
}

// The earlier output wins a tie, as only a smaller distance replaces the best. An empty list gives
// 0, so the caller must rule that out first.
int span_output_at(const std::vector<SpanOutput> &outputs, int x, int y) {
  int best = 0;
  long long best_d = LLONG_MAX;
  for (size_t k = 0; k < outputs.size(); k++) {
    long long d = distance2(outputs[k], x, y);
    if (d < best_d) {
      best_d = d;
      best = static_cast<int>(k);
    }
  }
  return best;
}

SpanLayout span_layout(const std::vector<SpanOutput> &outputs, int max_side) {
  SpanLayout l = {};
  if (outputs.empty())
    return l;
  long long x0 = LLONG_MAX, y0 = LLONG_MAX, x1 = LLONG_MIN, y1 = LLONG_MIN;
  for (const SpanOutput &o : outputs) {
    x0 = std::min<long long>(x0, o.x);
    y0 = std::min<long long>(y0, o.y);
    x1 = std::max<long long>(x1, static_cast<long long>(o.x) + o.width);
    y1 = std::max<long long>(y1, static_cast<long long>(o.y) + o.height);
  }
  // At least 1 each, so the division by the longer side below is never by zero.
  long long w = std::max(1LL, x1 - x0), h = std::max(1LL, y1 - y0);
  l.x = static_cast<int>(x0);
  l.y = static_cast<int>(y0);
  l.width = static_cast<int>(std::min<long long>(w, INT_MAX));
  l.height = static_cast<int>(std::min<long long>(h, INT_MAX));
  l.top_left_output = span_output_at(outputs, l.x, l.y);
  // y1 lies just past the last row, hence the 1 taken off. With outputs of uneven heights the
  // corner may lie on none of them, and the nearest is taken.
  l.bottom_left_output =
      span_output_at(outputs, l.x, static_cast<int>(y1 - 1));

  // Edges, not sizes, are rounded, so that outputs side by side share
  // their seam to the pixel at a scale they share.
  auto rect_of = [&](const SpanOutput &o, double scale, int picture_height) {
    // At scale 1.5 a seam at 1367 units is 2050.5 and rounds to 2051, both as the left output's
    // right edge and as the right output's left edge.
    int left = to_pixels(o.x - x0, scale);
    int right = to_pixels(static_cast<long long>(o.x) + o.width - x0, scale);
    int top = to_pixels(o.y - y0, scale);
    int bottom = to_pixels(static_cast<long long>(o.y) + o.height - y0, scale);
    // y is counted from the picture's bottom, while outputs are laid out from the top.
    return SpanRect{left, picture_height - bottom, std::max(1, right - left),
                    std::max(1, bottom - top)};
  };
  double finest = 0;
  for (size_t k = 0; k < outputs.size(); k++) {
    SpanPart p = {};
    p.scale = outputs[k].scale > 0 ? outputs[k].scale : 1.0;
    // A picture the driver cannot hold is drawn at a lower scale and shown
    // magnified.
    if (max_side > 0)
      p.scale = std::min(p.scale, static_cast<double>(max_side) /
                                      static_cast<double>(std::max(w, h)));
    // With max_side 16384, a span 20000 units wide at scale 1 drops to 0.8192, and the picture is
    // 16384 wide.
    p.picture_width = std::max(1, to_pixels(w, p.scale));
    p.picture_height = std::max(1, to_pixels(h, p.scale));
    p.rect = rect_of(outputs[k], p.scale, p.picture_height);
    p.title_area = rect_of(outputs[static_cast<size_t>(l.top_left_output)],
                           p.scale, p.picture_height);
    p.meter_area = rect_of(outputs[static_cast<size_t>(l.bottom_left_output)],
                           p.scale, p.picture_height);
    // The first of equal scales stays the finest.
    if (p.scale > finest) {
      finest = p.scale;
      l.finest = static_cast<int>(k);
    }
    l.parts.push_back(p);
  }
  // A second pass, because the finest scale is known only after all outputs have been seen.
  const SpanPart &f = l.parts[static_cast<size_t>(l.finest)];
  for (size_t k = 0; k < outputs.size(); k++)
    l.parts[k].resting = rect_of(outputs[k], f.scale, f.picture_height);
  return l;
}
