// Pyramid files made byte by byte for the viewer's tests: the header, an optional colour map and
// the four bands, built with the pair rule the encoder uses.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/tga_bytes.h"

namespace viewer_test {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // row by row, width bytes each
    std::uint8_t at(int row, int column) const {
        return pixels[static_cast<std::size_t>(row * width + column)];
    }
};

struct Pair {
    std::uint8_t average;
    std::uint8_t difference;
};

// Upper x over lower y: the difference is x - y modulo 256; the average is floor((x + y) / 2),
// moved by 128 when x - y lies outside -128 .. 127, so that the signed difference byte still
// rebuilds both values.
inline Pair pair_rule(std::uint8_t x, std::uint8_t y) {
    const int d = x - y;
    const int c = (d >= 128 || d <= -129) ? 128 : 0;
    return {static_cast<std::uint8_t>((((x + y) >> 1) + c) & 0xFF),
            static_cast<std::uint8_t>(d & 0xFF)};
}

// A pyramid file's header: the TGA header with the image type of a raw colour-mapped picture
// plus 128.
struct HeaderFields : test_support::TgaFields {
    HeaderFields() { image_type = 129; }
};

// The pixel part of the pyramid file of an image whose height is a multiple of 4: band 0 the
// second-level averages, band 1 the second-level differences, bands 2 and 3 the first-level
// differences of the upper and the lower pair.
inline std::string pyramid_rows(const Image& image) {
    const int w = image.width;
    const int q = image.height / 4;
    std::string bands[4];
    for (int k = 0; k < q; ++k) {
        for (int i = 0; i < w; ++i) {
            const Pair upper = pair_rule(image.at(4 * k, i), image.at(4 * k + 1, i));
            const Pair lower = pair_rule(image.at(4 * k + 2, i), image.at(4 * k + 3, i));
            const Pair second = pair_rule(upper.average, lower.average);
            bands[0].push_back(static_cast<char>(second.average));
            bands[1].push_back(static_cast<char>(second.difference));
            bands[2].push_back(static_cast<char>(upper.difference));
            bands[3].push_back(static_cast<char>(lower.difference));
        }
    }
    return bands[0] + bands[1] + bands[2] + bands[3];
}

inline Image random_image(int width, int height, std::mt19937& rng) {
    Image image{width, height, {}};
    std::uniform_int_distribution<int> byte(0, 255);
    image.pixels.resize(static_cast<std::size_t>(width * height));
    for (std::uint8_t& p : image.pixels) {
        p = static_cast<std::uint8_t>(byte(rng));
    }
    return image;
}

// A palette whose every entry differs, with 0 and 255 among the components.
inline void test_palette(std::uint8_t (&rgb)[256][3]) {
    for (int i = 0; i < 256; ++i) {
        rgb[i][0] = static_cast<std::uint8_t>(i);
        rgb[i][1] = static_cast<std::uint8_t>(255 - i);
        rgb[i][2] = static_cast<std::uint8_t>((i * 37) & 0xFF);
    }
}

// A whole pyramid file of the image with the test palette.
inline std::string pyramid_file(const Image& image) {
    HeaderFields h;
    h.width = static_cast<std::uint16_t>(image.width);
    h.height = static_cast<std::uint16_t>(image.height);
    std::uint8_t rgb[256][3];
    test_palette(rgb);
    return test_support::tga_header(h) + test_support::tga_colour_map(rgb) + pyramid_rows(image);
}

}  // namespace viewer_test
