// The pictures the tests show: the project's sample picture and a plasma fractal that
// ImageMagick draws, and encoder output made with no presenter to compare against.
#pragma once

#include <string>

#include "tests/support/process.h"

namespace shown_test {

// Makes the picture `kind` ("sample" or "plasma") as a colour-mapped TGA file in `dir` and gives
// its path; empty (with a test failure) when it could not be made. "plasma" needs ImageMagick's
// convert.
std::string make_image(const test_support::TempDir& dir, const std::string& kind);

// Runs `program` (pyrenc or ilvenc) on `input` into `output` with no presenter; true when it
// ended with status 0 and "Done.\n\n".
bool encode_quietly(const std::string& program, const std::string& input,
                    const std::string& output);

}  // namespace shown_test
