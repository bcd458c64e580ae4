// What the packing kernels must give, written the plain way: one code at a time. The kernels'
// tests compare them with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compressor/common/tables.h"
#include "compressor/encode/bit_writer.h"

namespace compressor_test {

// Packs the codes of `size` bytes behind what `writer` holds, with a flush after every code;
// `writer.next` must have room for 2 * size + 8 bytes.
inline void encode_block(const compressor::CodeTable& codes, const compressor::CodeLengths& lengths,
                         const std::uint8_t* data, std::size_t size,
                         compressor::BitWriter& writer) {
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned length = lengths[data[i]];
        if (length != 0) {
            writer.put(std::uint64_t{codes[data[i]]} << (64 - length), length);
            writer.flush();
        }
    }
}

// The bit stream as written down: one bit at a time, root branch first, then the final byte.
inline std::vector<std::uint8_t> reference_stream(const compressor::CodeTable& codes,
                                                  const compressor::CodeLengths& lengths,
                                                  const std::string& input) {
    std::vector<std::uint8_t> out;
    int bit_position = 7;
    std::uint8_t pending = 0;
    for (const char ch : input) {
        const auto c = static_cast<unsigned char>(ch);
        const unsigned length = lengths[c];
        for (int k = static_cast<int>(length) - 1; k >= 0; --k) {
            if ((codes[c] >> k & 1u) != 0) {
                pending = static_cast<std::uint8_t>(pending | 1u << bit_position);
            }
            if (--bit_position < 0) {
                out.push_back(pending);
                pending = 0;
                bit_position = 7;
            }
        }
    }
    out.push_back(pending);
    return out;
}

}  // namespace compressor_test
