// The compressed file: a 772-byte header (input length, the 256 codes, the 256 code lengths),
// then the codes of the input bytes packed most significant bit first; the checks a reader makes
// of it, and the messages for what they find.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "compressor/common/tables.h"

namespace compressor {

// Bytes in front of the bit stream: 4 + 512 + 256.
inline constexpr std::uint32_t HEADER_SIZE = 772;

// Lays the header down: raw_length (4 bytes little-endian), the codes (256 x 2 bytes
// little-endian), the code lengths (256 x 1 byte).
void encode_header(std::uint32_t raw_length, const CodeTable& codes, const CodeLengths& lengths,
                   std::uint8_t (&header)[HEADER_SIZE]);

// Writes the header to `output` as its three fields. False when a write failed.
bool write_header(std::FILE* output, const std::uint8_t (&header)[HEADER_SIZE]);

// The header as a reader takes it apart.
struct StreamHeader {
    std::uint32_t raw_length = 0;
    CodeTable codes{};
    CodeLengths lengths{};
};

void parse_header(const std::uint8_t (&bytes)[HEADER_SIZE], StreamHeader& header);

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
    output_refused,       // the output could not be opened (its message is printed already)
};

// The message untavik prints for a problem with the file's contents (not for read_failed,
// write_failed or output_refused, which name a file). Ends with a line break.
const char* describe(DecodeStatus status);

// Lengths at most 16, no bits beyond a code's length, and, when any code is present, a
// complete prefix code of at least two codes. A header without codes is valid: it stands for
// an empty input or for one byte value repeated.
DecodeStatus check_codes(const StreamHeader& header);

// Whether `stream_bytes` of stream can hold raw_length codes and nothing more: each code has
// between the shortest and the longest length, and the final byte always follows.
DecodeStatus check_stream_size(const StreamHeader& header, std::uint64_t stream_bytes);

}  // namespace compressor
