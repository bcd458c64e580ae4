// The tables of the static Huffman code over the 256 byte values, as the code construction fills
// them and the file header carries them.
#pragma once

#include <array>
#include <cstdint>

namespace compressor {

inline constexpr int MAX_CODE_LENGTH = 16;

// Counts by node number: leaves 0..255, internal nodes 256..510, entry 511 unused. Counts are
// 64-bit so that no sum can overflow; for inputs below 2 GiB they equal the 32-bit counts.
using FrequencyTable = std::array<std::int64_t, 512>;
// 1-based min-heap of node numbers (low 16 bits; the high half stays 0); slot 0 is unused.
using NodeHeap = std::array<std::uint32_t, 257>;
// Parent of each node: 0 none, +p parent p over branch bit 0, -p parent p over branch bit 1.
using ParentLinks = std::array<std::int16_t, 512>;
// Code of each byte value, root branch in bit L-1, leaf branch in bit 0.
using CodeTable = std::array<std::uint16_t, 256>;
// Code length of each byte value, 0 to MAX_CODE_LENGTH; 0 for absent values.
using CodeLengths = std::array<std::uint8_t, 256>;

}  // namespace compressor
