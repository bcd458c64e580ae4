// The main routine shared by the two decoders, pyrdec and ilvdec: they turn a file that an
// encoder wrote back into the TGA image it came from. The header goes out as the encoder found
// it, less its type mark (a run-length type becomes its raw type, since the rows are written
// raw) and with no image ID; the colour map goes out as the file stores it; each decoder supplies
// the step that rebuilds the rows. No display is opened: the rows are rebuilt on the emulated
// screen with no presenter.
#pragma once

#include <cstdint>
#include <cstdio>

#include "image_support/tga_header.h"

namespace image_support {

// Reads the pixel rows that follow the colour map in `input` and writes the image's `height`
// rows of `width` bytes to `output`, top row first. Returns how many pixel bytes it could read
// (fewer than width x height when the file ends early).
using RowRebuild = std::uint32_t (*)(std::FILE* input, const TgaHeader& header, std::FILE* output);

struct Decoder {
    const char* program;       // the program's name, at the start of its reasons
    const char* arguments;     // what the usage hint asks for
    std::uint8_t type_offset;  // what its encoder added to the image type
    const char* file_kind;     // "a pyramid file", "an interlaced file"
    const char* encoder;       // the program that writes such files
    RowRebuild rebuild;
    // The other kind of file, whose marks overlap these (130, 131, 138 and 139 are both): a file
    // whose mark reads as a colour-mapped image there but not here gets a warning.
    std::uint8_t other_offset;
    const char* other_kind;
    const char* other_decoder;
};

enum class DecodeProblem {
    none,
    short_header,   // fewer than 18 bytes
    not_this_kind,  // the type byte is none of the decoder's marks
    too_large,      // wider than 320 or taller than 200
    height,         // a height that is not a multiple of 4 cannot come from the encoders
    rows_missing,   // the file ends before the colour map or the rows it announces
    read_failed,    // the input could not be read
};

// The image type a marked type stands for, written raw: `type_offset` + 1, 2, 3, 9, 10 or 11
// (modulo 256) gives 1, 2, 3, 1, 2 or 3. False for any other type byte.
bool unmarked_type(std::uint8_t marked, std::uint8_t type_offset, std::uint8_t& raw_type);

// The whole decoding of one file: the header read and checked, the restored header and the
// colour map written, the rows rebuilt. `header` is the header as read (once 18 bytes could be
// read); `pixels_read` the pixel bytes found. What was written is to be kept only when the result
// is `none`.
DecodeProblem decode_image(const Decoder& decoder, std::FILE* input, std::FILE* output,
                           TgaHeader& header, std::uint32_t& pixels_read);

// The whole run of a decoder; returns the exit status.
int run_decoder(int argc, char** argv, const Decoder& decoder);

}  // namespace image_support
