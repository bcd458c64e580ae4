#include "compressor/decoder.h"

#include <algorithm>
#include <cstring>

#include "compressor/block_io.h"
#include "compressor/byte_map.h"

namespace compressor {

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
    }
    return "";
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

namespace {

// Fills `table` (2^bits entries) with up to three whole codes for each prefix of `bits` bits,
// from the `slow` table; 0 where not even the first code fits.
void fill_multi_table(DecodeTables& tables, std::uint32_t* table, unsigned bits) {
    for (std::uint32_t prefix = 0; prefix < (1u << bits); ++prefix) {
        std::uint32_t window = prefix << (32 - bits);
        unsigned left = bits;
        unsigned symbols = 0;
        std::uint32_t entry = 0;
        while (symbols < 3) {
            const std::uint16_t s = tables.slow[window >> 16];
            const unsigned length = s >> 8u;
            if (length == 0 || length > left) {
                break;
            }
            entry |= static_cast<std::uint32_t>(s & 0xFFu) << (8 + 8 * symbols);
            window <<= length;
            left -= length;
            ++symbols;
        }
        if (symbols != 0) {
            entry |= (symbols << 6) | (bits - left);
        }
        table[prefix] = entry;
    }
}

}  // namespace

void build_decode_tables(const StreamHeader& header, DecodeTables& tables) {
    std::memset(tables.slow, 0, sizeof tables.slow);
    tables.has_codes = false;
    tables.all_bytes = true;
    for (std::size_t i = 0; i < 256; ++i) {
        tables.all_bytes = tables.all_bytes && header.lengths[i] == 8;
        tables.byte_symbols[header.codes[i] & 0xFFu] = static_cast<std::uint8_t>(i);
    }
    for (std::size_t i = 0; i < 256; ++i) {
        const unsigned length = header.lengths[i];
        if (length == 0) {
            continue;
        }
        tables.has_codes = true;
        const std::uint32_t start = static_cast<std::uint32_t>(header.codes[i]) << (16 - length);
        const std::uint32_t end = start + (1u << (16 - length));
        const auto entry = static_cast<std::uint16_t>(i | length << 8);
        for (std::uint32_t x = start; x < end; ++x) {
            tables.slow[x] = entry;
        }
    }
    fill_multi_table(tables, tables.fast, FAST_BITS);
    fill_multi_table(tables, tables.short_fast, SHORT_FAST_BITS);
    // Symbols per lookup on a stream of random-looking bits, as a compressed stream is: the
    // short table (one symbol where it has none) is chosen when it gives at least 0.8 times as
    // many as the 16-bit one, which costs more per lookup as it lies in the second-level cache.
    std::uint64_t short_symbols = 0;
    for (std::uint32_t e : tables.short_fast) {
        short_symbols += e != 0 ? (e >> 6) & 3u : 1u;
    }
    std::uint64_t symbols = 0;
    for (std::uint32_t e : tables.fast) {
        symbols += (e >> 6) & 3u;
    }
    const double short_rate = static_cast<double>(short_symbols) / (1u << SHORT_FAST_BITS);
    const double rate = static_cast<double>(symbols) / (1u << FAST_BITS);
    tables.use_short = short_rate >= 0.8 * rate;
}

namespace {

// The stream is read into `stream_buffer` and decoded from there; bits are counted from the
// buffer's first byte. Behind the bytes held there are always STREAM_PAD zero bytes, so a
// lookup near the end reads defined bits.
constexpr std::size_t STREAM_CAPACITY = 512 * 1024;
constexpr std::size_t STREAM_PAD = 64;
std::uint8_t stream_buffer[STREAM_CAPACITY + STREAM_PAD];

// Decoding in rounds of LANES segments that are decoded side by side: lane 0 starts at the
// true position, each other lane starts OVERLAP_BITS before its segment at whatever bit is
// there and decodes until its segment begins, where it has almost always fallen into step with
// the true decoding. A lane's output is used only if the lane before it, decoding truly, ends
// exactly where the lane began; otherwise that segment is decoded again from the true position.
constexpr unsigned LANES = 4;
constexpr std::uint64_t SEGMENT_BITS = 1u << 17;
constexpr std::uint64_t ROUND_BITS = LANES * SEGMENT_BITS;
constexpr std::uint64_t OVERLAP_BITS = 1024;
// Rounds decoded one lane at a time after a round in which a lane was out of step.
constexpr unsigned COOLDOWN_ROUNDS = 2;

// A round yields at most one symbol per bit, and a decoder stops at most 15 bits past its
// limit; the output block holds a whole round.
constexpr std::size_t OUTPUT_CAPACITY = ROUND_BITS + 64;
std::uint8_t output_buffer[OUTPUT_CAPACITY + 64];

inline std::uint64_t peek_bits(const std::uint8_t* buffer, std::uint64_t pos) {
    std::uint64_t w = 0;
    std::memcpy(&w, buffer + (pos >> 3), 8);
    return __builtin_bswap64(w) << (pos & 7);
}

// One lookup in `bits` (the next bits of the stream, most significant first): one to three
// symbols through `fast`, or with SHORT through `short_fast` (one long one through `slow` where
// that has none). Writes four bytes at `out` (the ones past the symbols are overwritten later).
// Returns the bits consumed, at most 16.
template <bool SHORT>
inline unsigned lookup(const DecodeTables& t, std::uint64_t bits, std::uint8_t*& out) {
    if constexpr (SHORT) {
        const std::uint32_t e = t.short_fast[bits >> (64 - SHORT_FAST_BITS)];
        if (e != 0) [[likely]] {
            const std::uint32_t symbols = e >> 8;
            std::memcpy(out, &symbols, 4);
            out += (e >> 6) & 3u;
            return e & 63u;
        }
        const std::uint16_t s = t.slow[bits >> 48];
        *out++ = static_cast<std::uint8_t>(s);
        return s >> 8u;
    } else {
        const std::uint32_t e = t.fast[bits >> (64 - FAST_BITS)];
        const std::uint32_t symbols = e >> 8;
        std::memcpy(out, &symbols, 4);
        out += (e >> 6) & 3u;
        return e & 63u;
    }
}

// Three lookups from one load: at most 48 bits, and a load gives at least 57.
template <bool SHORT>
inline void fast_step(const DecodeTables& t, const std::uint8_t* buffer, std::uint64_t& pos,
                      std::uint8_t*& out) {
    std::uint64_t bits = peek_bits(buffer, pos);
    const unsigned a = lookup<SHORT>(t, bits, out);
    bits <<= a;
    const unsigned b = lookup<SHORT>(t, bits, out);
    bits <<= b;
    const unsigned c = lookup<SHORT>(t, bits, out);
    pos += a + b + c;
}

// One lookup from one load.
template <bool SHORT>
inline void short_step(const DecodeTables& t, const std::uint8_t* buffer, std::uint64_t& pos,
                       std::uint8_t*& out) {
    pos += lookup<SHORT>(t, peek_bits(buffer, pos), out);
}

// Exactly one symbol, writing exactly one byte.
inline void single_step(const DecodeTables& t, const std::uint8_t* buffer, std::uint64_t& pos,
                        std::uint8_t*& out) {
    const std::uint16_t s = t.slow[peek_bits(buffer, pos) >> 48];
    *out++ = static_cast<std::uint8_t>(s);
    pos += s >> 8u;
}

// Decodes until the first symbol boundary at or after `limit`, or until `out` reaches
// `out_end`. Every boundary near `limit` is visited, so the stop is exact. `out_end` must leave
// 4 writable bytes behind it.
template <bool SHORT>
void decode_run(const DecodeTables& t, const std::uint8_t* buffer, std::uint64_t& pos,
                std::uint64_t limit, std::uint8_t*& out, const std::uint8_t* out_end) {
    while (pos + 48 <= limit && out_end - out >= 9) {
        fast_step<SHORT>(t, buffer, pos, out);
    }
    while (pos + 16 <= limit && out_end - out >= 3) {
        short_step<SHORT>(t, buffer, pos, out);
    }
    while (pos < limit && out < out_end) {
        single_step(t, buffer, pos, out);
    }
}

struct Piece {
    std::size_t from;
    std::size_t to;
};

// One round over [pos, pos + ROUND_BITS) of the buffer, which must hold that range and 64
// bytes more. Output goes to output_buffer as up to LANES pieces. Returns whether every lane
// was in step; `pos` ends at the true position after the round.
template <bool SHORT>
bool decode_round(const DecodeTables& t, std::uint64_t& pos, Piece (&pieces)[LANES],
                  unsigned& piece_count) {
    const std::uint8_t* buffer = stream_buffer;
    const std::uint64_t start = pos;
    std::uint64_t begin[LANES + 1];
    begin[0] = start;
    begin[LANES] = start + ROUND_BITS;
    for (unsigned k = 1; k < LANES; ++k) {
        // Byte-aligned starts put codes of 8 bits (near-random data) in step at once.
        const std::uint64_t segment = (start + k * SEGMENT_BITS) & ~std::uint64_t{7};
        std::uint64_t q = segment - OVERLAP_BITS;
        std::uint8_t scratch[8];
        while (q < segment) {
            std::uint8_t* o = scratch;
            short_step<SHORT>(t, buffer, q, o);
        }
        begin[k] = q;
    }
    std::uint64_t q0 = 0;
    std::uint64_t q1 = 0;
    std::uint64_t q2 = 0;
    std::uint64_t q3 = 0;
    std::uint8_t* o0 = nullptr;
    std::uint8_t* o1 = nullptr;
    std::uint8_t* o2 = nullptr;
    std::uint8_t* o3 = nullptr;
    {
        // Kept apart from q0..o3, whose addresses are taken below, so that they stay in
        // registers.
        std::uint64_t x0 = begin[0];
        std::uint64_t x1 = begin[1];
        std::uint64_t x2 = begin[2];
        std::uint64_t x3 = begin[3];
        std::uint8_t* y0 = output_buffer;
        std::uint8_t* y1 = output_buffer + (begin[1] - start);
        std::uint8_t* y2 = output_buffer + (begin[2] - start);
        std::uint8_t* y3 = output_buffer + (begin[3] - start);
        const std::uint64_t e0 = begin[1] - 64;
        const std::uint64_t e1 = begin[2] - 64;
        const std::uint64_t e2 = begin[3] - 64;
        const std::uint64_t e3 = begin[4] - 64;
        // Three lookups per lane per turn: each lane stays at least 16 bits before the next
        // lane's start, so its writes never reach the next lane's output. Lanes run side by
        // side until the last one is near its end.
        for (;;) {
            const bool go0 = x0 <= e0;
            const bool go1 = x1 <= e1;
            const bool go2 = x2 <= e2;
            const bool go3 = x3 <= e3;
            if (go0 && go1 && go2 && go3) [[likely]] {
                fast_step<SHORT>(t, buffer, x0, y0);
                fast_step<SHORT>(t, buffer, x1, y1);
                fast_step<SHORT>(t, buffer, x2, y2);
                fast_step<SHORT>(t, buffer, x3, y3);
                continue;
            }
            if (!(go0 || go1 || go2 || go3)) {
                break;
            }
            if (go0) {
                fast_step<SHORT>(t, buffer, x0, y0);
            }
            if (go1) {
                fast_step<SHORT>(t, buffer, x1, y1);
            }
            if (go2) {
                fast_step<SHORT>(t, buffer, x2, y2);
            }
            if (go3) {
                fast_step<SHORT>(t, buffer, x3, y3);
            }
        }
        q0 = x0;
        q1 = x1;
        q2 = x2;
        q3 = x3;
        o0 = y0;
        o1 = y1;
        o2 = y2;
        o3 = y3;
    }
    const std::uint8_t* end = output_buffer + OUTPUT_CAPACITY;
    decode_run<SHORT>(t, buffer, q0, begin[1], o0, end);
    decode_run<SHORT>(t, buffer, q1, begin[2], o1, end);
    decode_run<SHORT>(t, buffer, q2, begin[3], o2, end);
    decode_run<SHORT>(t, buffer, q3, begin[4], o3, end);
    const std::uint64_t finish[LANES] = {q0, q1, q2, q3};
    std::uint8_t* const outs[LANES] = {o0, o1, o2, o3};

    bool in_step = true;
    std::uint64_t truth = finish[0];
    piece_count = 1;
    pieces[0] = {0, static_cast<std::size_t>(o0 - output_buffer)};
    for (unsigned k = 1; k < LANES; ++k) {
        if (truth == begin[k]) {
            pieces[piece_count++] = {static_cast<std::size_t>(begin[k] - start),
                                     static_cast<std::size_t>(outs[k] - output_buffer)};
            truth = finish[k];
        } else {
            in_step = false;
            std::uint8_t* o = output_buffer + pieces[piece_count - 1].to;
            decode_run<SHORT>(t, buffer, truth, begin[k + 1], o, end);
            pieces[piece_count - 1].to = static_cast<std::size_t>(o - output_buffer);
        }
    }
    pos = truth;
    return in_step;
}

// Where decode_stream writes: the output stream, and its descriptor when it has one.
struct Sink {
    std::FILE* stream;
    int fd;
};

bool write_all(const Sink& sink, const std::uint8_t* data, std::size_t size) {
    return write_block(sink.stream, sink.fd, data, size);
}

// Output of the general decoder, gathered from the rounds' pieces into writes of at least
// GATHER_SIZE bytes.
constexpr std::size_t GATHER_SIZE = 1024 * 1024;
std::uint8_t gather_buffer[GATHER_SIZE];

struct Gather {
    const Sink& sink;
    std::size_t filled = 0;

    bool flush() {
        const bool ok = write_all(sink, gather_buffer, filled);
        filled = 0;
        return ok;
    }
    bool put(const std::uint8_t* data, std::size_t size) {
        if (filled + size > GATHER_SIZE && !flush()) {
            return false;
        }
        if (size >= GATHER_SIZE) {
            return write_all(sink, data, size);
        }
        std::memcpy(gather_buffer + filled, data, size);
        filled += size;
        return true;
    }
};

// Every code 8 bits: the stream is raw_length bytes, each standing for one output byte, then
// the final byte, all filler.
DecodeStatus decode_bytes(const StreamHeader& header, const DecodeTables& tables, std::FILE* input,
                          int in_fd, std::uint64_t stream_bytes, const Sink& sink) {
    if (stream_bytes != std::uint64_t{header.raw_length} + 1) {
        return stream_bytes <= header.raw_length ? DecodeStatus::stream_short
                                                 : DecodeStatus::stream_too_long;
    }
    std::uint64_t left = stream_bytes;
    std::uint64_t data_left = header.raw_length;
    std::uint8_t last = 0;
    while (left > 0) {
        const std::size_t want =
            left < STREAM_CAPACITY ? static_cast<std::size_t>(left) : STREAM_CAPACITY;
        const std::size_t got = read_block(input, in_fd, stream_buffer, want);
        if (got != want) {
            return DecodeStatus::read_failed;
        }
        left -= got;
        const std::size_t n = data_left < got ? static_cast<std::size_t>(data_left) : got;
        std::uint8_t* b = stream_buffer;
        map_bytes(tables.byte_symbols, b, b, n);
        data_left -= n;
        if (n < got) {
            last = b[n];
        }
        if (!write_all(sink, b, n)) {
            return DecodeStatus::write_failed;
        }
    }
    return last == 0 ? DecodeStatus::ok : DecodeStatus::filler_not_zero;
}

// No codes: an empty input, or raw_length copies of the one value kept in the final byte.
DecodeStatus decode_lone_value(const StreamHeader& header, std::FILE* input,
                               std::uint64_t stream_bytes, const Sink& output) {
    if (stream_bytes != 1) {
        return stream_bytes == 0 ? DecodeStatus::stream_short : DecodeStatus::stream_too_long;
    }
    const int c = std::fgetc(input);
    if (c == EOF) {
        return DecodeStatus::read_failed;
    }
    if (header.raw_length == 0 && c != 0) {
        return DecodeStatus::filler_not_zero;
    }
    std::memset(output_buffer, c, OUTPUT_CAPACITY);
    std::uint64_t left = header.raw_length;
    while (left > 0) {
        const std::size_t n =
            left < OUTPUT_CAPACITY ? static_cast<std::size_t>(left) : OUTPUT_CAPACITY;
        if (!write_all(output, output_buffer, n)) {
            return DecodeStatus::write_failed;
        }
        left -= n;
    }
    return DecodeStatus::ok;
}

}  // namespace

DecodeStatus decode_stream(const StreamHeader& header, const DecodeTables& tables, std::FILE* input,
                           std::uint64_t stream_bytes, std::FILE* output_stream) {
    if (!tables.has_codes) {
        bool flushed = true;
        const Sink output{output_stream, begin_direct_writes(output_stream, flushed)};
        if (!flushed) {
            return DecodeStatus::write_failed;
        }
        return decode_lone_value(header, input, stream_bytes, output);
    }
    const int in_fd = begin_direct_reads(input);
    bool flushed = true;
    const Sink output{output_stream, begin_direct_writes(output_stream, flushed)};
    if (!flushed) {
        return DecodeStatus::write_failed;
    }
    if (tables.all_bytes) {
        return decode_bytes(header, tables, input, in_fd, stream_bytes, output);
    }
    Gather gather{output};
    std::uint64_t dropped = 0;  // stream bytes moved out of the buffer
    std::size_t held = 0;       // bytes in the buffer
    std::uint64_t read = 0;     // stream bytes read so far
    std::uint64_t pos = 0;      // bit position in the buffer
    std::uint64_t left = header.raw_length;
    unsigned cooldown = 0;
    std::memset(stream_buffer, 0, STREAM_PAD);

    while (left > 0) {
        const bool all_read = read == stream_bytes;
        if (!all_read && held * 8 - pos < STREAM_CAPACITY * 4) {
            const std::size_t keep_from = static_cast<std::size_t>(pos >> 3);
            std::memmove(stream_buffer, stream_buffer + keep_from, held - keep_from);
            held -= keep_from;
            dropped += keep_from;
            pos -= std::uint64_t{keep_from} * 8;
            const std::uint64_t missing = stream_bytes - read;
            const std::size_t want = missing < STREAM_CAPACITY - held
                                         ? static_cast<std::size_t>(missing)
                                         : STREAM_CAPACITY - held;
            const std::size_t got = read_block(input, in_fd, stream_buffer + held, want);
            held += got;
            read += got;
            std::memset(stream_buffer + held, 0, STREAM_PAD);
            if (got != want) {
                return DecodeStatus::read_failed;
            }
            continue;
        }
        // Bits that may be decoded now: all of them once the stream is read to its end;
        // before that, all but the last few bytes, whose codes may continue in the next block.
        const std::uint64_t real_bits = std::uint64_t{held} * 8;
        const std::uint64_t limit = all_read ? real_bits : real_bits - 8 * STREAM_PAD;

        if (cooldown == 0 && pos + ROUND_BITS + 8 * STREAM_PAD <= real_bits &&
            left >= ROUND_BITS + 64) {
            Piece pieces[LANES];
            unsigned piece_count = 0;
            const bool in_step = tables.use_short
                                     ? decode_round<true>(tables, pos, pieces, piece_count)
                                     : decode_round<false>(tables, pos, pieces, piece_count);
            if (!in_step) {
                cooldown = COOLDOWN_ROUNDS;
            }
            for (unsigned k = 0; k < piece_count; ++k) {
                const std::size_t n = pieces[k].to - pieces[k].from;
                if (!gather.put(output_buffer + pieces[k].from, n)) {
                    return DecodeStatus::write_failed;
                }
                left -= n;
            }
            continue;
        }
        if (cooldown > 0) {
            --cooldown;
        }
        // One lane over at most a round's bits, so that side-by-side decoding resumes soon.
        const std::size_t want = left < ROUND_BITS ? static_cast<std::size_t>(left) : ROUND_BITS;
        const bool capped = pos + ROUND_BITS < limit;
        std::uint8_t* out = output_buffer;
        const std::uint64_t run_limit = capped ? pos + ROUND_BITS : limit;
        if (tables.use_short) {
            decode_run<true>(tables, stream_buffer, pos, run_limit, out, output_buffer + want);
        } else {
            decode_run<false>(tables, stream_buffer, pos, run_limit, out, output_buffer + want);
        }
        const std::size_t n = static_cast<std::size_t>(out - output_buffer);
        if (all_read && !capped && (pos > real_bits || n < want)) {
            return DecodeStatus::stream_short;
        }
        if (!gather.put(output_buffer, n)) {
            return DecodeStatus::write_failed;
        }
        left -= n;
    }
    if (!gather.flush()) {
        return DecodeStatus::write_failed;
    }
    // The last code must end in the final byte of the stream, and the rest of it is filler.
    const std::uint64_t end_byte = dropped + (pos >> 3);
    if (end_byte >= stream_bytes) {
        return DecodeStatus::stream_short;
    }
    if (end_byte + 1 < stream_bytes) {
        return DecodeStatus::stream_too_long;
    }
    const unsigned filler_mask = 0xFFu >> (pos & 7);
    if ((stream_buffer[pos >> 3] & filler_mask) != 0) {
        return DecodeStatus::filler_not_zero;
    }
    return DecodeStatus::ok;
}

}  // namespace compressor
