#include "interlace_encoder/interlace_transform.h"

#include "image_support/screen.h"

namespace interlace_encoder {

int interlace_row(int r, int height) {
    return r / 4 + (r % 4) * height / 4;
}

void place_rows(image_support::PixelReader& reader, int width, int height, std::uint8_t* row) {
    for (int r = 0; r < height; ++r) {
        reader.read_row(row, static_cast<std::size_t>(width));
        image_support::put_row(row, static_cast<std::int16_t>(interlace_row(r, height)),
                               static_cast<std::int16_t>(width));
    }
}

image_support::ImageProblem interlace_transform(std::FILE* input, std::FILE* output) {
    using image_support::ImageProblem;
    image_support::TgaHeader header;
    image_support::PixelReader reader;
    const ImageProblem problem =
        image_support::begin_encoding(input, output, INTERLACE_TYPE_OFFSET, header, reader);
    if (problem != ImageProblem::none) {
        return problem;
    }

    const int width = header.width;
    const int height = header.height;
    std::uint8_t row[image_support::FRAME_WIDTH] = {};
    place_rows(reader, width, height, row);

    image_support::write_screen_rows(output, row, width, height);
    return reader.ended_early() ? ImageProblem::pixels_short : ImageProblem::none;
}

}  // namespace interlace_encoder
