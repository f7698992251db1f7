// HSV/RGB conversion. Hue in whole degrees, saturation and value in 0..1,
// components in the 16-bit range X colours use.
#include "colors/colors.h"

namespace {

// NaN counts as 0, so that nothing undefined reaches the integer
// conversion below.
double clamp_unit(double x) {
  if (!(x > 0.0))
    return 0.0;
  return x > 1.0 ? 1.0 : x;
}

// A negative hue can push a component out of 0..1; it is held there.
unsigned short to_component(double x) {
  return static_cast<unsigned short>(clamp_unit(x) * 65535.0);
}

} // namespace

void hsv_to_rgb(int hue, double saturation, double value,
                unsigned short *red, unsigned short *green,
                unsigned short *blue) {
  double s = clamp_unit(saturation);
  double v = clamp_unit(value);
  int h = hue % 360; // a negative hue stays negative
  double x = h / 60.0;
  int i = static_cast<int>(x);
  double f = x - i;
  double p = (1.0 - s) * v;
  double q = (1.0 - f * s) * v;
  double t = (1.0 - (1.0 - f) * s) * v;
  double r, g, b;
  switch (i) {
  case 0: r = v; g = t; b = p; break;
  case 1: r = q; g = v; b = p; break;
  case 2: r = p; g = v; b = t; break;
  case 3: r = p; g = q; b = v; break;
  case 4: r = t; g = p; b = v; break;
  default: r = v; g = p; b = q; break;
  }
  *red = to_component(r);
  *green = to_component(g);
  *blue = to_component(b);
}

void rgb_to_hsv(unsigned short red, unsigned short green, unsigned short blue,
                int *hue, double *saturation, double *value) {
  double r = red / 65535.0;
  double g = green / 65535.0;
  double b = blue / 65535.0;
  enum { RED, GREEN, BLUE } top = r >= g ? RED : GREEN;
  double max = r >= g ? r : g;
  if (b > max) {
    max = b;
    top = BLUE;
  }
  double min = r < g ? r : g;
  if (b < min)
    min = b;

  *value = max;
  double delta = max - min;
  if (delta == 0.0) {
    *hue = 0;
    *saturation = 0.0;
    return;
  }
  *saturation = delta / max;
  double h = top == RED     ? (g - b) / delta
             : top == GREEN ? (b - r) / delta + 2.0
                            : (r - g) / delta + 4.0;
  if (h < 0.0)
    h += 6.0;
  *hue = static_cast<int>(h * 60.0);
}
