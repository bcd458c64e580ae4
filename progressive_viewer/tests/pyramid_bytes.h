// Pyramid files made byte by byte for the viewer's tests: the header, an optional colour map and
// the four bands, built with the pair rule the encoder uses.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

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

struct HeaderFields {
    std::uint8_t id_length = 0;
    std::uint8_t colour_map_type = 1;
    std::uint8_t image_type = 129;
    std::uint16_t colour_map_first = 0;
    std::uint16_t colour_map_length = 256;
    std::uint8_t colour_map_entry_size = 24;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

inline void put16(std::string& s, std::uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}

inline std::string header_bytes(const HeaderFields& h) {
    std::string s;
    s.push_back(static_cast<char>(h.id_length));
    s.push_back(static_cast<char>(h.colour_map_type));
    s.push_back(static_cast<char>(h.image_type));
    put16(s, h.colour_map_first);
    put16(s, h.colour_map_length);
    s.push_back(static_cast<char>(h.colour_map_entry_size));
    put16(s, 0);
    put16(s, 0);
    put16(s, h.width);
    put16(s, h.height);
    s.push_back(8);
    s.push_back(0);
    return s;
}

// A 24-bit colour map of 256 entries as the file holds it (blue, green, red), from a table of
// (red, green, blue).
inline std::string colour_map_bytes(const std::uint8_t (&rgb)[256][3]) {
    std::string s;
    for (const auto& entry : rgb) {
        s.push_back(static_cast<char>(entry[2]));
        s.push_back(static_cast<char>(entry[1]));
        s.push_back(static_cast<char>(entry[0]));
    }
    return s;
}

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
    return header_bytes(h) + colour_map_bytes(rgb) + pyramid_rows(image);
}

}  // namespace viewer_test
