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
    if (!image_support::read_image_header(input, header)) {
        return ImageProblem::short_header;
    }
    // The pixel rows are read as the input's own image type says, not the marked one.
    image_support::PixelReader reader(input, header);
    if (!image_support::check_and_mark_header(header, INTERLACE_TYPE_OFFSET, input, output)) {
        return ImageProblem::type_not_accepted;
    }
    image_support::check_encoder_image(header);
    image_support::PaletteTable table;
    image_support::read_colour_map(input, header, table, output);
    image_support::load_palette(table);

    const int width = header.width;
    const int height = header.height;
    std::uint8_t row[image_support::FRAME_WIDTH] = {};
    place_rows(reader, width, height, row);

    // The screen holds the only copy of the bands: write it out row by row.
    for (int s = 0; s < height; ++s) {
        image_support::get_row(row, static_cast<std::int16_t>(s), static_cast<std::int16_t>(width));
        std::fwrite(row, 1, static_cast<std::size_t>(width), output);
    }
    return reader.ended_early() ? ImageProblem::pixels_short : ImageProblem::none;
}

}  // namespace interlace_encoder
