#include "compressor/decode/decompress.h"

#include <algorithm>
#include <cstring>

#include "compressor/common/block_io.h"
#include "compressor/common/ordered_pass.h"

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

// What a unit of a decoding receives from the unit before, in its turn: where the true decoding
// of the stream stands, and the symbols placed so far.
struct Truth {
    std::uint64_t end = 0;
    std::uint64_t written = 0;
};
using DecodePass = OrderedPass<Truth, 1>;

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

// One thread of the general decoding. Free: a unit is decoded from the true start when that is
// known as its thread takes it, otherwise from a start guessed LEAD_BYTES before the unit. In
// its turn it is decoded again when the guess was wrong, or when it holds the end of the output
// and the decoding must stop exactly there, and its output is written: in order before it hands
// on, by position after.
class DecodeUnits {
  public:
    DecodeUnits(const Decoder& d, DecodeScratch& scratch, DecodePass& pass, int fd,
                OutputSink& sink)
        : d_(d),
          scratch_(scratch),
          pass_(pass),
          fd_(fd),
          sink_(sink),
          units_((d.stream_bytes + d.unit_size - 1) / d.unit_size) {}

    bool begin(std::uint64_t k, const Truth* known) {
        const DecodeTables& t = d_.tables;
        const std::uint64_t first = k * d_.unit_size;
        const std::uint64_t last = std::min(first + d_.unit_size, d_.stream_bytes);
        base_ = first - std::min<std::uint64_t>(LEAD_BYTES, first);
        limit_ = (last - base_) * 8;
        known_ = known != nullptr;
        unread_ =
            read_stream(d_, fd_, scratch_.stream, base_, last + STREAM_PAD, last + STREAM_PAD);
        out_ = output();
        if (unread_) {
            return true;  // the unit says so in its turn
        }
        if (known_) {
            began_ = known->end - base_ * 8;
            pos_ = began_;
            t.decode_lanes(t, scratch_.stream, pos_, limit_, out_,
                           stop_after(d_.header.raw_length - known->written));
        } else {
            began_ = guess_boundary(t, scratch_.stream, 0, (first - base_) * 8);
            pos_ = began_;
            t.decode_lanes(t, scratch_.stream, pos_, limit_, out_, output_end());
        }
        return true;
    }

    bool step(unsigned, std::uint64_t k, Truth& truth) {
        if (unread_) {
            pass_.end(unread_);
            return false;
        }
        const DecodeTables& t = d_.tables;
        std::uint8_t* const output = scratch_.output;
        const std::uint64_t need = d_.header.raw_length - truth.written;
        const std::uint64_t start = truth.end - base_ * 8;
        if (!known_ && (began_ != start || static_cast<std::uint64_t>(out_ - output) > need)) {
            pos_ = start;
            out_ = output;
            t.decode_lanes(t, scratch_.stream, pos_, limit_, out_, stop_after(need));
        }
        const auto n = static_cast<std::size_t>(out_ - output);
        if (n == need) {
            // The output is complete: its last code must end in the final byte of the stream.
            CompressorFailure failure = check_end(d_, scratch_.stream, base_, pos_);
            if (!failure) {
                failure = sink_.by_position() ? sink_.put_at(truth.written, output, n)
                                              : sink_.put(output, n);
            }
            pass_.end(failure);
            return false;
        }
        if (k + 1 == units_) {
            pass_.end(CompressorFailure{What::stream_short, 0});
            return false;
        }
        if (!sink_.by_position()) {
            if (const CompressorFailure failure = sink_.put(output, n)) {
                pass_.end(failure);
                return false;
            }
        }
        // By position, the place of this unit's output is known: the next unit goes on while
        // this one is written.
        at_ = truth.written;
        truth.end = base_ * 8 + pos_;
        truth.written += n;
        return true;
    }

    bool after(unsigned, std::uint64_t) {
        if (sink_.by_position()) {
            const auto n = static_cast<std::size_t>(out_ - output());
            if (const CompressorFailure failure = sink_.put_at(at_, output(), n)) {
                pass_.end(failure);
                return false;
            }
        }
        return true;
    }

  private:
    std::uint8_t* output() const { return scratch_.output; }
    std::uint8_t* output_end() const { return scratch_.output + sizeof scratch_.output - 8; }
    // The end of the output for `need` more symbols.
    std::uint8_t* stop_after(std::uint64_t need) const {
        return need < static_cast<std::uint64_t>(output_end() - output()) ? output() + need
                                                                          : output_end();
    }

    const Decoder& d_;
    DecodeScratch& scratch_;
    DecodePass& pass_;
    const int fd_;
    OutputSink& sink_;
    const std::uint64_t units_;
    // The unit in hand: the stream byte its buffer starts at, its bits from there, whether it
    // was decoded from the true start, why it could not be read, where this decoding of it
    // started and stands, the end of its output, and where the output goes.
    std::uint64_t base_ = 0;
    std::uint64_t limit_ = 0;
    bool known_ = false;
    CompressorFailure unread_;
    std::uint64_t began_ = 0;
    std::uint64_t pos_ = 0;
    std::uint8_t* out_ = nullptr;
    std::uint64_t at_ = 0;
};

// One thread of the decoding when every code is 8 bits: the stream is raw_length bytes, each
// standing for one output byte, then the final byte, all filler. Written by position, the bytes
// go where they came from and no unit waits for another (the pass has no ordered step); in
// order, each unit writes in its turn.
class MapUnits {
  public:
    MapUnits(const Decoder& d, DecodeScratch& scratch, DecodePass& pass, int fd, OutputSink& sink)
        : d_(d), scratch_(scratch), pass_(pass), fd_(fd), sink_(sink) {}

    bool begin(std::uint64_t k, const Truth*) {
        const std::uint64_t first = k * d_.unit_size;
        last_ = std::min(first + d_.unit_size, d_.stream_bytes);
        unread_ = read_stream(d_, fd_, scratch_.stream, first, last_, last_);
        n_ = static_cast<std::size_t>(std::min<std::uint64_t>(last_, d_.header.raw_length) - first);
        if (!unread_) {
            d_.tables.map_bytes(d_.tables.byte_symbols, scratch_.stream, scratch_.stream, n_);
        }
        if (!sink_.by_position()) {
            return true;
        }
        if (unread_) {
            pass_.end(unread_);
            return false;
        }
        if (const CompressorFailure failure = sink_.put_at(first, scratch_.stream, n_)) {
            pass_.end(failure);
            return false;
        }
        return last_ != d_.stream_bytes || end();
    }

    bool step(unsigned, std::uint64_t, Truth& truth) {
        if (unread_) {
            pass_.end(unread_);
            return false;
        }
        if (const CompressorFailure failure = sink_.put(scratch_.stream, n_)) {
            pass_.end(failure);
            return false;
        }
        truth.written += n_;
        return last_ != d_.stream_bytes || end();
    }

    bool after(unsigned, std::uint64_t) { return true; }

  private:
    // The unit holds the end of the stream: the pass ends, and succeeds when the final byte is
    // filler only. False.
    bool end() {
        pass_.end(scratch_.stream[n_] == 0 ? SUCCEEDED
                                           : CompressorFailure{What::filler_not_zero, 0});
        return false;
    }

    const Decoder& d_;
    DecodeScratch& scratch_;
    DecodePass& pass_;
    const int fd_;
    OutputSink& sink_;
    std::uint64_t last_ = 0;  // the stream byte behind the unit in hand
    std::size_t n_ = 0;       // its output bytes
    CompressorFailure unread_;
};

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
    DecodePass pass(units, t.all_bytes && sink.by_position() ? 0 : 1);
    if (t.all_bytes) {
        pass.run(count, [&](unsigned thread) {
            return MapUnits(d, d.scratch[thread], pass, input_fd, sink);
        });
    } else {
        pass.run(count, [&](unsigned thread) {
            return DecodeUnits(d, d.scratch[thread], pass, input_fd, sink);
        });
    }
    sink.end_at(d.header.raw_length);
    return pass.failure();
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
