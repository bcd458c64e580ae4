// The compressed file: a 772-byte header (input length, the 256 codes, the 256 code lengths),
// then the codes of the input bytes packed most significant bit first. And the bit writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "compressor/code_tree.h"

namespace compressor {

// Bytes in front of the bit stream: 4 + 512 + 256.
inline constexpr std::uint32_t HEADER_SIZE = 772;

// Size of the input in bytes, measured by the driver.
extern std::uint32_t raw_length;
// Bytes of bit stream written by compress_file; 0 until it has run.
extern std::uint32_t compressed_length;

// The block in which both passes read the input.
inline constexpr std::size_t INPUT_BLOCK_SIZE = 256 * 1024;
extern std::uint8_t input_block[INPUT_BLOCK_SIZE];

// Lays the header down: raw_length (4 bytes little-endian), code_table (256 x 2 bytes
// little-endian), code_lengths (256 x 1 byte).
void encode_header(std::uint8_t (&header)[HEADER_SIZE]);

// Writes the header to `output` as its three fields. False when a write failed.
bool write_header(std::FILE* output);

// One code as the bit writer uses it: the code left-aligned in the upper bits, the length in
// the low byte. Entries of absent values are 0.
using EncoderTable = std::uint64_t[256];
void make_encoder_table(EncoderTable& table);

// Bits not yet written as whole bytes: the `pending` most significant bits of `bits`.
struct BitWriter {
    std::uint64_t bits = 0;
    unsigned pending = 0;  // 0..7 between calls
};

// Packs the codes of `size` input bytes behind what `writer` holds. Whole bytes go to `out`,
// which must have room for 2 * size + 8 bytes; returns how many were completed there.
std::size_t encode_block(const EncoderTable& table, const std::uint8_t* data, std::size_t size,
                         BitWriter& writer, std::uint8_t* out);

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
    std::uint64_t entries[1u << 16];
    std::uint32_t narrow[1u << 16];
    // The same pairs for text-like codes (`split` pairs per flush, 0 when unused): both codes
    // left-aligned in `codes`, their total length in `lengths`.
    std::uint64_t codes[1u << 16];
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
};
void make_pair_table(const EncoderTable& table, PairTable& pairs);

// As encode_block, two bytes per lookup in `pairs` (made from `table`, which codes an odd last
// byte). The output is identical to encode_block's.
std::size_t encode_block_pairs(const PairTable& pairs, const EncoderTable& table,
                               const std::uint8_t* data, std::size_t size, BitWriter& writer,
                               std::uint8_t* out);

// Outcome of the second pass.
enum class CompressResult { ok, input_short, write_failed };

// Reads raw_length bytes from where `input` stands, writes the bit stream to `output` (which
// stands behind the header) and sets compressed_length. The final byte always follows: the
// partly filled byte with its unfilled bits 0, or, when only one byte value occurs (no code
// bits at all), that value itself, so the file says which value it was.
CompressResult compress_file(std::FILE* input, std::FILE* output);

}  // namespace compressor
