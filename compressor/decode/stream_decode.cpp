#include "compressor/decode/stream_decode.h"

#include <algorithm>
#include <cstring>

namespace compressor {

namespace {

// The longest code: a code that begins at least this many bits before the end of what has come
// has come whole.
constexpr std::uint64_t LONGEST_BITS = MAX_CODE_LENGTH;

CompressorFailure fail(StreamDecoder& d, CompressorFailure failure) {
    d.stage = StreamStage::ended;
    d.failure = failure;
    return failure;
}

CompressorFailure fail(StreamDecoder& d, What what) {
    return fail(d, CompressorFailure{what, 0});
}

// Hands on `size` restored bytes from the output block.
CompressorFailure hand_on(StreamDecoder& d, RestoredSink& sink, std::size_t size) {
    if (size == 0) {
        return SUCCEEDED;
    }
    d.restored += size;
    return sink.put(d.output, size);
}

// The output block's end for the bytes still to restore.
std::uint8_t* output_end(StreamDecoder& d) {
    const std::uint64_t left = d.header.raw_length - d.restored;
    return d.output + (left < STREAM_OUTPUT_CAPACITY ? static_cast<std::size_t>(left)
                                                     : STREAM_OUTPUT_CAPACITY);
}

std::uint64_t stream_taken(const StreamDecoder& d) {
    return d.window_base + d.held;
}

// Every byte is restored and the last code ends at bit `end` of the stream: the rest of that
// byte is filler, and it is the final byte. Looks at the bytes of the window behind the end.
CompressorFailure begin_ending(StreamDecoder& d, std::uint64_t end) {
    d.stage = StreamStage::ending;
    d.final_byte = end >> 3;
    d.bit = end & 7;
    if (d.final_byte < stream_taken(d)) {
        const unsigned filler_mask = 0xFFu >> (end & 7);
        d.filler_bad = (d.window[d.final_byte - d.window_base] & filler_mask) != 0;
        if (d.final_byte + 1 < stream_taken(d)) {
            return fail(d, What::stream_too_long);
        }
    }
    return SUCCEEDED;
}

// In `ending`: the final byte, when it has not come yet, and nothing behind it.
CompressorFailure take_ending(StreamDecoder& d, const std::uint8_t* data, std::size_t size) {
    const std::uint64_t first = stream_taken(d);
    if (first + size > d.final_byte + 1) {
        return fail(d, What::stream_too_long);
    }
    if (first + size == d.final_byte + 1) {
        const unsigned filler_mask = 0xFFu >> d.bit;
        d.filler_bad = (data[size - 1] & filler_mask) != 0;
    }
    d.window_base += size;  // the window holds nothing more: only the count matters
    return SUCCEEDED;
}

[[gnu::always_inline]] inline std::uint64_t peek_bits(const std::uint8_t* buffer,
                                                      std::uint64_t pos) {
    std::uint64_t w = 0;
    std::memcpy(&w, buffer + (pos >> 3), 8);
    return __builtin_bswap64(w) << (pos & 7);
}

// Decodes every whole code of the window (up to the bytes still to restore) and hands the
// bytes on; then keeps only the bytes of the codes not yet whole.
CompressorFailure decode_window(StreamDecoder& d, RestoredSink& sink) {
    const DecodeTables& t = d.tables;
    const std::uint64_t available = std::uint64_t{d.held} * 8;
    for (;;) {
        std::uint8_t* out = d.output;
        std::uint8_t* const end = output_end(d);
        // The loops stop at the first code boundary at or after their limit: a code that
        // begins before the limit ends within the bits that have come.
        if (d.bit + LONGEST_BITS < available) {
            t.decode_lanes(t, d.window, d.bit, available - (LONGEST_BITS - 1), out, end);
        }
        // The last few codes one by one, each only when all its bits are in.
        while (out < end) {
            const std::uint16_t s = t.slow[peek_bits(d.window, d.bit) >> 48];
            const unsigned length = s >> 8u;
            if (d.bit + length > available) {
                break;
            }
            *out++ = static_cast<std::uint8_t>(s);
            d.bit += length;
        }
        const bool full = out == end;
        if (const CompressorFailure failure =
                hand_on(d, sink, static_cast<std::size_t>(out - d.output))) {
            return fail(d, failure);
        }
        if (d.restored == d.header.raw_length) {
            return begin_ending(d, d.window_base * 8 + d.bit);
        }
        if (!full) {
            break;
        }
    }
    const std::size_t done = static_cast<std::size_t>(d.bit >> 3);
    std::memmove(d.window, d.window + done, d.held - done);
    d.held -= done;
    d.window_base += done;
    d.bit &= 7;
    return SUCCEEDED;
}

// Stream bytes while codes are decoded.
CompressorFailure take_codes(StreamDecoder& d, const std::uint8_t*& data, std::size_t& size,
                             RestoredSink& sink) {
    const DecodeTables& t = d.tables;
    if (!t.has_codes) {
        // raw_length copies of the one value, kept in the final byte; nothing may follow it.
        if (size > 1) {
            return fail(d, What::stream_too_long);
        }
        const std::uint8_t value = *data;
        ++data;
        --size;
        d.held = 1;
        d.window[0] = value;
        std::memset(d.output, value,
                    static_cast<std::size_t>(
                        std::min<std::uint64_t>(d.header.raw_length, STREAM_OUTPUT_CAPACITY)));
        while (d.restored < d.header.raw_length) {
            if (const CompressorFailure failure =
                    hand_on(d, sink, static_cast<std::size_t>(output_end(d) - d.output))) {
                return fail(d, failure);
            }
        }
        d.stage = StreamStage::ending;
        d.final_byte = 0;
        d.bit = 8;  // no filler to look at
        return SUCCEEDED;
    }
    if (t.all_bytes) {
        // Each stream byte is one restored byte; the final byte follows them.
        while (size > 0 && d.restored < d.header.raw_length) {
            const auto n = static_cast<std::size_t>(
                std::min<std::uint64_t>(size, static_cast<std::size_t>(output_end(d) - d.output)));
            t.map_bytes(t.byte_symbols, data, d.output, n);
            data += n;
            size -= n;
            d.window_base += n;
            if (const CompressorFailure failure = hand_on(d, sink, n)) {
                return fail(d, failure);
            }
        }
        if (d.restored == d.header.raw_length) {
            return begin_ending(d, d.window_base * 8);
        }
        return SUCCEEDED;
    }
    while (size > 0 && d.stage == StreamStage::codes) {
        const std::size_t n = std::min(size, STREAM_WINDOW_CAPACITY - d.held);
        std::memcpy(d.window + d.held, data, n);
        d.held += n;
        // The loops read up to 64 bytes past the last code: defined bytes, though never used.
        std::memset(d.window + d.held, 0, 64);
        data += n;
        size -= n;
        if (const CompressorFailure failure = decode_window(d, sink)) {
            return failure;
        }
    }
    return SUCCEEDED;
}

}  // namespace

void start_stream(StreamDecoder& d, const CpuFeatures& features) {
    d.header = StreamHeader{};
    d.stage = StreamStage::header;
    d.failure = SUCCEEDED;
    d.codes_taken = false;
    d.filler_bad = false;
    d.features = features;
    d.taken = 0;
    d.restored = 0;
    d.final_byte = 0;
    d.window_base = 0;
    d.bit = 0;
    d.held = 0;
    d.header_held = 0;
}

CompressorFailure feed_stream(StreamDecoder& d, const std::uint8_t* data, std::size_t size,
                              RestoredSink& sink) {
    if (d.stage == StreamStage::ended) {
        return d.failure;
    }
    d.taken += size;
    if (d.stage == StreamStage::header) {
        const std::size_t n = std::min<std::size_t>(size, HEADER_SIZE - d.header_held);
        std::memcpy(d.header_bytes + d.header_held, data, n);
        d.header_held += static_cast<std::uint32_t>(n);
        data += n;
        size -= n;
        if (d.header_held < HEADER_SIZE) {
            return SUCCEEDED;
        }
        parse_header(d.header_bytes, d.header);
        if (const CompressorFailure failure = check_codes(d.header)) {
            return fail(d, failure);
        }
        build_decode_tables(d.header, d.tables, d.features);
        d.codes_taken = true;
        d.stage = StreamStage::codes;
        if (d.header.raw_length == 0) {
            // Nothing to restore: the stream is the final byte alone, all filler.
            begin_ending(d, 0);
        }
    }
    if (size > 0 && d.stage == StreamStage::codes) {
        if (const CompressorFailure failure = take_codes(d, data, size, sink)) {
            return failure;
        }
    }
    if (size > 0 && d.stage == StreamStage::ending) {
        return take_ending(d, data, size);
    }
    return SUCCEEDED;
}

CompressorFailure end_stream(StreamDecoder& d) {
    switch (d.stage) {
        case StreamStage::ended:
            return d.failure;
        case StreamStage::header:
            return fail(d, What::header_short);
        case StreamStage::codes:
            return fail(d, What::stream_short);
        case StreamStage::ending:
            break;
    }
    if (stream_taken(d) <= d.final_byte) {
        return fail(d, What::stream_short);
    }
    return fail(d, d.filler_bad ? CompressorFailure{What::filler_not_zero, 0} : SUCCEEDED);
}

}  // namespace compressor
