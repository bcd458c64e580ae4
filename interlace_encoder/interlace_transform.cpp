/*
 * Reorders an image's rows by way of the emulated screen: begin_encoding sets up the header and
 * the reader, place_rows puts each row at the screen row interlace_row gives, and the screen is
 * then written out from the top.
 */
#include "interlace_encoder/interlace_transform.h"

#include "image_support/screen.h"

namespace interlace_encoder {

// Row 7 of 200: 7 / 4 = 1, plus 3 * 200 / 4 = 150, gives 151. The product is taken before the
// division, which matters when the height is not a multiple of 4: r = 3 with height 6 gives 4, not
// 3.
int interlace_row(int r, int height) {
    return r / 4 + (r % 4) * height / 4;
}

std::uint32_t place_rows(image_support::PixelReader& reader, int width, int height,
                         std::uint8_t* row) {
    std::uint32_t read = 0;
    for (int r = 0; r < height; ++r) {
        read += static_cast<std::uint32_t>(reader.read_row(row, static_cast<std::size_t>(width)));
        image_support::put_row(row, static_cast<std::int16_t>(interlace_row(r, height)),
                               static_cast<std::int16_t>(width));
    }
    return read;
}

image_support::ImageFailure interlace_transform(std::FILE* input, std::FILE* output,
                                                image_support::ImageRun& run) {
    image_support::TgaHeader header;
    image_support::PixelReader reader;
    const image_support::ImageFailure failure =
        image_support::begin_encoding(input, output, INTERLACE_TYPE_OFFSET, header, reader, run);
    if (failure.failed()) {
        return failure;
    }

    const int width = header.width;
    const int height = header.height;
    std::uint8_t row[image_support::FRAME_WIDTH] = {};
    const std::uint32_t read = place_rows(reader, width, height, row);

    // The rows go out before the pixel count is judged, so a short input is reported only after
    // its rows were written.
    image_support::write_screen_rows(output, row, width, height);
    return image_support::pixels_read(read, width, height);
}

image_support::ImageFailure interlace_transform(std::FILE* input, std::FILE* output) {
    image_support::ImageRun run;
    return interlace_transform(input, output, run);
}

}  // namespace interlace_encoder
