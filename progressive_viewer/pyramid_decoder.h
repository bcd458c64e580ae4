// pyrdec's step: the viewer's four passes run on the emulated screen, and the finished screen
// rows written out -- the exact image, as pyrview shows it at the end.
#pragma once

#include <cstdint>
#include <cstdio>

#include "image_support/tga_header.h"

namespace progressive_viewer {

// With `input` standing at the first pixel row of a pyramid file: draws the four passes, then
// writes screen rows 0 .. height - 1 to `output`. Returns the pixel bytes read. Leaves the screen
// in text mode.
std::uint32_t rebuild_pyramid_rows(std::FILE* input, const image_support::TgaHeader& header,
                                   std::FILE* output);

}  // namespace progressive_viewer
