#include "compressor/common/file_format.h"

#include <algorithm>

namespace compressor {

void encode_header(std::uint32_t raw_length, const CodeTable& codes, const CodeLengths& lengths,
                   std::uint8_t (&header)[HEADER_SIZE]) {
    for (int k = 0; k < 4; ++k) {
        header[k] = static_cast<std::uint8_t>((raw_length >> (8 * k)) & 0xFF);
    }
    for (std::size_t i = 0; i < 256; ++i) {
        header[4 + 2 * i] = static_cast<std::uint8_t>(codes[i] & 0xFF);
        header[5 + 2 * i] = static_cast<std::uint8_t>(codes[i] >> 8);
        header[516 + i] = lengths[i];
    }
}

bool write_header(std::FILE* output, const std::uint8_t (&header)[HEADER_SIZE]) {
    bool ok = std::fwrite(header, 1, 4, output) == 4;
    ok = std::fwrite(header + 4, 1, 512, output) == 512 && ok;
    ok = std::fwrite(header + 516, 1, 256, output) == 256 && ok;
    return ok;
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

const char* describe(DecodeStatus status) {
    switch (status) {
        case DecodeStatus::ok:
            return "";
        case DecodeStatus::header_short:
            return "ERROR!  File Shorter Than Its Header. Cannot Decompress.\n";
        case DecodeStatus::length_out_of_range:
            return "ERROR!  Code Length Out of Range. Cannot Decompress.\n";
        case DecodeStatus::code_out_of_range:
            return "ERROR!  Code Value Out of Range. Cannot Decompress.\n";
        case DecodeStatus::not_prefix_code:
            return "ERROR!  Codes Do Not Form a Prefix Code. Cannot Decompress.\n";
        case DecodeStatus::incomplete_code:
            return "ERROR!  Code Table Incomplete. Cannot Decompress.\n";
        case DecodeStatus::stream_short:
            return "ERROR!  Compressed Data Ends Too Soon. Cannot Decompress.\n";
        case DecodeStatus::stream_too_long:
            return "ERROR!  Extra Data After the Compressed Data. Cannot Decompress.\n";
        case DecodeStatus::filler_not_zero:
            return "ERROR!  Filler Bits Not Zero. Cannot Decompress.\n";
        case DecodeStatus::read_failed:
            return "ERROR!  Read Error. Cannot Decompress.\n";
        case DecodeStatus::write_failed:
            return "ERROR!  Write Error. Cannot Decompress.\n";
        case DecodeStatus::output_refused:
            return "";
    }
    return "";
}

DecodeStatus check_codes(const StreamHeader& header) {
    for (std::size_t i = 0; i < 256; ++i) {
        if (header.lengths[i] > MAX_CODE_LENGTH) {
            return DecodeStatus::length_out_of_range;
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
        if ((code >> length) != 0) {
            return DecodeStatus::code_out_of_range;
        }
        if (length != 0) {
            const std::uint32_t start = code << (16 - length);
            intervals[count++] = {start, start + (1u << (16 - length))};
        }
    }
    if (count == 0) {
        return DecodeStatus::ok;
    }
    std::sort(intervals, intervals + count,
              [](const Interval& a, const Interval& b) { return a.start < b.start; });
    std::uint32_t covered = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (k > 0 && intervals[k].start < intervals[k - 1].end) {
            return DecodeStatus::not_prefix_code;
        }
        covered += intervals[k].end - intervals[k].start;
    }
    return covered == (1u << 16) ? DecodeStatus::ok : DecodeStatus::incomplete_code;
}

DecodeStatus check_stream_size(const StreamHeader& header, std::uint64_t stream_bytes) {
    unsigned shortest = 0;
    unsigned longest = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        const unsigned length = header.lengths[i];
        if (length != 0) {
            shortest = shortest == 0 ? length : std::min(shortest, length);
            longest = std::max(longest, length);
        }
    }
    const std::uint64_t least = header.raw_length * std::uint64_t{shortest} / 8 + 1;
    const std::uint64_t most = header.raw_length * std::uint64_t{longest} / 8 + 1;
    if (stream_bytes < least) {
        return DecodeStatus::stream_short;
    }
    if (stream_bytes > most) {
        return DecodeStatus::stream_too_long;
    }
    return DecodeStatus::ok;
}

}  // namespace compressor
