// The emulated VGA adapter of the PC the image programs were written for: the BIOS video mode
// set, the palette registers with the pixel mask, and the mode 13h frame memory. The state is
// plain memory that always exists; whatever presenter is running shows it.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr int FRAME_WIDTH = 320;
inline constexpr int FRAME_HEIGHT = 200;
inline constexpr int FRAME_SIZE = FRAME_WIDTH * FRAME_HEIGHT;  // 64,000 bytes at A000h:0000h

inline constexpr std::uint8_t MODE_TEXT = 0x03;      // 80 x 25 colour text
inline constexpr std::uint8_t MODE_GRAPHICS = 0x13;  // 320 x 200, 256 colours

inline constexpr std::uint16_t PORT_PIXEL_MASK = 0x3C6;
inline constexpr std::uint16_t PORT_PALETTE_WRITE_INDEX = 0x3C8;
inline constexpr std::uint16_t PORT_PALETTE_DATA = 0x3C9;

struct VgaState {
    std::uint8_t mode = MODE_TEXT;
    std::uint8_t frame[FRAME_SIZE] = {};  // one palette index per pixel, row r at r * 320
    std::uint8_t dac[256][3] = {};        // red, green, blue, 6 bits each (0-63)
    std::uint8_t pixel_mask = 0xFF;       // ANDed with each index before the lookup
    std::uint8_t write_index = 0;         // entry the next data writes fill
    std::uint8_t write_component = 0;     // 0 red, 1 green, 2 blue
    std::uint32_t palette_version = 0;    // bumped on every DAC or mask change
};

// The one adapter of this process.
VgaState& vga();

// The standard default palette that mode 13h loads (6-bit values).
const std::uint8_t (&default_mode13_palette())[256][3];

// INT 10h, AH = 00h. Mode 13h clears the frame memory, loads the default palette and sets the
// pixel mask to FFh; mode 03h returns to text. The running presenter follows the switch.
void set_video_mode(std::uint8_t mode);

// OUT to one of the three palette ports; other ports are ignored.
void port_write(std::uint16_t port, std::uint8_t value);

// Segment A000h: FRAME_SIZE bytes that read back exactly what was written.
std::uint8_t* frame_memory();

// Tells the presenter that frame rows [first_row, first_row + row_count) were written. The
// presenter redraws them and paces the program so that a person can watch; with no presenter
// this returns at once.
void frame_rows_written(int first_row, int row_count);

}  // namespace platform
