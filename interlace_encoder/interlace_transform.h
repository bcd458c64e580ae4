// The interlace encoder's transform: the image's rows, unchanged, in four bands by row number
// modulo 4.
#pragma once

#include <cstdint>
#include <cstdio>

#include "image_support/converter_driver.h"

namespace interlace_encoder {

inline constexpr std::uint8_t INTERLACE_TYPE_OFFSET = 129;

// Called by run_converter with the image open for reading and the output open for writing.
image_support::ImageProblem interlace_transform(std::FILE* input, std::FILE* output);

}  // namespace interlace_encoder
