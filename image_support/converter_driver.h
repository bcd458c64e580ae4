// The main routine shared by the two encoders: arguments, files, the graphics period, the key
// wait and the closing message. Each encoder supplies its transform.
#pragma once

#include <cstdio>

namespace image_support {

// What a transform tells its driver once it has returned. Anything but `none` is a failure even
// though the run went through: the driver still finishes normally (key wait, "Done.") and keeps
// the output as written, then gives the reason on standard error and ends with status 1.
enum class ImageProblem {
    none,
    short_header,       // fewer than 18 header bytes
    type_not_accepted,  // image type not 1, 2, 3, 9, 10 or 11
    pixels_short,       // the pixel data ended before the image did
};

// A one-line description of a problem, for standard error.
const char* describe(ImageProblem problem);

using Transform = ImageProblem (*)(std::FILE* input, std::FILE* output);

// The whole run of an encoder; returns the exit status.
int run_converter(int argc, char** argv, Transform transform);

}  // namespace image_support
