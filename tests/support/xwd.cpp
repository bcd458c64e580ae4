#include "tests/support/xwd.h"

#include <cstddef>
#include <cstdint>

namespace test_support {

Rgb Screenshot::at(int x, int y) const {
    std::size_t i =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) *
        3;
    return {static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
            static_cast<unsigned char>(rgb[i + 2])};
}

namespace {

std::uint32_t big_endian_word(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

int shift_of(std::uint32_t mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

}  // namespace

// The header is 25 big-endian words (header size, version 7, format 2 = ZPixmap, depth, width,
// height, x offset, byte order, bitmap unit, bit order, pad, bits per pixel, bytes per line, visual
// class, red, green and blue masks, ...), then the window name, the colour entries (12 bytes each)
// and the rows.
Screenshot decode_xwd(const std::string& xwd) {
    Screenshot s;
    if (xwd.size() < 100) {
        s.error = "the xwd file is short";
        return s;
    }
    auto word = [&](int i) { return big_endian_word(xwd, static_cast<std::size_t>(i) * 4); };
    const std::uint32_t header_size = word(0);
    const std::uint32_t width = word(4);
    const std::uint32_t height = word(5);
    const std::uint32_t byte_order = word(7);
    const std::uint32_t bits_per_pixel = word(11);
    const std::uint32_t bytes_per_line = word(12);
    const std::uint32_t masks[3] = {word(14), word(15), word(16)};
    const std::uint32_t colours = word(19);
    if (word(1) != 7 || word(2) != 2 || (bits_per_pixel != 32 && bits_per_pixel != 24) ||
        width == 0 || height == 0 || width > 10000 || height > 10000) {
        s.error = "not a 24- or 32-bit ZPixmap xwd file";
        return s;
    }
    // A window's picture comes with 4 bytes a pixel, the root window's with 3 (its rows still
    // `bytes_per_line` apart).
    const std::uint32_t pixel_bytes = bits_per_pixel / 8;
    if (bytes_per_line < pixel_bytes * width) {
        s.error = "the xwd file's rows are shorter than its width";
        return s;
    }
    const std::size_t pixels = static_cast<std::size_t>(header_size) + 12u * colours;
    if (xwd.size() < pixels + static_cast<std::size_t>(bytes_per_line) * height) {
        s.error = "the xwd file ends early";
        return s;
    }
    s.w = static_cast<int>(width);
    s.h = static_cast<int>(height);
    s.rgb.resize(static_cast<std::size_t>(s.w) * static_cast<std::size_t>(s.h) * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::size_t at =
                pixels + static_cast<std::size_t>(y) * bytes_per_line + pixel_bytes * x;
            std::uint32_t v = 0;
            for (std::uint32_t k = 0; k < pixel_bytes; ++k) {
                auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(xwd[at + k]));
                v |= byte_order == 0 ? byte << (8 * k) : byte << (8 * (pixel_bytes - 1 - k));
            }
            std::size_t out = (static_cast<std::size_t>(y) * width + x) * 3;
            for (int c = 0; c < 3; ++c) {
                s.rgb[out + static_cast<std::size_t>(c)] =
                    static_cast<char>((v & masks[c]) >> shift_of(masks[c]));
            }
        }
    }
    return s;
}

}  // namespace test_support
