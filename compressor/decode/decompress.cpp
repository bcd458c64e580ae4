#include "compressor/decode/decompress.h"

#include <algorithm>
#include <cstring>

#include "compressor/common/block_io.h"
#include "compressor/common/threads.h"

namespace compressor {

void reset(Decoder& d) {
    d.header = StreamHeader{};
    d.file_size = 0;
    d.stream_bytes = 0;
    d.unit_size = 0;
}

CompressorFailure read_header(Decoder& d, int input_fd, std::uint64_t file_size) {
    d.file_size = file_size;
    std::uint8_t bytes[HEADER_SIZE];
    std::size_t got = 0;
    if (file_size < HEADER_SIZE || read_at(input_fd, bytes, HEADER_SIZE, 0, got) ||
        got != HEADER_SIZE) {
        return {What::header_short, 0};
    }
    parse_header(bytes, d.header);
    d.stream_bytes = file_size - HEADER_SIZE;
    return SUCCEEDED;
}

CompressorFailure check_header(const Decoder& d) {
    if (const CompressorFailure failure = check_codes(d.header)) {
        return failure;
    }
    return check_stream_size(d.header, d.stream_bytes);
}

void build_tables(Decoder& d, const CpuFeatures& features) {
    build_decode_tables(d.header, d.tables, features);
}

namespace {

// What the threads of a decoding share, under the baton. Units are taken in order and hand
// their output on in order: `turn` is the unit whose output goes next, and the true decoding of
// the stream stands at bit `true_end` when it begins.
struct Relay {
    Baton baton;
    std::uint64_t next_unit = 0;
    std::uint64_t turn = 0;
    std::uint64_t true_end = 0;
    std::uint64_t written = 0;  // symbols placed so far
    bool done = false;
    CompressorFailure failure;     // why the decoding ended, when it failed
    CompressorFailure late_write;  // the first write by position that failed
};

// Takes the next unit for a thread: false when there is none left or the decoding has ended.
// When the unit is the next in turn, `start` and `written` are where the true decoding stands.
bool take_unit(Relay& relay, std::uint64_t units, std::uint64_t& unit, bool& known,
               std::uint64_t& start, std::uint64_t& written) {
    bool taken = false;
    relay.baton.update([&] {
        if (relay.done || relay.next_unit >= units) {
            return;
        }
        unit = relay.next_unit++;
        known = relay.turn == unit;
        start = relay.true_end;
        written = relay.written;
        taken = true;
    });
    return taken;
}

// Waits until `unit` is in turn; false when the decoding ended before.
bool wait_turn(Relay& relay, std::uint64_t unit, std::uint64_t& start, std::uint64_t& written) {
    bool in_turn = false;
    relay.baton.wait(
        unit, [&] { return relay.done || relay.turn == unit; },
        [&] {
            in_turn = !relay.done;
            start = relay.true_end;
            written = relay.written;
        });
    return in_turn;
}

// Ends the decoding with `failure` (none: every byte is written). A failure found after the end
// (by a unit written by position, out of turn) replaces success.
void finish(Relay& relay, CompressorFailure failure) {
    relay.baton.pass_all([&] {
        if (!relay.done || (!relay.failure && failure)) {
            relay.done = true;
            relay.failure = failure;
        }
    });
}

// A write by position failed with `failure`: the decoding ends, and fails unless it had failed
// already.
void fail_write(Relay& relay, CompressorFailure failure) {
    relay.baton.pass_all([&] {
        if (!relay.late_write) {
            relay.late_write = failure;
        }
        relay.done = true;
    });
}

// Unit `unit` is done: the next one is in turn, standing at bit `end` of the stream after
// `written` symbols.
void pass_turn(Relay& relay, std::uint64_t unit, std::uint64_t end, std::uint64_t written) {
    relay.baton.pass(unit + 1, [&] {
        ++relay.turn;
        relay.true_end = end;
        relay.written = written;
    });
}

// Reads stream bytes [from, to) of the file into `buffer`, and zeros behind them up to `pad_to`.
// A read failure, or input_changed when the file gave fewer bytes than it measured.
CompressorFailure read_stream(const Decoder& d, int fd, std::uint8_t* buffer, std::uint64_t from,
                              std::uint64_t to, std::uint64_t pad_to) {
    const std::uint64_t real_to = std::min(to, d.stream_bytes);
    const auto want = static_cast<std::size_t>(real_to - from);
    std::size_t got = 0;
    if (const CompressorFailure failure = read_at(fd, buffer, want, HEADER_SIZE + from, got)) {
        return failure;
    }
    if (got != want) {
        return {What::input_changed, 0};
    }
    std::memset(buffer + want, 0, static_cast<std::size_t>(pad_to - real_to));
    return SUCCEEDED;
}

// Whether a decoding that produced the last symbol at bit `pos` of `buffer` (which starts at
// stream byte `base`) ended right: in the final byte of the stream, the rest of it 0.
CompressorFailure check_end(const Decoder& d, const std::uint8_t* buffer, std::uint64_t base,
                            std::uint64_t pos) {
    const std::uint64_t end = base * 8 + pos;
    const std::uint64_t end_byte = end >> 3;
    if (end_byte >= d.stream_bytes) {
        return {What::stream_short, 0};
    }
    if (end_byte + 1 < d.stream_bytes) {
        return {What::stream_too_long, 0};
    }
    const unsigned filler_mask = 0xFFu >> (end & 7);
    if ((buffer[end_byte - base] & filler_mask) != 0) {
        return {What::filler_not_zero, 0};
    }
    return SUCCEEDED;
}

// One thread of the general decoding. A unit's thread decodes it from the true start when that
// is known when it takes the unit, otherwise from a start guessed LEAD_BYTES before the unit. In
// its turn it decodes the unit again when the guess was wrong, or when it holds the end of the
// output and the decoding must stop exactly there, and writes its output.
void decode_units(Decoder& d, unsigned thread, Relay& relay, int fd, OutputSink& sink) {
    DecodeScratch& scratch = d.scratch[thread];
    const DecodeTables& t = d.tables;
    const std::uint64_t unit_size = d.unit_size;
    const std::uint64_t units = (d.stream_bytes + unit_size - 1) / unit_size;
    const std::uint64_t raw_length = d.header.raw_length;
    std::uint8_t* const output = scratch.output;
    std::uint8_t* const output_end = scratch.output + sizeof scratch.output - 8;
    // The end of the output for `need` more symbols.
    auto stop_after = [&](std::uint64_t need) {
        return need < static_cast<std::uint64_t>(output_end - output) ? output + need : output_end;
    };
    std::uint64_t k = 0;
    bool known = false;
    std::uint64_t start = 0;
    std::uint64_t written = 0;
    while (take_unit(relay, units, k, known, start, written)) {
        const std::uint64_t first = k * unit_size;
        const std::uint64_t last = std::min(first + unit_size, d.stream_bytes);
        const std::uint64_t base = first - std::min<std::uint64_t>(LEAD_BYTES, first);
        const CompressorFailure unread =
            read_stream(d, fd, scratch.stream, base, last + STREAM_PAD, last + STREAM_PAD);
        const bool read = !unread;
        const std::uint64_t limit = (last - base) * 8;
        std::uint64_t began = 0;  // where this decoding of the unit started
        std::uint64_t pos = 0;
        std::uint8_t* out = output;
        if (read && known) {
            began = start - base * 8;
            pos = began;
            t.decode_lanes(t, scratch.stream, pos, limit, out, stop_after(raw_length - written));
        } else if (read) {
            began = guess_boundary(t, scratch.stream, 0, (first - base) * 8);
            pos = began;
            t.decode_lanes(t, scratch.stream, pos, limit, out, output_end);
        }
        if (!known && !wait_turn(relay, k, start, written)) {
            return;
        }
        if (unread) {
            finish(relay, unread);
            return;
        }
        const std::uint64_t need = raw_length - written;
        const std::uint64_t truth = start - base * 8;
        if (!known && (began != truth || static_cast<std::uint64_t>(out - output) > need)) {
            pos = truth;
            out = output;
            t.decode_lanes(t, scratch.stream, pos, limit, out, stop_after(need));
        }
        const auto n = static_cast<std::size_t>(out - output);
        if (n == need) {
            // The output is complete: its last code must end in the final byte of the stream.
            CompressorFailure failure = check_end(d, scratch.stream, base, pos);
            if (!failure) {
                failure =
                    sink.by_position() ? sink.put_at(written, output, n) : sink.put(output, n);
            }
            finish(relay, failure);
            return;
        }
        if (k + 1 == units) {
            finish(relay, CompressorFailure{What::stream_short, 0});
            return;
        }
        if (sink.by_position()) {
            // The place of this unit's output is known: the next unit goes on while this one is
            // written.
            pass_turn(relay, k, base * 8 + pos, written + n);
            if (const CompressorFailure failure = sink.put_at(written, output, n)) {
                fail_write(relay, failure);
                return;
            }
            continue;
        }
        if (const CompressorFailure failure = sink.put(output, n)) {
            finish(relay, failure);
            return;
        }
        pass_turn(relay, k, base * 8 + pos, written + n);
    }
}

// One thread of the decoding when every code is 8 bits: the stream is raw_length bytes, each
// standing for one output byte, then the final byte, all filler.
void map_units(Decoder& d, unsigned thread, Relay& relay, int fd, OutputSink& sink) {
    DecodeScratch& scratch = d.scratch[thread];
    const std::uint64_t unit_size = d.unit_size;
    const std::uint64_t units = (d.stream_bytes + unit_size - 1) / unit_size;
    const std::uint64_t raw_length = d.header.raw_length;
    std::uint64_t k = 0;
    bool known = false;
    std::uint64_t start = 0;
    std::uint64_t written = 0;
    while (take_unit(relay, units, k, known, start, written)) {
        const std::uint64_t first = k * unit_size;
        const std::uint64_t last = std::min(first + unit_size, d.stream_bytes);
        const CompressorFailure unread = read_stream(d, fd, scratch.stream, first, last, last);
        const auto n = static_cast<std::size_t>(std::min(last, raw_length) - first);
        if (!unread) {
            d.tables.map_bytes(d.tables.byte_symbols, scratch.stream, scratch.stream, n);
        }
        if (sink.by_position()) {
            // The bytes go where they came from: no unit waits for another.
            if (unread) {
                finish(relay, unread);
                return;
            }
            if (const CompressorFailure failure = sink.put_at(first, scratch.stream, n)) {
                fail_write(relay, failure);
                return;
            }
            if (last == d.stream_bytes) {
                finish(relay, scratch.stream[n] == 0 ? SUCCEEDED
                                                     : CompressorFailure{What::filler_not_zero, 0});
            }
            continue;
        }
        if (!known && !wait_turn(relay, k, start, written)) {
            return;
        }
        if (unread) {
            finish(relay, unread);
            return;
        }
        if (const CompressorFailure failure = sink.put(scratch.stream, n)) {
            finish(relay, failure);
            return;
        }
        if (last == d.stream_bytes) {
            finish(relay, scratch.stream[n] == 0 ? SUCCEEDED
                                                 : CompressorFailure{What::filler_not_zero, 0});
            return;
        }
        pass_turn(relay, k, 0, written + n);
    }
}

// No codes: an empty input, or raw_length copies of the one value kept in the final byte.
CompressorFailure decode_lone_value(Decoder& d, int fd, OutputSink& sink) {
    if (d.stream_bytes != 1) {
        return {d.stream_bytes == 0 ? What::stream_short : What::stream_too_long, 0};
    }
    std::uint8_t c = 0;
    if (const CompressorFailure failure = read_stream(d, fd, &c, 0, 1, 1)) {
        return failure;
    }
    if (d.header.raw_length == 0 && c != 0) {
        return {What::filler_not_zero, 0};
    }
    std::uint8_t* block = d.scratch[0].output;
    const std::size_t capacity = sizeof d.scratch[0].output;
    std::memset(block, c, capacity);
    std::uint64_t left = d.header.raw_length;
    while (left > 0) {
        const std::size_t n = left < capacity ? static_cast<std::size_t>(left) : capacity;
        if (const CompressorFailure failure = sink.put(block, n)) {
            return failure;
        }
        left -= n;
    }
    return SUCCEEDED;
}

}  // namespace

CompressorFailure decode_stream(Decoder& d, int input_fd, int output, unsigned threads) {
    if (d.unit_size == 0) {
        d.unit_size =
            std::clamp<std::size_t>(DECODE_UNIT_SPAN / std::max(threads, 1u) / 4096 * 4096,
                                    DECODE_UNIT_LEAST, DECODE_UNIT_CAPACITY);
    }
    // Units small enough that their symbols fit a thread's output.
    d.unit_size = std::min<std::size_t>(
        d.unit_size, std::max<std::size_t>(1, DECODE_OUTPUT_CAPACITY * d.tables.shortest / 8));
    const std::uint64_t units = (d.stream_bytes + d.unit_size - 1) / d.unit_size;
    const unsigned most = d.tables.all_bytes ? COPY_MAX_THREADS : MAX_THREADS;
    const unsigned count = static_cast<unsigned>(
        std::min<std::uint64_t>({std::max(threads, 1u), std::max<std::uint64_t>(units, 1), most}));
    OutputSink sink;
    sink.open(output, count, POSITIONED_WRITES_FROM, d.header.raw_length);
    const DecodeTables& t = d.tables;
    reserve_output(sink.fd(), d.header.raw_length);
    if (!t.has_codes) {
        const CompressorFailure failure = decode_lone_value(d, input_fd, sink);
        sink.end_at(d.header.raw_length);
        return failure;
    }
    if (t.all_bytes && d.stream_bytes != std::uint64_t{d.header.raw_length} + 1) {
        return {d.stream_bytes <= d.header.raw_length ? What::stream_short : What::stream_too_long,
                0};
    }
    if (d.stream_bytes == 0) {
        return {What::stream_short, 0};
    }
    Relay relay;
    auto work = [&](unsigned thread) {
        if (t.all_bytes) {
            map_units(d, thread, relay, input_fd, sink);
        } else {
            decode_units(d, thread, relay, input_fd, sink);
        }
    };
    run_threads(count, work);
    sink.end_at(d.header.raw_length);
    return relay.failure ? relay.failure : relay.late_write;
}

CompressorFailure decompress(Decoder& d, int input_fd, std::uint64_t file_size,
                             DecompressSteps& steps, unsigned threads,
                             const CpuFeatures& features) {
    steps.begin_step(1);
    if (const CompressorFailure failure = read_header(d, input_fd, file_size)) {
        return failure;
    }
    steps.begin_step(2);
    if (const CompressorFailure failure = check_header(d)) {
        return failure;
    }
    steps.begin_step(3);
    build_tables(d, features);
    steps.begin_step(4);
    int output = -1;
    if (const CompressorFailure failure = steps.open_output(output)) {
        return failure;
    }
    return decode_stream(d, input_fd, output, threads);
}

}  // namespace compressor
