// Pictures as tests compare them: binary PPM read into RGB rows, cut,
// shrunk and compared pixel by pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb; // rows top down

  bool empty() const { return width <= 0 || height <= 0; }
  const uint8_t *at(int x, int y) const {
    return rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
  }
};

// A binary PPM ("P6", maxval 255); empty when it is not one.
Picture picture_from_ppm(const std::string &bytes);
// The w x h rectangle at (x, y), which must lie inside.
Picture picture_crop(const Picture &, int x, int y, int w, int h);
// A w x h picture of one colour.
Picture picture_filled(int w, int h, uint8_t r, uint8_t g, uint8_t b);
// Copies the part into the picture with its top left at (x, y); false when
// it does not lie inside.
bool picture_paste(Picture *, const Picture &part, int x, int y);
// Each side halved, every output pixel the rounded mean of four.
Picture picture_half(const Picture &);
// Pixels that differ by more than tolerance in any channel; -1 when the
// sizes differ.
long picture_differences(const Picture &a, const Picture &b,
                         int tolerance = 0);
// Whether every pixel is the colour.
bool picture_all(const Picture &, uint8_t r, uint8_t g, uint8_t b);
