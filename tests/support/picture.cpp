// Reading and comparing the pictures of the tests.
#include "tests/support/picture.h"

#include <algorithm>
#include <cstdlib>
#include <cctype>

// Every rejection returns an empty picture, so callers test empty(). Bytes beyond the last pixel
// are ignored.
Picture picture_from_ppm(const std::string &bytes) {
  // The header: magic, width, height and maxval, between which blanks and
  // "#" comments may stand; one blank ends it.
  size_t k = 0;
  std::vector<std::string> fields;
  // The loop stops as soon as the fourth field ends, before skipping anything: pixel bytes that
  // happen to equal a blank or '#' must not be taken for header.
  while (fields.size() < 4 && k < bytes.size()) {
    if (bytes[k] == '#') {
      while (k < bytes.size() && bytes[k] != '\n')
        k++;
    } else if (isspace(static_cast<unsigned char>(bytes[k]))) {
      k++;
    } else {
      size_t start = k;
      while (k < bytes.size() && !isspace(static_cast<unsigned char>(bytes[k])))
        k++;
      fields.push_back(bytes.substr(start, k - start));
    }
  }
  Picture p;
  if (fields.size() < 4 || fields[0] != "P6" || fields[3] != "255")
    return {};
  p.width = atoi(fields[1].c_str());
  p.height = atoi(fields[2].c_str());
  // k rests on the single blank after maxval. For "P6 2 1 255" and a newline, k is 10, the pixels
  // start at 11 and n is 6.
  size_t start = k + 1;
  size_t n = static_cast<size_t>(p.width) * p.height * 3;
  if (p.width <= 0 || p.height <= 0 || bytes.size() < start + n)
    return {};
  p.rgb.assign(bytes.begin() + static_cast<long>(start),
               bytes.begin() + static_cast<long>(start + n));
  return p;
}

Picture picture_crop(const Picture &p, int x, int y, int w, int h) {
  Picture out;
  // A rectangle that sticks out gives an empty picture; it is not clipped.
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > p.width ||
      y + h > p.height)
    return out;
  out.width = w;
  out.height = h;
  for (int row = 0; row < h; row++)
    out.rgb.insert(out.rgb.end(), p.at(x, y + row), p.at(x, y + row) + w * 3);
  return out;
}

Picture picture_filled(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  Picture p;
  if (w <= 0 || h <= 0)
    return p;
  p.width = w;
  p.height = h;
  p.rgb.resize(static_cast<size_t>(w) * h * 3);
  for (size_t k = 0; k < p.rgb.size(); k += 3) {
    p.rgb[k] = r;
    p.rgb[k + 1] = g;
    p.rgb[k + 2] = b;
  }
  return p;
}

bool picture_paste(Picture *into, const Picture &part, int x, int y) {
  // Checked before any row is copied, so a refused paste leaves the target as it was. An empty
  // part is refused too.
  if (part.empty() || x < 0 || y < 0 || x + part.width > into->width ||
      y + part.height > into->height)
    return false;
  for (int row = 0; row < part.height; row++)
    std::copy(part.at(0, row), part.at(0, row) + part.width * 3,
              into->rgb.begin() +
                  static_cast<long>((static_cast<size_t>(y + row) * into->width + x) * 3));
  return true;
}

// An odd last column or row is dropped: a width of 5 gives 2, and column 4 is never read.
Picture picture_half(const Picture &p) {
  Picture out;
  out.width = p.width / 2;
  out.height = p.height / 2;
  out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
  for (int y = 0; y < out.height; y++)
    for (int x = 0; x < out.width; x++)
      for (int c = 0; c < 3; c++) {
        int sum = p.at(2 * x, 2 * y)[c] + p.at(2 * x + 1, 2 * y)[c] +
                  p.at(2 * x, 2 * y + 1)[c] + p.at(2 * x + 1, 2 * y + 1)[c];
        // Adding 2 before dividing rounds to nearest, halves up: a sum of 6 gives 2, a sum of 5
        // gives 1.
        out.rgb[(static_cast<size_t>(y) * out.width + x) * 3 + c] =
            static_cast<uint8_t>((sum + 2) / 4);
      }
  return out;
}

long picture_differences(const Picture &a, const Picture &b, int tolerance) {
  if (a.width != b.width || a.height != b.height)
    return -1;
  long n = 0;
  // b is indexed by a's length, which relies on the size check above and on rgb holding width *
  // height * 3 bytes.
  for (size_t k = 0; k + 2 < a.rgb.size(); k += 3) {
    bool differs = false;
    // The bytes are promoted to int before subtracting, so a negative difference does not wrap. A
    // pixel counts once however many channels differ.
    for (size_t c = 0; c < 3; c++)
      differs |= std::abs(a.rgb[k + c] - b.rgb[k + c]) > tolerance;
    n += differs;
  }
  return n;
}

bool picture_all(const Picture &p, uint8_t r, uint8_t g, uint8_t b) {
  // Without this the loop would find nothing to object to and accept an empty picture as any
  // colour.
  if (p.empty())
    return false;
  for (size_t k = 0; k + 2 < p.rgb.size(); k += 3)
    if (p.rgb[k] != r || p.rgb[k + 1] != g || p.rgb[k + 2] != b)
      return false;
  return true;
}
