// The pyramid encoder's transform: image rows in groups of four become a second-level average
// row, a second-level difference row and two first-level difference rows, in four bands.
#pragma once

#include <cstdint>
#include <cstdio>

#include "image_support/converter_driver.h"

namespace pyramid_encoder {

inline constexpr std::uint8_t PYRAMID_TYPE_OFFSET = 128;

struct PairCode {
    std::uint8_t average;
    std::uint8_t difference;
};

// The pair rule: upper x over lower y.
PairCode encode_pair(std::uint8_t upper, std::uint8_t lower);

// Called by run_converter with the image open for reading and the output open for writing.
image_support::ImageProblem pyramid_transform(std::FILE* input, std::FILE* output);

}  // namespace pyramid_encoder
