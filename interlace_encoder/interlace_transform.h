// The interlace encoder's transform: the image's rows, unchanged, in four bands by row number
// modulo 4.
#pragma once

#include <cstdint>
#include <cstdio>

#include "image_support/converter_driver.h"
#include "image_support/image_format.h"
#include "image_support/tga_header.h"

namespace interlace_encoder {

// The mark ilvenc adds to the image type (image_support/image_format.h keeps the marks).
inline constexpr std::uint8_t INTERLACE_TYPE_OFFSET = image_support::INTERLACE_TYPE_OFFSET;

// Screen (and file) row of input row r for an image of `height` rows:
// floor(r / 4) + floor((r mod 4) * H / 4).
int interlace_row(int r, int height);

// Reads `height` rows of `width` pixels from `reader` into `row` and puts each on its screen row
// as soon as it is read. Past the pixels a short input delivers, `row` keeps what it held.
// Returns the pixels the reader delivered.
std::uint32_t place_rows(image_support::PixelReader& reader, int width, int height,
                         std::uint8_t* row);

// Called by run_converter with the image open for reading, the output open for writing and the
// run its header is noted in. Without a run: one of its own.
image_support::ImageFailure interlace_transform(std::FILE* input, std::FILE* output,
                                                image_support::ImageRun& run);
image_support::ImageFailure interlace_transform(std::FILE* input, std::FILE* output);

}  // namespace interlace_encoder
