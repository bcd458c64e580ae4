// TGA files built byte by byte for tests, independent of the code that reads them: the 18-byte
// header field by field, colour maps, and whole colour-mapped pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace test_support {

// The header's fields in the order the file holds them (16-bit fields little-endian). The
// defaults: a 256-colour picture with a 24-bit colour map of 256 entries from index 0, one byte
// per pixel, raw (image type 1), rows stored from the top (descriptor 0x20).
struct TgaFields {
    std::uint8_t id_length = 0;
    std::uint8_t colour_map_type = 1;
    std::uint8_t image_type = 1;
    std::uint16_t colour_map_first = 0;
    std::uint16_t colour_map_length = 256;
    std::uint8_t colour_map_entry_size = 24;
    std::uint16_t x_origin = 0;
    std::uint16_t y_origin = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t pixel_depth = 8;
    std::uint8_t descriptor = 0x20;
};

inline void put_u16(std::string& s, std::uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}

inline std::string tga_header(const TgaFields& h) {
    std::string s;
    s.push_back(static_cast<char>(h.id_length));
    s.push_back(static_cast<char>(h.colour_map_type));
    s.push_back(static_cast<char>(h.image_type));
    put_u16(s, h.colour_map_first);
    put_u16(s, h.colour_map_length);
    s.push_back(static_cast<char>(h.colour_map_entry_size));
    put_u16(s, h.x_origin);
    put_u16(s, h.y_origin);
    put_u16(s, h.width);
    put_u16(s, h.height);
    s.push_back(static_cast<char>(h.pixel_depth));
    s.push_back(static_cast<char>(h.descriptor));
    return s;
}

// 24-bit colour-map entries as the file holds them (blue, green, red), from `entries` triples of
// (red, green, blue).
inline std::string tga_colour_map(const std::uint8_t (*rgb)[3], std::size_t entries) {
    std::string s;
    for (std::size_t i = 0; i < entries; ++i) {
        s.push_back(static_cast<char>(rgb[i][2]));
        s.push_back(static_cast<char>(rgb[i][1]));
        s.push_back(static_cast<char>(rgb[i][0]));
    }
    return s;
}
inline std::string tga_colour_map(const std::uint8_t (&rgb)[256][3]) {
    return tga_colour_map(rgb, 256);
}

// The tests' usual colour map of 24-bit entries: entry i is red i, green 255 - i and blue 7i
// (each mod 256), so that every entry differs.
inline std::string tga_test_colour_map(int entries) {
    std::string map;
    for (int i = 0; i < entries; ++i) {
        map += static_cast<char>((i * 7) & 0xFF);    // blue
        map += static_cast<char>(255 - (i & 0xFF));  // green
        map += static_cast<char>(i & 0xFF);          // red
    }
    return map;
}

// A whole raw colour-mapped picture: the default header for width x height, the test colour map
// and `pixels` (width * height bytes, in stored order).
inline std::string tga_file(int width, int height, const std::string& pixels) {
    TgaFields h;
    h.width = static_cast<std::uint16_t>(width);
    h.height = static_cast<std::uint16_t>(height);
    return tga_header(h) + tga_test_colour_map(256) + pixels;
}

}  // namespace test_support
