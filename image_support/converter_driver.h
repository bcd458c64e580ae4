// The main routine shared by the two encoders: arguments, files, the graphics period, the key
// wait and the closing message. Each encoder supplies its transform.
#pragma once

#include <cstdint>
#include <cstdio>

#include "image_support/image_failure.h"
#include "image_support/image_hints.h"
#include "image_support/tga_header.h"

namespace image_support {

// The start of both encoders' transforms, in this order: the header read, marked, written and
// checked, the encoders' own checks, the colour map copied to the output and loaded into the
// palette, the header noted in `run`. No failure when the pixel rows come next; `reader` then
// reads them as the input's own image type says (not the marked one). A refusal the run goes on
// from is returned (short_header, type_not_accepted); one that stops it is thrown by `fatal`.
ImageFailure begin_encoding(std::FILE* input, std::FILE* output, std::uint8_t type_offset,
                            TgaHeader& header, PixelReader& reader, ImageRun& run);

// The end of both encoders' reading: pixels_short, with the count, when fewer than width x
// height pixels were read.
ImageFailure pixels_read(std::uint32_t read, int width, int height);

// The end of both: the screen holds the only copy of the result, so rows 0 .. height - 1 are
// read back through `buffer` and written to the output, `width` bytes each.
void write_screen_rows(std::FILE* output, std::uint8_t* buffer, int width, int height);

// A transform is called with the image open for reading, the output open for writing and the
// run, and says how it went. Anything but no failure is a failure even though the run went
// through: the driver still finishes normally ("Done.", after the key wait unless the image was
// refused) but leaves the output path as it was, then gives the reason on standard error and
// ends with status 1.
using Transform = ImageFailure (*)(std::FILE* input, std::FILE* output, ImageRun& run);

// The whole run of an encoder; returns the exit status.
int run_converter(int argc, char** argv, Transform transform, ImageRun& run);

}  // namespace image_support
