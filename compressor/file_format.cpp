#include "compressor/file_format.h"

#include <cstring>

namespace compressor {

std::uint32_t raw_length = 0;
std::uint32_t compressed_length = 0;
std::uint8_t input_block[INPUT_BLOCK_SIZE];

namespace {

// Input is encoded in slices; the output block is written out when the next slice's output
// (at most two bytes per input byte) might not fit.
constexpr std::size_t ENCODE_SLICE = 64 * 1024;
constexpr std::size_t OUTPUT_BLOCK_SIZE = 512 * 1024;
std::uint8_t output_block[OUTPUT_BLOCK_SIZE + 16];

void put_u16le(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void store_be64(std::uint8_t* p, std::uint64_t v) {
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

}  // namespace

void encode_header(std::uint8_t (&header)[HEADER_SIZE]) {
    for (int k = 0; k < 4; ++k) {
        header[k] = static_cast<std::uint8_t>((raw_length >> (8 * k)) & 0xFF);
    }
    for (std::size_t i = 0; i < 256; ++i) {
        put_u16le(header + 4 + 2 * i, code_table[i]);
        header[516 + i] = code_lengths[i];
    }
}

bool write_header(std::FILE* output) {
    std::uint8_t header[HEADER_SIZE];
    encode_header(header);
    bool ok = std::fwrite(header, 1, 4, output) == 4;
    ok = std::fwrite(header + 4, 1, 512, output) == 512 && ok;
    ok = std::fwrite(header + 516, 1, 256, output) == 256 && ok;
    return ok;
}

void make_encoder_table(EncoderTable& table) {
    for (std::size_t i = 0; i < 256; ++i) {
        const unsigned length = code_lengths[i];
        table[i] =
            length == 0 ? 0 : (static_cast<std::uint64_t>(code_table[i]) << (64 - length)) | length;
    }
}

namespace {

// Packs codes with a flush after every S codes. The pending bits sit at the top of `bits`;
// after a flush at most 7 remain, so S codes of at most (64 - 7) / S bits always fit.
template <unsigned S>
std::size_t encode_with(const EncoderTable& table, const std::uint8_t* data, std::size_t size,
                        BitWriter& writer, std::uint8_t* out) {
    std::uint64_t bits = writer.bits;
    unsigned pending = writer.pending;
    std::uint8_t* p = out;
    auto put = [&](std::uint8_t c) {
        const std::uint64_t e = table[c];
        bits |= (e & ~std::uint64_t{0xFF}) >> pending;
        pending += static_cast<unsigned>(e & 0xFF);
    };
    auto flush = [&] {
        store_be64(p, bits);
        p += pending >> 3;
        bits <<= pending & 56u;
        pending &= 7u;
    };
    std::size_t i = 0;
    for (; i + 2 * S <= size; i += 2 * S) {
        for (unsigned k = 0; k < S; ++k) {
            put(data[i + k]);
        }
        flush();
        for (unsigned k = S; k < 2 * S; ++k) {
            put(data[i + k]);
        }
        flush();
    }
    for (; i < size; ++i) {
        put(data[i]);
        flush();
    }
    writer.bits = bits;
    writer.pending = pending;
    return static_cast<std::size_t>(p - out);
}

}  // namespace

std::size_t encode_block(const EncoderTable& table, const std::uint8_t* data, std::size_t size,
                         BitWriter& writer, std::uint8_t* out) {
    unsigned longest = 0;
    for (std::size_t c = 0; c < 256; ++c) {
        const auto length = static_cast<unsigned>(table[c] & 0xFF);
        longest = length > longest ? length : longest;
    }
    // As many codes per flush as the longest code allows.
    if (longest <= 8) {
        return encode_with<7>(table, data, size, writer, out);
    }
    if (longest <= 9) {
        return encode_with<6>(table, data, size, writer, out);
    }
    if (longest <= 11) {
        return encode_with<5>(table, data, size, writer, out);
    }
    if (longest <= 14) {
        return encode_with<4>(table, data, size, writer, out);
    }
    return encode_with<3>(table, data, size, writer, out);
}

CompressResult compress_file(std::FILE* input, std::FILE* output) {
    EncoderTable table;
    make_encoder_table(table);
    // With one byte value only, no code has any bits; that value becomes the final byte.
    int lone_value = -1;
    int present = 0;
    for (int v = 0; v < 256; ++v) {
        if (frequency_table[static_cast<std::size_t>(v)] != 0) {
            ++present;
            lone_value = v;
        }
    }
    BitWriter writer;
    std::uint64_t written = 0;  // bytes handed to the output
    std::size_t filled = 0;     // bytes waiting in output_block
    std::uint64_t left = raw_length;
    while (left > 0) {
        const std::size_t want =
            left < INPUT_BLOCK_SIZE ? static_cast<std::size_t>(left) : INPUT_BLOCK_SIZE;
        const std::size_t got = std::fread(input_block, 1, want, input);
        for (std::size_t at = 0; at < got; at += ENCODE_SLICE) {
            const std::size_t n = got - at < ENCODE_SLICE ? got - at : ENCODE_SLICE;
            filled += encode_block(table, input_block + at, n, writer, output_block + filled);
            if (filled > OUTPUT_BLOCK_SIZE - 2 * ENCODE_SLICE) {
                if (std::fwrite(output_block, 1, filled, output) != filled) {
                    return CompressResult::write_failed;
                }
                written += filled;
                filled = 0;
            }
        }
        if (got != want) {
            return CompressResult::input_short;
        }
        left -= got;
    }
    std::uint8_t last = static_cast<std::uint8_t>(writer.bits >> 56);
    if (present == 1) {
        last = static_cast<std::uint8_t>(lone_value);
    }
    output_block[filled++] = last;
    if (std::fwrite(output_block, 1, filled, output) != filled) {
        return CompressResult::write_failed;
    }
    written += filled;
    compressed_length = static_cast<std::uint32_t>(written);
    return CompressResult::ok;
}

}  // namespace compressor
