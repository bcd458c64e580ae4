#include "compressor/decode/decompress.h"

#include <cerrno>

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

DecodeStatus read_header(Decoder& d, int input_fd, std::uint64_t file_size) {
    d.file_size = file_size;
    std::uint8_t bytes[HEADER_SIZE];
    if (file_size < HEADER_SIZE || read_at(input_fd, bytes, HEADER_SIZE, 0) != HEADER_SIZE) {
        return DecodeStatus::header_short;
    }
    parse_header(bytes, d.header);
    d.stream_bytes = file_size - HEADER_SIZE;
    return DecodeStatus::ok;
}

DecodeStatus check_header(const Decoder& d) {
    const DecodeStatus status = check_codes(d.header);
    if (status != DecodeStatus::ok) {
        return status;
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
    DecodeStatus status = DecodeStatus::ok;
    bool write_failed = false;  // a write by position failed
    int write_error = 0;        // its errno, taken in the thread that failed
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

// Ends the decoding with `status` (ok: every byte is written). A failure found after the end
// (by a unit written by position, out of turn) replaces ok.
void finish(Relay& relay, DecodeStatus status) {
    const int why = errno;
    relay.baton.pass_all([&] {
        if (!relay.done || (relay.status == DecodeStatus::ok && status != DecodeStatus::ok)) {
            relay.done = true;
            relay.status = status;
            if (status == DecodeStatus::write_failed) {
                relay.write_error = why;
            }
        }
    });
}

// A write by position failed: the decoding ends, and fails unless it had failed already.
void fail_write(Relay& relay) {
    const int why = errno;
    relay.baton.pass_all([&] {
        if (!relay.write_failed) {
            relay.write_error = why;
        }
        relay.write_failed = true;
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
bool read_stream(const Decoder& d, int fd, std::uint8_t* buffer, std::uint64_t from,
                 std::uint64_t to, std::uint64_t pad_to) {
    const std::uint64_t real_to = std::min(to, d.stream_bytes);
    const auto want = static_cast<std::size_t>(real_to - from);
    if (read_at(fd, buffer, want, HEADER_SIZE + from) != static_cast<ssize_t>(want)) {
        return false;
    }
    std::memset(buffer + want, 0, static_cast<std::size_t>(pad_to - real_to));
    return true;
}

// Whether a decoding that produced the last symbol at bit `pos` of `buffer` (which starts at
// stream byte `base`) ended right: in the final byte of the stream, the rest of it 0.
DecodeStatus check_end(const Decoder& d, const std::uint8_t* buffer, std::uint64_t base,
                       std::uint64_t pos) {
    const std::uint64_t end = base * 8 + pos;
    const std::uint64_t end_byte = end >> 3;
    if (end_byte >= d.stream_bytes) {
        return DecodeStatus::stream_short;
    }
    if (end_byte + 1 < d.stream_bytes) {
        return DecodeStatus::stream_too_long;
    }
    const unsigned filler_mask = 0xFFu >> (end & 7);
    if ((buffer[end_byte - base] & filler_mask) != 0) {
        return DecodeStatus::filler_not_zero;
    }
    return DecodeStatus::ok;
}

// One thread of the general decoding. A unit's thread decodes it from the true start when that
// is known when it takes the unit, otherwise from a start guessed LEAD_BYTES before the unit. In
// its turn it decodes the unit again when the guess was wrong, or when it holds the end of the
// output and the decoding must stop exactly there, and writes its output.
void decode_units(Decoder& d, unsigned lane_index, Relay& relay, int fd, OutputSink& sink) {
    DecodeLane& lane = d.lanes[lane_index];
    const DecodeTables& t = d.tables;
    const std::uint64_t unit_size = d.unit_size;
    const std::uint64_t units = (d.stream_bytes + unit_size - 1) / unit_size;
    const std::uint64_t raw_length = d.header.raw_length;
    std::uint8_t* const output = lane.output;
    std::uint8_t* const output_end = lane.output + sizeof lane.output - 8;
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
        const bool read =
            read_stream(d, fd, lane.stream, base, last + STREAM_PAD, last + STREAM_PAD);
        const std::uint64_t limit = (last - base) * 8;
        std::uint64_t began = 0;  // where this decoding of the unit started
        std::uint64_t pos = 0;
        std::uint8_t* out = output;
        if (read && known) {
            began = start - base * 8;
            pos = began;
            t.decode_lanes(t, lane.stream, pos, limit, out, stop_after(raw_length - written));
        } else if (read) {
            began = guess_boundary(t, lane.stream, 0, (first - base) * 8);
            pos = began;
            t.decode_lanes(t, lane.stream, pos, limit, out, output_end);
        }
        if (!known && !wait_turn(relay, k, start, written)) {
            return;
        }
        if (!read) {
            finish(relay, DecodeStatus::read_failed);
            return;
        }
        const std::uint64_t need = raw_length - written;
        const std::uint64_t truth = start - base * 8;
        if (!known && (began != truth || static_cast<std::uint64_t>(out - output) > need)) {
            pos = truth;
            out = output;
            t.decode_lanes(t, lane.stream, pos, limit, out, stop_after(need));
        }
        const auto n = static_cast<std::size_t>(out - output);
        if (n == need) {
            // The output is complete: its last code must end in the final byte of the stream.
            DecodeStatus status = check_end(d, lane.stream, base, pos);
            if (status == DecodeStatus::ok &&
                !(sink.by_position() ? sink.put_at(written, output, n) : sink.put(output, n))) {
                status = DecodeStatus::write_failed;
            }
            finish(relay, status);
            return;
        }
        if (k + 1 == units) {
            finish(relay, DecodeStatus::stream_short);
            return;
        }
        if (sink.by_position()) {
            // The place of this unit's output is known: the next unit goes on while this one is
            // written.
            pass_turn(relay, k, base * 8 + pos, written + n);
            if (!sink.put_at(written, output, n)) {
                fail_write(relay);
                return;
            }
            continue;
        }
        if (!sink.put(output, n)) {
            finish(relay, DecodeStatus::write_failed);
            return;
        }
        pass_turn(relay, k, base * 8 + pos, written + n);
    }
}

// One thread of the decoding when every code is 8 bits: the stream is raw_length bytes, each
// standing for one output byte, then the final byte, all filler.
void map_units(Decoder& d, unsigned lane_index, Relay& relay, int fd, OutputSink& sink) {
    DecodeLane& lane = d.lanes[lane_index];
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
        const bool read = read_stream(d, fd, lane.stream, first, last, last);
        const auto n = static_cast<std::size_t>(std::min(last, raw_length) - first);
        if (read) {
            d.tables.map_bytes(d.tables.byte_symbols, lane.stream, lane.stream, n);
        }
        if (sink.by_position()) {
            // The bytes go where they came from: no unit waits for another.
            if (!read) {
                finish(relay, DecodeStatus::read_failed);
                return;
            }
            if (!sink.put_at(first, lane.stream, n)) {
                fail_write(relay);
                return;
            }
            if (last == d.stream_bytes) {
                finish(relay,
                       lane.stream[n] == 0 ? DecodeStatus::ok : DecodeStatus::filler_not_zero);
            }
            continue;
        }
        if (!known && !wait_turn(relay, k, start, written)) {
            return;
        }
        if (!read) {
            finish(relay, DecodeStatus::read_failed);
            return;
        }
        if (!sink.put(lane.stream, n)) {
            finish(relay, DecodeStatus::write_failed);
            return;
        }
        if (last == d.stream_bytes) {
            finish(relay, lane.stream[n] == 0 ? DecodeStatus::ok : DecodeStatus::filler_not_zero);
            return;
        }
        pass_turn(relay, k, 0, written + n);
    }
}

// No codes: an empty input, or raw_length copies of the one value kept in the final byte.
DecodeStatus decode_lone_value(Decoder& d, int fd, OutputSink& sink) {
    if (d.stream_bytes != 1) {
        return d.stream_bytes == 0 ? DecodeStatus::stream_short : DecodeStatus::stream_too_long;
    }
    std::uint8_t c = 0;
    if (read_at(fd, &c, 1, HEADER_SIZE) != 1) {
        return DecodeStatus::read_failed;
    }
    if (d.header.raw_length == 0 && c != 0) {
        return DecodeStatus::filler_not_zero;
    }
    std::uint8_t* block = d.lanes[0].output;
    const std::size_t capacity = sizeof d.lanes[0].output;
    std::memset(block, c, capacity);
    std::uint64_t left = d.header.raw_length;
    while (left > 0) {
        const std::size_t n = left < capacity ? static_cast<std::size_t>(left) : capacity;
        if (!sink.put(block, n)) {
            return DecodeStatus::write_failed;
        }
        left -= n;
    }
    return DecodeStatus::ok;
}

}  // namespace

DecodeStatus decode_stream(Decoder& d, int input_fd, std::FILE* output, unsigned threads) {
    if (d.unit_size == 0) {
        d.unit_size =
            std::clamp<std::size_t>(DECODE_UNIT_SPAN / std::max(threads, 1u) / 4096 * 4096,
                                    DECODE_UNIT_LEAST, DECODE_UNIT_CAPACITY);
    }
    // Units small enough that their symbols fit a thread's output.
    d.unit_size = std::min<std::size_t>(
        d.unit_size, std::max<std::size_t>(1, DECODE_OUTPUT_CAPACITY * d.tables.shortest / 8));
    const std::uint64_t units = (d.stream_bytes + d.unit_size - 1) / d.unit_size;
    const unsigned count = static_cast<unsigned>(std::min<std::uint64_t>(
        {std::max(threads, 1u), std::max<std::uint64_t>(units, 1), MAX_THREADS}));
    bool flushed = true;
    OutputSink sink(output, count, flushed);
    if (!flushed) {
        return DecodeStatus::write_failed;
    }
    const DecodeTables& t = d.tables;
    reserve_output(sink.fd(), d.header.raw_length);
    if (!t.has_codes) {
        const DecodeStatus status = decode_lone_value(d, input_fd, sink);
        sink.end_at(d.header.raw_length);
        return status;
    }
    if (t.all_bytes && d.stream_bytes != std::uint64_t{d.header.raw_length} + 1) {
        return d.stream_bytes <= d.header.raw_length ? DecodeStatus::stream_short
                                                     : DecodeStatus::stream_too_long;
    }
    if (d.stream_bytes == 0) {
        return DecodeStatus::stream_short;
    }
    Relay relay;
    auto work = [&](unsigned lane) {
        if (t.all_bytes) {
            map_units(d, lane, relay, input_fd, sink);
        } else {
            decode_units(d, lane, relay, input_fd, sink);
        }
    };
    run_threads(count, work);
    sink.end_at(d.header.raw_length);
    if (relay.write_failed && relay.status == DecodeStatus::ok) {
        errno = relay.write_error;  // errno belongs to each thread: the caller's reason
        return DecodeStatus::write_failed;
    }
    if (relay.status == DecodeStatus::write_failed) {
        errno = relay.write_error;
    }
    return relay.status;
}

DecodeStatus decompress(Decoder& d, int input_fd, std::uint64_t file_size, DecompressSteps& steps,
                        unsigned threads, const CpuFeatures& features) {
    steps.begin_step(1);
    DecodeStatus status = read_header(d, input_fd, file_size);
    if (status != DecodeStatus::ok) {
        return status;
    }
    steps.begin_step(2);
    status = check_header(d);
    if (status != DecodeStatus::ok) {
        return status;
    }
    steps.begin_step(3);
    build_tables(d, features);
    steps.begin_step(4);
    std::FILE* output = steps.open_output();
    if (output == nullptr) {
        return DecodeStatus::output_refused;
    }
    return decode_stream(d, input_fd, output, threads);
}

}  // namespace compressor
