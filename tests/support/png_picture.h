// A PNG file read back as 8-bit RGB, for tests that check the pictures a program writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // width * height pixels of red, green, blue, row by row
    // The three bytes of the pixel in that column (from the left) and row (from the top).
    const std::uint8_t* pixel(int column, int row) const {
        return &rgb[(static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(column)) *
                    3];
    }
};

// The PNG at path; an empty picture (0 x 0, no bytes) when it cannot be read.
Picture read_png(const std::string& path);

}  // namespace test_support
