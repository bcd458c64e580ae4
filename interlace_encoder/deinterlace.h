// ilvdec's step: the interlace's row placement undone. The file's rows are put back on the
// emulated screen at the image rows they came from, and the screen written out.
#pragma once

#include <cstdint>
#include <cstdio>

#include "image_support/tga_header.h"

namespace interlace_encoder {

// Image row of file row s of an interlaced file of `height` rows (a multiple of 4): with
// Q = height / 4, row k of band b (s = b * Q + k) is image row 4k + b. The inverse of
// interlace_row.
int deinterlaced_row(int s, int height);

// With `input` standing at the first pixel row of an interlaced file (height a multiple of 4):
// reads the rows in file order, puts each on its image row, then writes screen rows
// 0 .. height - 1 to `output`. Returns the pixel bytes read. Leaves the screen in text mode.
std::uint32_t deinterlace_rows(std::FILE* input, const image_support::TgaHeader& header,
                               std::FILE* output);

}  // namespace interlace_encoder
