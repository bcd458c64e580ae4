// The pyramid encoder's transform: image rows in groups of four become a second-level average
// row, a second-level difference row and two first-level difference rows, in four bands.
#pragma once

#include <cstdint>
#include <cstdio>

#include "image_support/converter_driver.h"
#include "image_support/image_format.h"
#include "image_support/screen.h"
#include "image_support/tga_header.h"

namespace pyramid_encoder {

// The mark pyrenc adds to the image type (image_support/image_format.h keeps the marks).
inline constexpr std::uint8_t PYRAMID_TYPE_OFFSET = image_support::PYRAMID_TYPE_OFFSET;

struct PairCode {
    std::uint8_t average;
    std::uint8_t difference;
};

// The pair rule: upper x over lower y. The difference is x - y modulo 256; the average is
// floor((x + y) / 2), plus 128 when x - y lies outside -128..127, modulo 256.
PairCode encode_pair(std::uint8_t upper, std::uint8_t lower);

// Screen (and file) row of row k of band b for an image of `height` rows: k + floor(b * H / 4).
int band_row(int band, int k, int height);

// The six row buffers of the transform. The upper input row serves again for the read-back.
struct PyramidRows {
    std::uint8_t upper_row[image_support::FRAME_WIDTH] = {};
    std::uint8_t lower_row[image_support::FRAME_WIDTH] = {};
    std::uint8_t upper_average[image_support::FRAME_WIDTH] = {};
    std::uint8_t lower_average[image_support::FRAME_WIDTH] = {};
    std::uint8_t second_average[image_support::FRAME_WIDTH] = {};
    std::uint8_t difference[image_support::FRAME_WIDTH] = {};  // D1, D2 and D3 in turn
};

// Reads the image's pixel rows from `reader`, four at a time, and puts every result row on its
// screen row as soon as it is complete (band 2, band 3, band 0, band 1). Runs while 4k < height;
// a row the reader cannot deliver in full is completed with zero bytes. Returns the pixels the
// reader delivered.
std::uint32_t build_pyramid(image_support::PixelReader& reader, int width, int height,
                            PyramidRows& rows);

// Called by run_converter with the image open for reading, the output open for writing and the
// run its header is noted in. Without a run: one of its own.
image_support::ImageFailure pyramid_transform(std::FILE* input, std::FILE* output,
                                              image_support::ImageRun& run);
image_support::ImageFailure pyramid_transform(std::FILE* input, std::FILE* output);

}  // namespace pyramid_encoder
