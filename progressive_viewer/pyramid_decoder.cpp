/*
 * Rebuilds the image by drawing it: the passes go to the emulated screen, and its rows are written
 * out before text mode is set again, while the finished picture is still there.
 */
#include "progressive_viewer/pyramid_decoder.h"

#include "image_support/converter_driver.h"
#include "image_support/screen.h"
#include "progressive_viewer/view_pyramid.h"

namespace progressive_viewer {

std::uint32_t rebuild_pyramid_rows(std::FILE* input, const image_support::TgaHeader& header,
                                   std::FILE* output) {
    image_support::set_graphics_mode();
    // One row buffer, zeroed first, serves both the drawing and the writing.
    std::uint8_t difference[image_support::FRAME_WIDTH] = {};
    const std::uint32_t read = draw_passes(input, header.width, header.height, difference, {});
    image_support::write_screen_rows(output, difference, header.width, header.height);
    image_support::set_text_mode();
    return read;
}

}  // namespace progressive_viewer
