// The main routine shared by the two decoders, pyrdec and ilvdec: they turn a file that an
// encoder wrote back into the TGA image it came from. The header goes out as the encoder found
// it, less its type mark (a run-length type becomes its raw type, since the rows are written
// raw) and with no image ID; the colour map goes out as the file stores it; each decoder supplies
// the step that rebuilds the rows. No display is opened: the rows are rebuilt on the emulated
// screen with no presenter.
#pragma once

#include <cstdint>
#include <cstdio>

#include "image_support/image_failure.h"
#include "image_support/image_format.h"
#include "image_support/image_hints.h"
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

// The whole decoding of one file: the header read and checked, the restored header and the
// colour map written, the rows rebuilt. `header` is the header as read (once 18 bytes could be
// read). What was written is to be kept only when no failure is returned; a file that ends early
// gives pixels_short with the pixel bytes it held, a read that fails read_failed with its reason.
ImageFailure decode_image(const Decoder& decoder, std::FILE* input, std::FILE* output,
                          TgaHeader& header);

// The whole run of a decoder; returns the exit status.
int run_decoder(int argc, char** argv, const Decoder& decoder, ImageRun& run);

}  // namespace image_support
