// A deterministic 256-colour sample picture (smooth gradients with a few flat shapes) and its
// TGA file, for the demo, the benchmarks and the tests.
#pragma once

#include <cstdint>
#include <cstdio>

#include "image_support/tga_header.h"

namespace image_support {

// The picture's colour map: indices 0-191 a smooth ramp, 192-255 flat colours for the shapes.
void sample_palette(PaletteTable& table);

// Palette index of pixel (x, y), counted from the top left, of a width x height picture.
std::uint8_t sample_pixel(int x, int y, int width, int height);

// The header of a 256-colour picture with a 24-bit colour map of 256 entries from index 0, one
// byte per pixel, rows stored from the top; image_type 1 (raw) or 9 (run-length).
TgaHeader colour_mapped_header(int width, int height, int image_type);

// Writes the picture as a colour-mapped TGA file: 18-byte header (top-left origin, 8 bits per
// pixel), 256 colour-map entries of 24 bits, then the rows from the top, raw (image type 1) or
// run-length encoded (type 9, packets within a row). False when the width is outside 0-320, the
// height outside 0-200, the type neither 1 nor 9, or a write failed.
bool write_sample_tga(std::FILE* output, int width, int height, int image_type);

}  // namespace image_support
