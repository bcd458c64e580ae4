/*
 * Rebuilds the image's row order by way of the emulated screen: each file row is put at the row
 * deinterlaced_row names, and the finished screen is then written out from the top.
 */
#include "interlace_encoder/deinterlace.h"

#include "image_support/converter_driver.h"
#include "image_support/screen.h"

namespace interlace_encoder {

// Height 8, s = 5: quarter is 2, so 4 * 1 + 2 = 6. Below height 4 quarter is 0, and the test keeps
// it from being a divisor.
int deinterlaced_row(int s, int height) {
    const int quarter = height / 4;
    return quarter == 0 ? s : 4 * (s % quarter) + s / quarter;
}

std::uint32_t deinterlace_rows(std::FILE* input, const image_support::TgaHeader& header,
                               std::FILE* output) {
    const int width = header.width;
    const int height = header.height;
    image_support::set_graphics_mode();
    // The buffer holds FRAME_WIDTH pixels, so width must not exceed that.
    std::uint8_t row[image_support::FRAME_WIDTH] = {};
    std::uint32_t read = 0;
    for (int s = 0; s < height; ++s) {
        read +=
            static_cast<std::uint32_t>(std::fread(row, 1, static_cast<std::size_t>(width), input));
        image_support::put_row(row, static_cast<std::int16_t>(deinterlaced_row(s, height)),
                               static_cast<std::int16_t>(width));
    }
    image_support::write_screen_rows(output, row, width, height);
    image_support::set_text_mode();
    return read;
}

}  // namespace interlace_encoder
