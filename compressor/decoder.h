// Reading the compressed file: the header and its checks, the decoding tables, and the decoder
// that restores the input from the bit stream in constant memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "compressor/code_tree.h"
#include "compressor/file_format.h"

namespace compressor {

struct StreamHeader {
    std::uint32_t raw_length = 0;
    CodeTable codes{};
    CodeLengths lengths{};
};

enum class DecodeStatus {
    ok,
    header_short,         // fewer bytes than the header
    length_out_of_range,  // a code length above MAX_CODE_LENGTH
    code_out_of_range,    // code bits beyond the code's length, or a code for an absent value
    not_prefix_code,      // one code begins another, or more codes than a tree can hold
    incomplete_code,      // the codes leave bit sequences that begin with none of them
    stream_short,         // the stream ends before raw_length bytes came out
    stream_too_long,      // bytes behind the final byte of the stream
    filler_not_zero,      // the unused bits of the final byte are not 0
    read_failed,          // the input delivered fewer bytes than measured
    write_failed,         // the output could not be written
};

// The message untavik prints for a problem with the file's contents (not for read_failed or
// write_failed, which name a file). Ends with a line break.
const char* describe(DecodeStatus status);

void parse_header(const std::uint8_t (&bytes)[HEADER_SIZE], StreamHeader& header);

// Lengths at most 16, no bits beyond a code's length, and, when any code is present, a
// complete prefix code of at least two codes. A header without codes is valid: it stands for
// an empty input or for one byte value repeated.
DecodeStatus check_codes(const StreamHeader& header);

// Whether `stream_bytes` of stream can hold raw_length codes and nothing more: each code has
// between the shortest and the longest length, and the final byte always follows.
DecodeStatus check_stream_size(const StreamHeader& header, std::uint64_t stream_bytes);

// Lookup tables for a header that passed check_codes. `fast` maps the next FAST_BITS (16) bits
// to up to three whole codes, always at least one as no code is longer; `slow` maps them to
// the first code alone.
inline constexpr unsigned FAST_BITS = 16;
inline constexpr unsigned SHORT_FAST_BITS = 12;
struct DecodeTables {
    // Bits 0-5: bits consumed; bits 6-7: symbol count; bits 8-31: the symbols, first in the
    // lowest byte.
    std::uint32_t fast[1u << FAST_BITS];
    // Low byte: the symbol; high byte: the code length.
    std::uint16_t slow[1u << 16];
    // For codes mostly of a few bits (use_short): as `fast` for the next SHORT_FAST_BITS bits,
    // small enough to stay in the first-level cache; 0 where the first code is longer (then
    // `slow` gives it).
    std::uint32_t short_fast[1u << SHORT_FAST_BITS];
    bool use_short;
    bool has_codes;
    // Every byte value has an 8-bit code: each stream byte is one output byte, byte_symbols[b].
    bool all_bytes;
    std::uint8_t byte_symbols[256];
};
void build_decode_tables(const StreamHeader& header, DecodeTables& tables);

// Decodes the stream of `stream_bytes` bytes that follows the header in `input` (which stands
// at its start) and writes header.raw_length bytes to `output`. The header must have passed
// check_codes and check_stream_size.
DecodeStatus decode_stream(const StreamHeader& header, const DecodeTables& tables, std::FILE* input,
                           std::uint64_t stream_bytes, std::FILE* output);

}  // namespace compressor
