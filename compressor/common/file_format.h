// The compressed file: a 772-byte header (input length, the 256 codes, the 256 code lengths),
// then the codes of the input bytes packed most significant bit first, and the checks a reader
// makes of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compressor/common/failure.h"
#include "compressor/common/tables.h"

namespace compressor {

// Bytes in front of the bit stream: 4 + 512 + 256.
inline constexpr std::uint32_t HEADER_SIZE = 772;

// Lays the header down: raw_length (4 bytes little-endian), the codes (256 x 2 bytes
// little-endian), the code lengths (256 x 1 byte).
void encode_header(std::uint32_t raw_length, const CodeTable& codes, const CodeLengths& lengths,
                   std::uint8_t (&header)[HEADER_SIZE]);

// Writes the header to the output open on `fd`, where it stands; a write failure when the write
// failed.
CompressorFailure write_header(int fd, const std::uint8_t (&header)[HEADER_SIZE]);

// The header as a reader takes it apart.
struct StreamHeader {
    std::uint32_t raw_length = 0;
    CodeTable codes{};
    CodeLengths lengths{};
};

void parse_header(const std::uint8_t (&bytes)[HEADER_SIZE], StreamHeader& header);

// Lengths at most 16, no bits beyond a code's length, and, when any code is present, a
// complete prefix code of at least two codes. A header without codes is valid: it stands for
// an empty input or for one byte value repeated.
CompressorFailure check_codes(const StreamHeader& header);

// Whether `stream_bytes` of stream can hold raw_length codes and nothing more: each code has
// between the shortest and the longest length, and the final byte always follows.
CompressorFailure check_stream_size(const StreamHeader& header, std::uint64_t stream_bytes);

}  // namespace compressor
