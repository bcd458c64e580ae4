/*
 * Turns each group of four image rows into one row of averages and three rows of differences,
 * using the emulated screen as storage for the result. The first band can be written only after
 * the whole input is read, so build_pyramid places every row in its band on the screen and
 * pyramid_transform then copies the screen to the output from top to bottom. That puts the rows in
 * the order the viewer's four passes read them.
 */
#include "pyramid_encoder/pyramid_transform.h"

#include <cstring>

#include "image_support/screen.h"

namespace pyramid_encoder {

using image_support::PixelReader;

namespace {

// One input row; what the input could not deliver is zero. Returns the pixels delivered.
std::uint32_t read_pixel_row(PixelReader& reader, std::uint8_t* row, int width) {
    const std::size_t want = static_cast<std::size_t>(width);
    const std::size_t got = reader.read_row(row, want);
    if (got < want) {
        // Without the clearing, the tail would still hold pixels of an earlier row, because the
        // buffers are reused for every group.
        std::memset(row + got, 0, want - got);
    }
    return static_cast<std::uint32_t>(got);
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
    // A difference outside -128 to 127 wraps when read as a signed byte, which moves both halves
    // by 128; shifting the average cancels that. For 200 and 10, d is 190 and the average 105 +
    // 128 = 233. The decoder sees -66 and gets 233 - 33 = 200 and 233 + 33 = 266, stored as 10.
    const int adjust = (d >= 128 || d <= -129) ? 128 : 0;
    return PairCode{static_cast<std::uint8_t>(((upper + lower) >> 1) + adjust),
                    static_cast<std::uint8_t>(d & 0xFF)};
}

int band_row(int band, int k, int height) {
    // Each band is a quarter of the height: at height 200, band 2 starts at row 100. The height
    // must be a multiple of 4 for the bands to meet exactly.
    return k + band * height / 4;
}

// Rows 10, 20, 30 and 50 give averages 15 and 40 with differences 246 and 236, then the second
// average 27 with difference 231. Bands 0 to 3 receive 27, 231, 246 and 236.
std::uint32_t build_pyramid(PixelReader& reader, int width, int height, PyramidRows& rows) {
    std::uint8_t* const upper_row = rows.upper_row;
    std::uint8_t* const lower_row = rows.lower_row;
    std::uint8_t* const upper_average = rows.upper_average;
    std::uint8_t* const lower_average = rows.lower_average;
    std::uint8_t* const second_average = rows.second_average;
    std::uint8_t* const difference = rows.difference;

    std::uint32_t read = 0;
    for (int k = 0; 4 * k < height; ++k) {
        read += read_pixel_row(reader, upper_row, width);
        read += read_pixel_row(reader, lower_row, width);
        encode_rows(upper_row, lower_row, upper_average, difference, width);
        // The difference buffer is filled three times per group, so each result must reach the
        // screen before the next encode_rows call.
        put_screen_row(difference, band_row(2, k, height), width);

        read += read_pixel_row(reader, upper_row, width);
        read += read_pixel_row(reader, lower_row, width);
        encode_rows(upper_row, lower_row, lower_average, difference, width);
        put_screen_row(difference, band_row(3, k, height), width);

        encode_rows(upper_average, lower_average, second_average, difference, width);
        put_screen_row(second_average, band_row(0, k, height), width);
        put_screen_row(difference, band_row(1, k, height), width);
    }
    return read;
}

image_support::ImageFailure pyramid_transform(std::FILE* input, std::FILE* output,
                                              image_support::ImageRun& run) {
    image_support::TgaHeader header;
    image_support::PixelReader reader;
    const image_support::ImageFailure failure =
        image_support::begin_encoding(input, output, PYRAMID_TYPE_OFFSET, header, reader, run);
    if (failure.failed()) {
        return failure;
    }

    const int width = header.width;
    const int height = header.height;
    PyramidRows rows;
    const std::uint32_t read = build_pyramid(reader, width, height, rows);

    // The upper-row buffer serves again for the read-back.
    image_support::write_screen_rows(output, rows.upper_row, width, height);
    return image_support::pixels_read(read, width, height);
}

image_support::ImageFailure pyramid_transform(std::FILE* input, std::FILE* output) {
    image_support::ImageRun run;
    return pyramid_transform(input, output, run);
}

}  // namespace pyramid_encoder
