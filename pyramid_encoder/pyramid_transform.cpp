#include "pyramid_encoder/pyramid_transform.h"

#include <cstring>

#include "image_support/screen.h"

namespace pyramid_encoder {

using image_support::PixelReader;

namespace {

// One input row; what the input could not deliver is zero.
void read_pixel_row(PixelReader& reader, std::uint8_t* row, int width) {
    const std::size_t want = static_cast<std::size_t>(width);
    const std::size_t got = reader.read_row(row, want);
    if (got < want) {
        std::memset(row + got, 0, want - got);
    }
}

// encode_pair over a whole row: averages into `average`, differences into `difference`.
void encode_rows(const std::uint8_t* upper, const std::uint8_t* lower, std::uint8_t* average,
                 std::uint8_t* difference, int width) {
    for (int i = 0; i < width; ++i) {
        const PairCode code = encode_pair(upper[i], lower[i]);
        average[i] = code.average;
        difference[i] = code.difference;
    }
}

void put_screen_row(const std::uint8_t* row, int screen_row, int width) {
    image_support::put_row(row, static_cast<std::int16_t>(screen_row),
                           static_cast<std::int16_t>(width));
}

}  // namespace

PairCode encode_pair(std::uint8_t upper, std::uint8_t lower) {
    const int d = upper - lower;
    const int adjust = (d >= 128 || d <= -129) ? 128 : 0;
    return PairCode{static_cast<std::uint8_t>(((upper + lower) >> 1) + adjust),
                    static_cast<std::uint8_t>(d & 0xFF)};
}

int band_row(int band, int k, int height) {
    return k + band * height / 4;
}

void build_pyramid(PixelReader& reader, int width, int height, PyramidRows& rows) {
    std::uint8_t* const upper_row = rows.upper_row;
    std::uint8_t* const lower_row = rows.lower_row;
    std::uint8_t* const upper_average = rows.upper_average;
    std::uint8_t* const lower_average = rows.lower_average;
    std::uint8_t* const second_average = rows.second_average;
    std::uint8_t* const difference = rows.difference;

    for (int k = 0; 4 * k < height; ++k) {
        read_pixel_row(reader, upper_row, width);
        read_pixel_row(reader, lower_row, width);
        encode_rows(upper_row, lower_row, upper_average, difference, width);
        put_screen_row(difference, band_row(2, k, height), width);

        read_pixel_row(reader, upper_row, width);
        read_pixel_row(reader, lower_row, width);
        encode_rows(upper_row, lower_row, lower_average, difference, width);
        put_screen_row(difference, band_row(3, k, height), width);

        encode_rows(upper_average, lower_average, second_average, difference, width);
        put_screen_row(second_average, band_row(0, k, height), width);
        put_screen_row(difference, band_row(1, k, height), width);
    }
}

image_support::ImageProblem pyramid_transform(std::FILE* input, std::FILE* output) {
    using image_support::ImageProblem;
    image_support::TgaHeader header;
    if (!image_support::read_image_header(input, header)) {
        return ImageProblem::short_header;
    }
    // The pixel rows are read as the input's own image type says, not the marked one.
    image_support::PixelReader reader(input, header);
    if (!image_support::check_and_mark_header(header, PYRAMID_TYPE_OFFSET, input, output)) {
        return ImageProblem::type_not_accepted;
    }
    image_support::check_encoder_image(header);
    image_support::PaletteTable table;
    image_support::read_colour_map(input, header, table, output);
    image_support::load_palette(table);

    const int width = header.width;
    const int height = header.height;
    PyramidRows rows;
    build_pyramid(reader, width, height, rows);

    // The screen holds the only copy of the pyramid: write it out row by row.
    for (int s = 0; s < height; ++s) {
        image_support::get_row(rows.upper_row, static_cast<std::int16_t>(s),
                               static_cast<std::int16_t>(width));
        std::fwrite(rows.upper_row, 1, static_cast<std::size_t>(width), output);
    }
    return reader.ended_early() ? ImageProblem::pixels_short : ImageProblem::none;
}

}  // namespace pyramid_encoder
