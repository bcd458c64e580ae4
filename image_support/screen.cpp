/*
 * Reaches the display through the platform's ports and its linear frame memory. Both row copies
 * take their byte count from bytes_inside, so they clip alike.
 */
#include "image_support/screen.h"

#include <algorithm>
#include <cstring>

#include "image_support/tga_header.h"

namespace image_support {

namespace {

// How many bytes of a row copy land inside the frame (0 when none do).
int bytes_inside(std::int16_t row, std::int16_t length) {
    if (row < 0 || row >= FRAME_HEIGHT || length <= 0) {
        return 0;
    }
    // A length of 400 is cut to 320, since further bytes would land in the next row.
    return std::min<int>(length, FRAME_WIDTH);
}

}  // namespace

void set_graphics_mode() {
    platform::set_video_mode(platform::MODE_GRAPHICS);
}

void set_text_mode() {
    platform::set_video_mode(platform::MODE_TEXT);
}

void load_palette(const PaletteTable& table) {
    platform::port_write(platform::PORT_PIXEL_MASK, 0xFF);
    for (int i = 0; i < PALETTE_LOAD_COUNT; ++i) {
        // After the index, the data port takes three writes, one per component, so the inner loop
        // must finish each entry. The shift fits 8-bit values to the 6-bit palette: 255 becomes
        // 63.
        platform::port_write(platform::PORT_PALETTE_WRITE_INDEX, static_cast<std::uint8_t>(i));
        for (int c = 0; c < 3; ++c) {
            platform::port_write(platform::PORT_PALETTE_DATA,
                                 static_cast<std::uint8_t>(table.rgb[i][c] >> 2));
        }
    }
}

void put_row(const std::uint8_t* buffer, std::int16_t row, std::int16_t length) {
    int n = bytes_inside(row, length);
    if (n == 0) {
        return;
    }
    // Row 2 starts at byte 640. The platform is told of the change only after the bytes are in
    // place.
    std::memcpy(platform::frame_memory() + row * FRAME_WIDTH, buffer, static_cast<std::size_t>(n));
    platform::frame_rows_written(row, 1);
}

void get_row(std::uint8_t* buffer, std::int16_t row, std::int16_t length) {
    int n = bytes_inside(row, length);
    if (n > 0) {
        std::memcpy(buffer, platform::frame_memory() + row * FRAME_WIDTH,
                    static_cast<std::size_t>(n));
    }
}

}  // namespace image_support
