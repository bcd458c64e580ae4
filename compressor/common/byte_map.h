// Replacing every byte of a block through a table of 256 bytes: the whole coding when every
// code is 8 bits long, both ways.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compressor/common/cpu_features.h"

namespace compressor {

// out[i] = table[in[i]] for i < size; `out` may be `in`.
using ByteMapKernel = void (*)(const std::uint8_t (&table)[256], const std::uint8_t* in,
                               std::uint8_t* out, std::size_t size);

// The fastest form that `features` allow.
ByteMapKernel choose_byte_map(const CpuFeatures& features);

}  // namespace compressor
