// Colour ramps and colormaps, and their allocation in an X colormap.
//
// Ramps and smooth colormaps that cannot all be allocated are made again
// with fewer colours (large steps first); random colormaps keep what they
// got. With allocate false nothing touches the server, so the colour maths
// runs without a display.
#include "colors/colors.h"
#include "colors/colors_internal.h"

#include "base/host.h"
#include "base/yarandom.h"
#include "gl/visual.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// XStoreColors changes just the components named in a colour's flags, so colours made here carry
// all three.
constexpr char ALL_COMPONENTS = DoRed | DoGreen | DoBlue;
// Shortfalls smaller than this are not worth a warning.
constexpr int SHORTFALL_SILENT = 10;
// Point draws one smooth colormap may take before the generator is deemed
// broken.
constexpr int SMOOTH_DRAW_LIMIT = 10000;
// Sizes the per-point arrays below. The random pick of points goes up to 5, and
// smooth_colormap_through_points aborts above it, so the three must change together.
constexpr int SMOOTH_POINTS_MAX = 5;

Display *display_of(Screen *screen) {
  return screen ? DisplayOfScreen(screen) : nullptr;
}

// Fills in the colour and its flags but leaves pixel alone; that is set later by whichever
// allocation routine succeeds.
void set_hsv(XColor *color, int hue, double saturation, double value) {
  hsv_to_rgb(hue, saturation, value, &color->red, &color->green,
             &color->blue);
  color->flags = ALL_COMPONENTS;
}

// The next smaller count to try after an allocation failed; 0 when there
// is nothing smaller worth having.
int reduced_count(int n) {
  // The result is smaller than n or 0, which is what ends the retry loops. From 200 the tries go
  // 180, 160, 150, 140; near the bottom 12, 10, 9, and after a failure at 2 the answer is 0.
  if (n > 170)
    return n - 20;
  if (n > 100)
    return n - 10;
  if (n > 75)
    return n - 5;
  if (n > 25)
    return n - 3;
  if (n > 10)
    return n - 2;
  if (n > 2)
    return n - 1;
  return 0;
}

// All n colours as writable cells in one request.
bool store_writable(Screen *screen, Colormap cmap, XColor *colors, int n) {
  Display *dpy = display_of(screen);
  std::vector<unsigned long> pixels(static_cast<size_t>(n) + 1);
  // The request succeeds or fails as a whole, so a false return leaves no cells to give back.
  if (!XAllocColorCells(dpy, cmap, False, nullptr, 0, pixels.data(),
                        static_cast<unsigned>(n)))
    return false;
  for (int k = 0; k < n; k++)
    colors[k].pixel = pixels[k];
  // The pixels must be in the array by now, because XStoreColors reads from each entry which cell
  // to set.
  XStoreColors(dpy, cmap, colors, n);
  return true;
}

// Read-only colours in order; only the pixel is written back, so the
// array keeps the colours asked for. Returns how many were allocated.
int allocate_read_only_prefix(Screen *screen, Colormap cmap, XColor *colors,
                              int n) {
  Display *dpy = display_of(screen);
  for (int k = 0; k < n; k++) {
    XColor copy = colors[k];
    // On failure the first k colours stay allocated and belong to the caller: allocate_all frees
    // them, make_random_colormap keeps them.
    if (!XAllocColor(dpy, cmap, &copy))
      return k;
    colors[k].pixel = copy.pixel;
  }
  return n;
}

// All n colours or none.
bool allocate_all(Screen *screen, Colormap cmap, XColor *colors, int n,
                  Bool *writable) {
  if (writable && *writable)
    return store_writable(screen, cmap, colors, n);
  int got = allocate_read_only_prefix(screen, cmap, colors, n);
  if (got == n)
    return true;
  // The partial set has to go back before the caller retries, since the next try rebuilds the
  // array and the pixels needed to free these cells would be lost.
  free_colors(screen, cmap, colors, got);
  return false;
}

// Writable cells were asked for; the visual may not have any.
bool check_writable(Screen *screen, Visual *visual, Bool allocate,
                    Bool *writable) {
  // The answer is taken before *writable may be cleared, so the later report can still tell a
  // writable request that ended read-only. Without allocation nothing counts as asked and
  // *writable is left as it was.
  bool asked = allocate && writable && *writable;
  if (asked && !has_writable_cells(screen, visual))
    *writable = False;
  return asked;
}

bool got_writable(bool asked, const Bool *writable) {
  return asked && writable && *writable;
}

} // namespace

void report_color_shortfall(int wanted, int got, Bool wanted_writable,
                            Bool got_writable) {
  // With 64 wanted, 55 is silent and 54 is reported. A request for fewer than 10 therefore gives
  // no warning even when nothing was allocated.
  if (got > wanted - SHORTFALL_SILENT)
    return;
  if (wanted_writable && !got_writable)
    fprintf(stderr, "%s: wanted %d writable colors; got %d read-only colors.\n",
            progname, wanted, got);
  else
    fprintf(stderr, "%s: wanted %d%s colors; got %d.\n", progname, wanted,
            (wanted_writable || got_writable) ? " writable" : "", got);
}

void free_colors(Screen *screen, Colormap cmap, XColor *colors, int count) {
  // A count of 0 is normal here: allocate_all passes it when its very first colour failed.
  if (count <= 0)
    return;
  std::vector<unsigned long> pixels(static_cast<size_t>(count));
  // Repeated pixels are kept on purpose. X counts each allocation of a shared read-only cell, so a
  // pixel obtained twice, as in a mirrored ramp, must be freed twice.
  for (int k = 0; k < count; k++)
    pixels[k] = colors[k].pixel;
  XFreeColors(display_of(screen), cmap, pixels.data(), count, 0);
}

// On entry *count is the number wanted and the room in pixels; on return it is the number
// obtained, possibly 0.
void allocate_writable_colors(Screen *screen, Colormap cmap,
                              unsigned long *pixels, int *count) {
  Display *dpy = display_of(screen);
  int wanted = *count;
  int got = 0;
  int chunk = wanted;
  *count = 0;
  // Halving the request after each refusal finds what is left in few round trips. With 60 cells
  // free and 100 wanted, 100 fails, 50 succeeds, 25 and 12 fail, then 6, 3 and 1 succeed with a
  // refusal after each, which ends at 60.
  while (got < wanted) {
    int request = chunk < wanted - got ? chunk : wanted - got;
    if (XAllocColorCells(dpy, cmap, False, nullptr, 0, pixels + got,
                         static_cast<unsigned>(request))) {
      got += request;
    } else {
      chunk = request / 2;
      if (chunk <= 0)
        break;
    }
  }
  *count = got;
}

// On return *count may be smaller than asked, or 0 if even the smallest try failed; without
// allocation it stays as it was.
void make_color_ramp(Screen *screen, Visual *visual, Colormap cmap, int hue1,
                     double sat1, double val1, int hue2, double sat2,
                     double val2, XColor *colors, int *count, Bool closed,
                     Bool allocate, Bool *writable) {
  int n = *count;
  if (n <= 0)
    return;
  bool asked = check_writable(screen, visual, allocate, writable);
  // A closed ramp goes out in the first half and mirrors back.
  auto ramp_length = [closed](int total) {
    // For 8 colours the outward part is 5, and entries 5, 6 and 7 then copy 3, 2 and 1. The two
    // end colours appear once, so the cycle has no doubled step where it turns.
    return closed ? total / 2 + 1 : total;
  };
  int m = ramp_length(n);
  // The warning compares outward lengths on both sides, so for a closed ramp its figures are about
  // half the array's size.
  int wanted = m;

  for (;;) {
    // Also clears pixels left over from a failed try.
    memset(colors, 0, sizeof(XColor) * static_cast<size_t>(n));
    for (int i = 0; i < m; i++) {
      // Hue runs straight from hue1 to hue2 by number, without taking the shorter way round.
      // Dividing by m stops one step before the second colour: 64 steps from 0 to 359 end at hue
      // 353.
      int hue = static_cast<int>(hue1 + i * static_cast<double>(hue2 - hue1) / m);
      set_hsv(&colors[i], hue, sat1 + i * (sat2 - sat1) / m,
              val1 + i * (val2 - val1) / m);
    }
    // Mirrored before allocation, so the copies get pixels of their own in allocate_all.
    if (closed)
      for (int j = m; j < n; j++)
        colors[j] = colors[n - j];

    if (!allocate)
      return;
    if (allocate_all(screen, cmap, colors, n, writable))
      break;

    // The whole ramp is computed again for the smaller count, so it still spans both end colours
    // instead of being cut off.
    int smaller = reduced_count(n);
    if (smaller == 0) {
      *count = 0;
      if (!asked)
        report_color_shortfall(wanted, 0, False, False);
      return;
    }
    n = smaller;
    *count = n;
    m = ramp_length(n);
  }
  // Made whatever the caller's verbose setting.
  report_color_shortfall(wanted, m, asked, got_writable(asked, writable));
}

void make_uniform_colormap(Screen *screen, Visual *visual, Colormap cmap,
                           XColor *colors, int *count, Bool allocate,
                           Bool *writable, Bool verbose) {
  // Drawn even for an empty request, so the generator advances alike.
  double saturation = (ya_random() % 34 + 66) / 100.0;
  // Both figures fall between 0.66 and 0.99. Separate statements keep the order of the two draws
  // fixed.
  double value = (ya_random() % 34 + 66) / 100.0;
  if (*count <= 0)
    return;
  bool asked = check_writable(screen, visual, allocate, writable);
  // The ramp shrinks this copy, while *count keeps the number asked for until the report has been
  // made.
  int n = *count;
  make_color_ramp(screen, visual, cmap, 0, saturation, value, 359, saturation,
                  value, colors, &n, False, allocate, writable);
  if (verbose)
    report_color_shortfall(*count, n, asked, got_writable(asked, writable));
  *count = n;
}

void smooth_colormap_through_points(Screen *screen, Visual *visual,
                                    Colormap cmap, int points, const int *hues,
                                    const double *saturations,
                                    const double *values, XColor *colors,
                                    int *count, Bool allocate,
                                    Bool *writable) {
  // Two points make a path out and back along one line, which is what a closed ramp gives.
  if (points == 2) {
    make_color_ramp(screen, visual, cmap, hues[0], saturations[0], values[0],
                    hues[1], saturations[1], values[1], colors, count, True,
                    allocate, writable);
    return;
  }
  if (points < 2 || points > SMOOTH_POINTS_MAX)
    abort();

  int n = *count;
  if (n <= 0)
    return;
  for (;;) {
    double hue_distance[SMOOTH_POINTS_MAX];
    double distance[SMOOTH_POINTS_MAX];
    double total = 0.0;
    for (int i = 0; i < points; i++) {
      int j = (i + 1) % points;
      // Hue distance is in turns and at most half a turn. Hues 350 and 10 differ by 340 degrees,
      // or 0.944, which becomes 0.056, the 20 degrees across zero.
      double dh = std::fabs(static_cast<double>(hues[i] - hues[j])) / 360.0;
      if (dh > 0.5)
        dh = 1.0 - dh;
      double ds = saturations[j] - saturations[i];
      double dv = values[j] - values[i];
      hue_distance[i] = dh;
      distance[i] = std::sqrt(dh * dh + ds * ds + dv * dv);
      total += distance[i];
    }

    // Points that all coincide have no path to divide. The count then shrinks to 0 without an
    // allocation being tried.
    if (total >= 0.0001) {
      int segment_colors[SMOOTH_POINTS_MAX];
      double share_sum = 0.0;
      for (int i = 0; i < points; i++) {
        double share = distance[i] / total;
        share_sum += share;
        // Truncation can leave colours over: 10 shared among three equal segments gives 3 each,
        // and the tenth is filled in below.
        segment_colors[i] = static_cast<int>(n * share);
      }
      if (share_sum < 0.99999 || share_sum > 1.00001)
        abort();

      memset(colors, 0, sizeof(XColor) * static_cast<size_t>(n));
      int filled = 0;
      for (int i = 0; i < points; i++) {
        int c = segment_colors[i];
        // Skipping an empty segment also keeps the divisions by c below valid.
        if (c <= 0)
          continue;
        int j = (i + 1) % points;
        // Steps start on point i and stop short of point j, which is the first colour of the next
        // segment, so corners are not doubled.
        double hue_step = hue_distance[i] / c * 360.0;
        double sat_step = (saturations[j] - saturations[i]) / c;
        double val_step = (values[j] - values[i]) / c;
        // The shorter way around the hue circle.
        int diff = hues[j] - hues[i];
        // From hue 10 to 350 the difference is 340, so the path runs down through 0; from 350 to
        // 10 it is -340 and the path runs up.
        int direction = ((diff >= 0 && diff <= 180) || diff < -180) ? 1 : -1;
        for (int k = 0; k < c; k++) {
          double hue = hues[i] + k * hue_step * direction;
          // Going down from 10 in steps of 5 reaches -5 after 0, which becomes 355.
          if (hue < 0.0)
            hue += 360.0;
          set_hsv(&colors[filled++], static_cast<int>(hue),
                  saturations[i] + k * sat_step, values[i] + k * val_step);
        }
      }
      // Two colours over three equal segments truncate to 0 each. Returning here also keeps the
      // filled - 1 below inside the array.
      if (filled == 0) {
        // Too few colours for any segment: say so rather than hand back
        // unallocated black cells as if they were the colormap.
        *count = 0;
        return;
      }
      for (int k = filled; k < n; k++)
        colors[k] = colors[filled - 1];

      if (!allocate)
        return;
      if (allocate_all(screen, cmap, colors, n, writable))
        return;
    }

    int smaller = reduced_count(n);
    if (smaller == 0) {
      *count = 0;
      return;
    }
    n = smaller;
    *count = n;
  }
}

void make_smooth_colormap(Screen *screen, Visual *visual, Colormap cmap,
                          XColor *colors, int *count, Bool allocate,
                          Bool *writable, Bool verbose) {
  // Read before *writable can be cleared further down, for the report at the end.
  bool asked = allocate && writable && *writable;
  if (*count <= 0)
    return;

  // Of the 20 equally likely picks, 6 give two points, 10 give three, 3 give four and 1 gives
  // five.
  unsigned pick = ya_random() % 20;
  int points = pick <= 5 ? 2 : pick <= 15 ? 3 : pick <= 18 ? 4 : 5;

  int hues[SMOOTH_POINTS_MAX];
  double saturations[SMOOTH_POINTS_MAX];
  double values[SMOOTH_POINTS_MAX];
  int draws = 0;
  for (;;) {
    double saturation_sum = 0.0, value_sum = 0.0;
    for (int i = 0; i < points; i++) {
      for (;;) {
        // The counter runs on across restarts of the whole set, so this one limit bounds both
        // retry loops.
        if (++draws > SMOOTH_DRAW_LIMIT)
          abort();
        hues[i] = static_cast<int>(ya_random() % 360);
        // Dividing by the largest 32-bit number gives 0 to 1 inclusive; the value below is scaled
        // the same way into 0.2 to 1.
        saturations[i] = ya_random() / 4294967295.0;
        values[i] = 0.2 + ya_random() * 0.8 / 4294967295.0;
        if (i == 0)
          break;
        // The last point closes the cycle, so it must stand clear of the
        // first rather than of its predecessor.
        int j = i == points - 1 ? 0 : i - 1;
        double dh = std::fabs(hues[j] / 360.0 - hues[i] / 360.0);
        if (dh > 0.5)
          dh = 1.0 - dh;
        double ds = saturations[j] - saturations[i];
        double dv = values[j] - values[i];
        // The measure is the one smooth_colormap_through_points uses for its segments, so the
        // points accepted here give it a total well above its lower limit.
        if (std::sqrt(dh * dh + ds * ds + dv * dv) >= 0.2)
          break;
      }
      saturation_sum += saturations[i];
      value_sum += values[i];
    }
    // The averages are tested, not the single points: values of 0.2, 0.3 and 0.5 pass with a mean
    // of 0.33. A set that is too grey or too dark is drawn again from the first point.
    if (saturation_sum / points >= 0.2 && value_sum / points >= 0.3)
      break;
  }

  if (asked && !has_writable_cells(screen, visual))
    *writable = False;
  int n = *count;
  smooth_colormap_through_points(screen, visual, cmap, points, hues,
                                 saturations, values, colors, &n, allocate,
                                 writable);
  if (verbose)
    report_color_shortfall(*count, n, asked, got_writable(asked, writable));
  *count = n;
}

void make_random_colormap(Screen *screen, Visual *visual, Colormap cmap,
                          XColor *colors, int *count, Bool bright,
                          Bool allocate, Bool *writable, Bool verbose) {
  int n = *count;
  if (n <= 0)
    return;
  bool asked = check_writable(screen, visual, allocate, writable);

  for (;;) {
    for (int k = 0; k < n; k++) {
      if (bright) {
        int hue = static_cast<int>(ya_random() % 360);
        // Saturation falls between 0.30 and 0.99, value between 0.66 and 0.99.
        double saturation = (ya_random() % 70 + 30) / 100.0;
        double value = (ya_random() % 34 + 66) / 100.0;
        set_hsv(&colors[k], hue, saturation, value);
      } else {
        colors[k].red = static_cast<unsigned short>(ya_random() % 65535);
        colors[k].green = static_cast<unsigned short>(ya_random() % 65535);
        colors[k].blue = static_cast<unsigned short>(ya_random() % 65535);
        colors[k].flags = ALL_COMPONENTS;
      }
    }
    // A small plain set must not be all of one brightness; a single
    // colour has nothing to differ from.
    if (bright || n >= 5 || n < 2)
      break;
    int hue;
    double saturation, value0, value1;
    rgb_to_hsv(colors[0].red, colors[0].green, colors[0].blue, &hue,
               &saturation, &value0);
    rgb_to_hsv(colors[1].red, colors[1].green, colors[1].blue, &hue,
               &saturation, &value1);
    // Comparing the first two colours is enough, for if they differ the set is not all of one
    // brightness, whatever the others are. Values of 0.9 and 0.3 pass; 0.9 and 0.6 cause a new
    // draw of all n.
    if (std::fabs(value0 - value1) >= 0.5)
      break;
  }

  if (!allocate)
    return;

  int got;
  // A partial set of writable cells is accepted. If not even one can be had, the colours are tried
  // read-only, and *writable is cleared so that the caller and the report know.
  if (writable && *writable) {
    got = n;
    std::vector<unsigned long> pixels(static_cast<size_t>(n) + 1);
    allocate_writable_colors(screen, cmap, pixels.data(), &got);
    if (got > 0) {
      // Entries from got onward receive no pixel; the reduced *count tells the caller where the
      // usable ones end.
      for (int k = 0; k < got; k++)
        colors[k].pixel = pixels[k];
      XStoreColors(display_of(screen), cmap, colors, got);
    } else {
      *writable = False;
      got = allocate_read_only_prefix(screen, cmap, colors, n);
    }
  } else {
    got = allocate_read_only_prefix(screen, cmap, colors, n);
  }
  if (verbose)
    report_color_shortfall(n, got, asked, got_writable(asked, writable));
  *count = got;
}
