/*
 * Turns the 18 header bytes, the colour map and the pixel rows of a TGA stream into fields, a
 * palette and plain rows, and writes the marked header back out. The input is only ever moved
 * forwards, so calls follow the file's order: read_image_header, then check_and_mark_header or
 * skip_image_id to pass the ID field, then read_colour_map, then PixelReader::read_row for each
 * row. Only PixelReader carries anything from call to call: the packet it is in the middle of.
 */
#include "image_support/tga_header.h"

#include <cstring>

#include "image_support/screen.h"

namespace image_support {

namespace {

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void put_le16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// One colour-map byte: 255 when the input has no more (`complete` then turns false), copied to
// the output when there is one.
std::uint8_t map_byte(std::FILE* input, std::FILE* output, bool& complete) {
    // Kept as int so that a real FFh byte stays distinct from EOF: both return 255, but only EOF
    // clears `complete`, which then stays false for the rest of the map.
    int c = std::fgetc(input);
    complete = complete && c != EOF;
    std::uint8_t b = c == EOF ? std::uint8_t{0xFF} : static_cast<std::uint8_t>(c);
    if (output != nullptr) {
        std::fputc(b, output);
    }
    return b;
}

}  // namespace

// Each field is taken from its fixed offset, so neither padding in TgaHeader nor the machine's
// byte order matters. encode_header must use the same offsets.
void decode_header(const std::uint8_t b[TGA_HEADER_SIZE], TgaHeader& h) {
    h.id_length = b[0];
    h.colour_map_type = b[1];
    h.image_type = b[2];
    h.colour_map_first = le16(b + 3);
    h.colour_map_length = le16(b + 5);
    h.colour_map_entry_size = b[7];
    h.x_origin = le16(b + 8);
    h.y_origin = le16(b + 10);
    h.width = le16(b + 12);
    h.height = le16(b + 14);
    h.pixel_depth = b[16];
    h.image_descriptor = b[17];
}

void encode_header(const TgaHeader& h, std::uint8_t b[TGA_HEADER_SIZE]) {
    b[0] = h.id_length;
    b[1] = h.colour_map_type;
    b[2] = h.image_type;
    put_le16(b + 3, h.colour_map_first);
    put_le16(b + 5, h.colour_map_length);
    b[7] = h.colour_map_entry_size;
    put_le16(b + 8, h.x_origin);
    put_le16(b + 10, h.y_origin);
    put_le16(b + 12, h.width);
    put_le16(b + 14, h.height);
    b[16] = h.pixel_depth;
    b[17] = h.image_descriptor;
}

bool read_image_header(std::FILE* input, TgaHeader& header) {
    std::uint8_t bytes[TGA_HEADER_SIZE];
    if (std::fread(bytes, 1, TGA_HEADER_SIZE, input) != TGA_HEADER_SIZE) {
        return false;
    }
    decode_header(bytes, header);
    return true;
}

bool check_and_mark_header(TgaHeader& header, std::uint8_t type_offset, std::FILE* input,
                           std::FILE* output) {
    if (!accepted_type(header.image_type)) {
        return false;
    }
    // Saved before the field is cleared below: the output carries no ID field, but the input still
    // has these bytes to skip.
    const std::uint8_t id_length = header.id_length;
    header.image_type = marked_type(header.image_type, type_offset);
    header.id_length = 0;
    std::uint8_t bytes[TGA_HEADER_SIZE];
    encode_header(header, bytes);
    // Written ahead of the size and colour-map checks, so an image they refuse has already put its
    // 18 bytes into the output stream.
    std::fwrite(bytes, 1, TGA_HEADER_SIZE, output);
    if (header.width > FRAME_WIDTH) {
        fatal(ImageFault::too_large);
    }
    if (header.height > FRAME_HEIGHT) {
        fatal(ImageFault::too_large);
    }
    skip_image_id(input, id_length);
    if (header.colour_map_type == 0) {
        fatal(ImageFault::no_palette);
    }
    return true;
}

void check_encoder_image(const TgaHeader& header) {
    if (header.pixel_depth != 8) {
        fatal(ImageFault::pixel_depth);
    }
    if (header.height % 4 != 0) {
        fatal(ImageFault::height);
    }
}

bool skip_image_id(std::FILE* input, std::uint8_t count) {
    if (count == 0 || std::fseek(input, count, SEEK_CUR) == 0) {
        return true;
    }
    // A stream that cannot seek (a pipe) is skipped by reading.
    for (int i = 0; i < count; ++i) {
        if (std::fgetc(input) == EOF) {
            return false;
        }
    }
    return true;
}

bool read_colour_map(std::FILE* input, const TgaHeader& header, PaletteTable& table,
                     std::FILE* output) {
    const unsigned size = header.colour_map_entry_size;
    bool complete = true;
    if (size != 24 && size != 16) {
        return complete;
    }
    for (unsigned i = header.colour_map_first; i < header.colour_map_length && i < 256; ++i) {
        if (size == 24) {
            // Entries are stored blue, green, red, while the table wants red first. The output
            // receives the bytes in file order, unconverted.
            const std::uint8_t b0 = map_byte(input, output, complete);
            const std::uint8_t b1 = map_byte(input, output, complete);
            const std::uint8_t b2 = map_byte(input, output, complete);
            table.rgb[i][0] = b2;
            table.rgb[i][1] = b1;
            table.rgb[i][2] = b0;
        } else {
            const std::uint8_t lo = map_byte(input, output, complete);
            const std::uint8_t hi = map_byte(input, output, complete);
            // Five bits per colour, scaled by 8, with the top bit ignored: bytes 1Fh 7Ch make w =
            // 7C1Fh, which gives red 31 * 8 = 248, green 0, blue 248. The brightest value is
            // therefore 248, not 255.
            const unsigned w = lo + 256u * hi;
            table.rgb[i][0] = static_cast<std::uint8_t>(((w >> 10) & 31) * 8);
            table.rgb[i][1] = static_cast<std::uint8_t>(((w >> 5) & 31) * 8);
            table.rgb[i][2] = static_cast<std::uint8_t>((w & 31) * 8);
        }
    }
    return complete;
}

bool read_colour_map(std::FILE* input, const TgaHeader& header, PaletteTable& table) {
    return read_colour_map(input, header, table, nullptr);
}

PixelReader::PixelReader(std::FILE* input, const TgaHeader& header)
    : input_(input), run_length_(run_length_type(header.image_type)) {}

// A packet may outlast the call. With count 3, the packet 84h 07h stands for 5 pixels of value 7:
// the first call delivers 3 and leaves packet_left_ at 2, and the next call starts with those 2
// before it reads another packet byte.
std::size_t PixelReader::read_row(std::uint8_t* buffer, std::size_t count) {
    std::size_t done = 0;
    if (!run_length_) {
        done = std::fread(buffer, 1, count, input_);
    } else {
        while (done < count) {
            if (packet_left_ == 0) {
                const int h = std::fgetc(input_);
                if (h == EOF) {
                    break;
                }
                packet_left_ = static_cast<std::size_t>(h & 0x7F) + 1;
                packet_is_run_ = (h & 0x80) != 0;
                if (packet_is_run_) {
                    const int v = std::fgetc(input_);
                    if (v == EOF) {
                        // Without its value the run cannot be delivered; clearing the count keeps
                        // a later call from filling pixels with the previous run's value.
                        packet_left_ = 0;
                        break;
                    }
                    run_value_ = static_cast<std::uint8_t>(v);
                }
            }
            std::size_t n = packet_left_ < count - done ? packet_left_ : count - done;
            if (packet_is_run_) {
                std::memset(buffer + done, run_value_, n);
            } else {
                // fread may deliver less than asked; n becomes the true count, so `done` and
                // packet_left_ move on by real pixels only.
                n = std::fread(buffer + done, 1, n, input_);
                if (n == 0) {
                    packet_left_ = 0;
                    break;
                }
            }
            done += n;
            packet_left_ -= n;
        }
    }
    return done;
}

}  // namespace image_support
