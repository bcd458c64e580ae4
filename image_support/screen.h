// The graphics screen as the image programs see it: two mode switches, the palette load and
// copies of bytes into and out of one row of the frame memory.
#pragma once

#include <cstdint>

#include "platform/pc/vga.h"

namespace image_support {

inline constexpr int FRAME_WIDTH = platform::FRAME_WIDTH;
inline constexpr int FRAME_HEIGHT = platform::FRAME_HEIGHT;
inline constexpr int PALETTE_LOAD_COUNT = 255;  // entry 255 keeps the mode's default colour

struct PaletteTable;

void set_graphics_mode();
void set_text_mode();
// Pixel mask FFh, then entries 0-254 from the table, each component divided by 4.
void load_palette(const PaletteTable& table);
// Copy buffer bytes 0 .. length-1 to columns 0 .. length-1 of the row. Whatever falls outside
// the frame (a row outside 0-199, columns from 320 on) is dropped.
void put_row(const std::uint8_t* buffer, std::int16_t row, std::int16_t length);
// Copy columns 0 .. length-1 of the row into the buffer. Buffer bytes whose pixels lie outside
// the frame are left as they were.
void get_row(std::uint8_t* buffer, std::int16_t row, std::int16_t length);

}  // namespace image_support
