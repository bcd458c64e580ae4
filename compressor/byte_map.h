// Replacing every byte of a block through a table of 256 bytes: the whole coding when every
// code is 8 bits long.
#pragma once

#include <cstddef>
#include <cstdint>

namespace compressor {

// out[i] = table[in[i]] for i < size; `out` may be `in`.
void map_bytes(const std::uint8_t (&table)[256], const std::uint8_t* in, std::uint8_t* out,
               std::size_t size);

}  // namespace compressor
