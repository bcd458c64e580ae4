// The TGA image header and colour map as the image programs read them, and the pixel rows that
// follow. The encoders' checks stop the program through `fatal` (image_failure.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "image_support/image_failure.h"
#include "image_support/image_format.h"

namespace image_support {

inline constexpr int TGA_HEADER_SIZE = 18;

// The 18-byte header, little-endian, no gaps. Kept as decoded fields; read and written as one
// block of 18 bytes.
struct TgaHeader {
    std::uint8_t id_length = 0;
    std::uint8_t colour_map_type = 0;
    std::uint8_t image_type = 0;
    std::uint16_t colour_map_first = 0;
    std::uint16_t colour_map_length = 0;
    std::uint8_t colour_map_entry_size = 0;
    std::uint16_t x_origin = 0;
    std::uint16_t y_origin = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t pixel_depth = 0;
    std::uint8_t image_descriptor = 0;
};

// 256 entries of (red, green, blue), 8 bits each: 768 bytes. The viewer reuses the same storage
// as its difference row, so it is plain bytes.
struct PaletteTable {
    std::uint8_t rgb[256][3] = {};
};
static_assert(sizeof(PaletteTable) == 768);

void decode_header(const std::uint8_t bytes[TGA_HEADER_SIZE], TgaHeader& header);
void encode_header(const TgaHeader& header, std::uint8_t bytes[TGA_HEADER_SIZE]);

// Reads 18 bytes into the header; false when fewer could be read.
bool read_image_header(std::FILE* input, TgaHeader& header);

// Encoders only. False, with nothing written, when the image type is not 1, 2, 3, 9, 10 or 11.
// Otherwise marks the header (type + offset, modulo 256; ID length 0), writes its 18 bytes,
// checks the size (width first), skips the ID field, checks that a colour map is present and
// returns true. A failed size or colour-map check ends the program through `fatal`.
bool check_and_mark_header(TgaHeader& header, std::uint8_t type_offset, std::FILE* input,
                           std::FILE* output);

// The encoders' own checks, made after check_and_mark_header succeeded and before the colour
// map is read: one byte per pixel, and a height that is a multiple of 4 (so that every row can be
// rebuilt). A failure ends the program through `fatal`.
void check_encoder_image(const TgaHeader& header);

// Moves the input forward by `count` bytes from where it stands. False when a stream that cannot
// seek (a pipe) ended before them.
bool skip_image_id(std::FILE* input, std::uint8_t count);

// Reads the colour-map entries with indices colour_map_first .. min(colour_map_length, 256) - 1
// (24- or 16-bit entries; other sizes read nothing) into the table. Given an output, each byte is
// written to it as soon as it is read. A byte missing at the end of the input counts as 255 and
// is written as FFh. False when a byte was missing.
bool read_colour_map(std::FILE* input, const TgaHeader& header, PaletteTable& table,
                     std::FILE* output);
// The viewer's variant: nothing is written.
bool read_colour_map(std::FILE* input, const TgaHeader& header, PaletteTable& table);

// Reads the pixel rows of an image: raw for types 1, 2 and 3, through TGA run-length packets for
// types 9, 10 and 11 (a packet may run on into the next row). One byte per pixel. Made from the
// header as read, before check_and_mark_header marks its type.
class PixelReader {
  public:
    PixelReader() = default;
    PixelReader(std::FILE* input, const TgaHeader& header);
    // Reads `count` pixels into buffer; returns how many were delivered (fewer once the input
    // ends). Buffer bytes past those are left as they were.
    std::size_t read_row(std::uint8_t* buffer, std::size_t count);

  private:
    std::FILE* input_ = nullptr;
    bool run_length_ = false;
    std::size_t packet_left_ = 0;  // pixels still to come from the current packet
    bool packet_is_run_ = false;
    std::uint8_t run_value_ = 0;
};

}  // namespace image_support
