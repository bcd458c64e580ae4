// Packing the codes of input bytes into the bit stream: the tables the kernels look codes up in,
// made once from the code, and the kernel for that code and this processor, chosen at the same
// time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compressor/common/byte_map.h"
#include "compressor/common/cpu_features.h"
#include "compressor/common/tables.h"
#include "compressor/encode/bit_writer.h"

namespace compressor {

struct PairTable;

// Packs the codes of `size` input bytes behind what `writer` holds. `writer.next` must have room
// for 2 * size + 8 bytes.
using EncodeKernel = void (*)(const PairTable& pairs, const std::uint8_t* data, std::size_t size,
                              BitWriter& writer);

// Codes of two input bytes at once, indexed by the first byte plus 256 times the second: both
// codes one behind the other, left-aligned in the upper 32 bits, their total length (0..32) in
// bits 0-5, and PAIR_LONG set when that length is above (63 - 7) / group, more than a group of
// `group` pairs per flush can hold. Entries with an absent value carry only the other value's
// code, as the single table would give.
inline constexpr std::uint64_t PAIR_LONG = 64;
// With codes of at most NARROW_LONGEST bits, `narrow` is filled instead, half the size: the
// upper 32 bits of each entry with its low 7 bits (length and PAIR_LONG) below the code.
inline constexpr unsigned NARROW_LONGEST = 12;

struct PairTable {
    // One code per entry, by byte value: the code left-aligned in the upper bits, the length in
    // the low byte; 0 for absent values.
    std::uint64_t singles[256];
    std::uint64_t entries[1u << 16];
    std::uint32_t narrow[1u << 16];
    // The same pairs for text-like codes (`split` pairs per flush, 0 when unused): both codes
    // left-aligned in the 32 bits of `codes`, their total length in `lengths`.
    std::uint32_t codes[1u << 16];
    std::uint8_t lengths[1u << 16];
    unsigned split;
    unsigned longest;  // the longest single code
    // Pairs per flush of the writer, 2 or 3: 3 when no pair or only rare ones (by the code
    // lengths, fewer than 1 in 100) are longer than 18 bits.
    unsigned group;
    // Every byte value has a code of exactly 8 bits (typical of data that does not compress):
    // then each input byte becomes one output byte, byte_codes[value].
    bool all_bytes;
    std::uint8_t byte_codes[256];
    // The kernel for these codes, and the byte map for `all_bytes`.
    EncodeKernel kernel;
    ByteMapKernel map_bytes;
};

// Fills `pairs` from the code and chooses the kernels that `features` allow.
void make_pair_table(const CodeTable& codes, const CodeLengths& lengths, PairTable& pairs,
                     const CpuFeatures& features);

// Packs the codes of `size` bytes with the chosen kernel: byte for byte when every code is 8
// bits and the writer stands at a byte boundary.
inline void encode(const PairTable& pairs, const std::uint8_t* data, std::size_t size,
                   BitWriter& writer) {
    if (pairs.all_bytes && writer.pending == 0) {
        pairs.map_bytes(pairs.byte_codes, data, writer.next, size);
        writer.next += size;
        return;
    }
    pairs.kernel(pairs, data, size, writer);
}

}  // namespace compressor
