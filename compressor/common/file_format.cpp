#include "compressor/common/file_format.h"

#include <algorithm>
#include <cerrno>

#include "compressor/common/block_io.h"

namespace compressor {

void encode_header(std::uint32_t raw_length, const CodeTable& codes, const CodeLengths& lengths,
                   std::uint8_t (&header)[HEADER_SIZE]) {
    for (int k = 0; k < 4; ++k) {
        header[k] = static_cast<std::uint8_t>((raw_length >> (8 * k)) & 0xFF);
    }
    for (std::size_t i = 0; i < 256; ++i) {
        header[4 + 2 * i] = static_cast<std::uint8_t>(codes[i] & 0xFF);
        header[5 + 2 * i] = static_cast<std::uint8_t>(codes[i] >> 8);
        // The lengths start at 516, behind 4 length bytes and 512 code bytes, and end at 771.
        header[516 + i] = lengths[i];
    }
}

CompressorFailure write_header(int fd, const std::uint8_t (&header)[HEADER_SIZE]) {
    return write_all(fd, header, HEADER_SIZE);
}

void parse_header(const std::uint8_t (&bytes)[HEADER_SIZE], StreamHeader& header) {
    header.raw_length =
        static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
        static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    for (std::size_t i = 0; i < 256; ++i) {
        header.codes[i] = static_cast<std::uint16_t>(bytes[4 + 2 * i] | bytes[5 + 2 * i] << 8);
        header.lengths[i] = bytes[516 + i];
    }
}

CompressorFailure check_codes(const StreamHeader& header) {
    // All lengths are checked first, since the shifts by length and 16 - length below rely on
    // values up to 16.
    for (std::size_t i = 0; i < 256; ++i) {
        if (header.lengths[i] > MAX_CODE_LENGTH) {
            return {What::length_out_of_range, 0};
        }
    }
    // Each code covers an interval of the 16-bit sequences that begin with it. A prefix code
    // has disjoint intervals; a complete one covers all 65536.
    struct Interval {
        std::uint32_t start;
        std::uint32_t end;
    };
    Interval intervals[256];
    std::size_t count = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        const unsigned length = header.lengths[i];
        const std::uint32_t code = header.codes[i];
        // With length 0 nothing is shifted out, so any nonzero code for an absent value is refused
        // here too.
        if ((code >> length) != 0) {
            return {What::code_out_of_range, 0};
        }
        if (length != 0) {
            // Code 10 of length 2 starts at 2 << 14 = 32768 and ends before 49152; a 16-bit code
            // covers a single value.
            const std::uint32_t start = code << (16 - length);
            intervals[count++] = {start, start + (1u << (16 - length))};
        }
    }
    if (count == 0) {
        return SUCCEEDED;
    }
    std::sort(intervals, intervals + count,
              [](const Interval& a, const Interval& b) { return a.start < b.start; });
    std::uint32_t covered = 0;
    for (std::size_t k = 0; k < count; ++k) {
        // After sorting, comparing neighbours is enough: while no overlap has been found, the
        // previous end is the furthest so far. Two equal codes share a start and fail here.
        if (k > 0 && intervals[k].start < intervals[k - 1].end) {
            return {What::not_prefix_code, 0};
        }
        covered += intervals[k].end - intervals[k].start;
    }
    // A single code of length 1 covers only 32768, so it is incomplete; this is what demands at
    // least two codes.
    return covered == (1u << 16) ? SUCCEEDED : CompressorFailure{What::incomplete_code, 0};
}

CompressorFailure check_stream_size(const StreamHeader& header, std::uint64_t stream_bytes) {
    unsigned shortest = 0;
    unsigned longest = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        const unsigned length = header.lengths[i];
        if (length != 0) {
            // Zero marks that no length has been seen yet, as present codes have at least one bit.
            shortest = shortest == 0 ? length : std::min(shortest, length);
            longest = std::max(longest, length);
        }
    }
    // The product is taken in 64 bits because 32 could overflow. For 10 bytes with lengths 2 to 5,
    // the limits are 20 / 8 + 1 = 3 and 50 / 8 + 1 = 7. Without codes both limits are 1, so the
    // stream must be exactly one byte.
    const std::uint64_t least = header.raw_length * std::uint64_t{shortest} / 8 + 1;
    const std::uint64_t most = header.raw_length * std::uint64_t{longest} / 8 + 1;
    if (stream_bytes < least) {
        return {What::stream_short, 0};
    }
    if (stream_bytes > most) {
        return {What::stream_too_long, 0};
    }
    return SUCCEEDED;
}

}  // namespace compressor
