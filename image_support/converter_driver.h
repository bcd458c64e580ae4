// The main routine shared by the two encoders: arguments, files, the graphics period, the key
// wait and the closing message. Each encoder supplies its transform.
//
// Failures in the image programs: a refusal that prints its message and stops goes through
// fatal() (tga_header.h), an exception that unwinds to run_image_program, so that files and the
// terminal are restored by their owners; a refusal the run goes on from (no header, a type not
// taken, rows cut short) is the ImageProblem a transform returns to its driver. The drivers turn
// either into the reason on standard error and status 1.
#pragma once

#include <cstdint>
#include <cstdio>

#include "image_support/tga_header.h"

#include "platform/os/program_help.h"

namespace image_support {

// What a transform tells its driver once it has returned. Anything but `none` is a failure even
// though the run went through: the driver still finishes normally ("Done.", after the key wait
// unless the image was refused) but leaves the output path as it was, then gives the reason on
// standard error (image_hints.h) and ends with status 1.
enum class ImageProblem {
    none,
    short_header,       // fewer than 18 header bytes
    type_not_accepted,  // image type not 1, 2, 3, 9, 10 or 11
    pixels_short,       // the pixel data ended before the image did
};

// The start of both encoders' transforms, in this order: the header read, marked, written and
// checked, the encoders' own checks, the colour map copied to the output and loaded into the
// palette. Returns `none` when the pixel rows come next; `reader` then reads them as the input's
// own image type says (not the marked one).
ImageProblem begin_encoding(std::FILE* input, std::FILE* output, std::uint8_t type_offset,
                            TgaHeader& header, PixelReader& reader);

// The end of both: the screen holds the only copy of the result, so rows 0 .. height - 1 are
// read back through `buffer` and written to the output, `width` bytes each.
void write_screen_rows(std::FILE* output, std::uint8_t* buffer, int width, int height);

using Transform = ImageProblem (*)(std::FILE* input, std::FILE* output);

// The whole run of an encoder; returns the exit status.
int run_converter(int argc, char** argv, Transform transform);

// The main of an image program: reopens closed standard descriptors, answers --help and
// --version (when `help` is given), then runs body and turns a FatalError into its message on
// standard output and status 1; any other failure into text mode, a message on standard error and
// status 1.
int run_image_program(int (*body)(int, char**), int argc, char** argv,
                      const platform::ProgramHelp* help = nullptr);

}  // namespace image_support
