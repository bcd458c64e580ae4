#include "compressor/encode/compress.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>

#include "compressor/common/block_io.h"
#include "compressor/common/input_hash.h"
#include "compressor/common/ordered_pass.h"
#include "compressor/encode/code_tree.h"

namespace compressor {

namespace {

// The hash of a reading is the sum over its units of the hash of each unit's bytes seeded by
// the unit's number, so that the units may be hashed in any order and by any thread.

constexpr std::uint64_t LONGEST_INPUT = UINT32_MAX;

// Adds the byte counts of one unit to those of its range.
void count_unit(Encoder& e, EncodeScratch& scratch, std::uint64_t range, const std::uint8_t* data,
                std::size_t n) {
    clear_counts(scratch.counts);
    count_block(scratch.counts, data, n);
    RangeCounts& counts = e.range_counts[range];
    for (std::size_t v = 0; v < 256; ++v) {
        counts[v] += static_cast<std::uint32_t>(scratch.counts.totals[v]);
    }
}

// The units of range r of an input of `units` units: [first, last).
void range_units(const Encoder& e, std::uint64_t r, std::uint64_t units, std::uint64_t& first,
                 std::uint64_t& last) {
    first = std::min(r * e.units_per_range, units);
    last = r + 1 == ENCODE_RANGES ? units : std::min(first + e.units_per_range, units);
}

// What one thread of the first reading found: where the first of its units that came back short
// ended (the end of the file), the furthest any of its units with data reached (beyond the end
// only if the file grew meanwhile), and the hash of its units.
struct CountFound {
    std::uint64_t end = UINT64_MAX;
    std::uint64_t reached = 0;
    std::uint64_t hash = 0;
};

// One thread of the first reading: each range it takes, unit by unit in order. The range that
// shows the end of the file ends the pass: no range after it is taken.
class CountRanges {
  public:
    CountRanges(Encoder& e, EncodeScratch& scratch, FreePass& pass, int fd, HashKernel hash_unit,
                CountFound& found)
        : e_(e), scratch_(scratch), pass_(pass), fd_(fd), hash_unit_(hash_unit), found_(found) {}

    bool begin(std::uint64_t r, const NothingHanded*) {
        const std::uint64_t unit = e_.unit_size;
        const std::uint64_t first = r * e_.units_per_range;
        const std::uint64_t last = r + 1 == ENCODE_RANGES ? UINT64_MAX : first + e_.units_per_range;
        for (std::uint64_t k = first; k < last && k * unit <= LONGEST_INPUT; ++k) {
            std::size_t n = 0;
            if (const CompressorFailure failure = read_at(fd_, scratch_.input, unit, k * unit, n)) {
                pass_.end(failure);
                return false;
            }
            if (n > 0) {
                count_unit(e_, scratch_, r, scratch_.input, n);
                found_.hash += hash_unit_(scratch_.input, n, k);
                found_.reached = std::max(found_.reached, k * unit + n);
            }
            if (n < unit) {
                found_.end = std::min(found_.end, k * unit + n);
                pass_.end(SUCCEEDED);
                return false;
            }
        }
        return true;
    }

  private:
    Encoder& e_;
    EncodeScratch& scratch_;
    FreePass& pass_;
    const int fd_;
    const HashKernel hash_unit_;
    CountFound& found_;
};

// The first reading of an input that can be read only once: counted on one thread while it is
// copied, then read from the copy. Its size shows only at its end, so the ranges start one unit
// long and double (each pair of ranges counted as one) whenever the units outgrow them.
CompressorFailure count_while_copying(Encoder& e, Input& input, HashKernel hash_unit) {
    EncodeScratch& scratch = e.scratch[0];
    e.units_per_range = 1;
    std::uint64_t hash = 0;
    std::uint64_t total = 0;
    const CompressorFailure failure =
        input.read_once(scratch.input, e.unit_size, LONGEST_INPUT, total,
                        [&](const std::uint8_t* data, std::size_t n, std::uint64_t k) {
                            while (k / e.units_per_range >= ENCODE_RANGES) {
                                for (std::size_t r = 0; r < ENCODE_RANGES / 2; ++r) {
                                    for (std::size_t v = 0; v < 256; ++v) {
                                        e.range_counts[r][v] =
                                            e.range_counts[2 * r][v] + e.range_counts[2 * r + 1][v];
                                    }
                                }
                                for (std::size_t r = ENCODE_RANGES / 2; r < ENCODE_RANGES; ++r) {
                                    e.range_counts[r].fill(0);
                                }
                                e.units_per_range *= 2;
                            }
                            count_unit(e, scratch, k / e.units_per_range, data, n);
                            hash += hash_unit(data, n, k);
                        });
    if (failure) {
        return failure;
    }
    e.raw_length = static_cast<std::uint32_t>(total);
    input.remember_hash(hash);
    return SUCCEEDED;
}

// The lone value of an input made of one byte value only, or -1.
int lone_value(const Encoder& e) {
    int value = -1;
    int present = 0;
    for (int v = 0; v < 256; ++v) {
        if (e.frequency_table[static_cast<std::size_t>(v)] != 0) {
            ++present;
            value = v;
        }
    }
    return present == 1 ? value : -1;
}

std::uint64_t units_of(const Encoder& e) {
    return (std::uint64_t{e.raw_length} + e.unit_size - 1) / e.unit_size;
}

// Reads unit k (`want` bytes) into `scratch`; input_changed when the input gives fewer, or a read
// failed (with its reason).
CompressorFailure read_unit(const Encoder& e, EncodeScratch& scratch, int fd, std::uint64_t k,
                            std::size_t& want) {
    const std::uint64_t at = k * e.unit_size;
    want = static_cast<std::size_t>(std::min<std::uint64_t>(e.unit_size, e.raw_length - at));
    std::size_t got = 0;
    const CompressorFailure failure = read_at(fd, scratch.input, want, at, got);
    if (failure || got != want) {
        return {What::input_changed, failure.reason};
    }
    return SUCCEEDED;
}

// The second reading on one thread: the writer's pending bits carry from unit to unit, and no
// unit is moved into place (a plain loop: the units placed by OrderedPass are each packed as if
// they began the stream, then shifted to their first bit).
CompressorFailure encode_in_order(Encoder& e, const Input& input, OutputSink& sink,
                                  HashKernel hash_unit, std::uint64_t& written, std::uint8_t& last,
                                  std::uint64_t& hash) {
    EncodeScratch& scratch = e.scratch[0];
    BitWriter writer;
    for (std::uint64_t k = 0, units = units_of(e); k < units; ++k) {
        std::size_t n = 0;
        if (const CompressorFailure failure = read_unit(e, scratch, input.fd(), k, n)) {
            return failure;
        }
        hash += hash_unit(scratch.input, n, k);
        writer.next = scratch.output;
        encode(e.pair_table, scratch.input, n, writer);
        const auto full = static_cast<std::size_t>(writer.next - scratch.output);
        if (const CompressorFailure failure = sink.put(scratch.output, full)) {
            return failure;
        }
        written += full;
    }
    last = writer.last_byte();
    return SUCCEEDED;
}

// Moves the first `bits` bits of `data` `shift` (1..7) bits on: `data` then starts with `shift`
// zero bits followed by them. The bytes behind the bits, up to 8 past the end, must be 0.
void shift_bits(std::uint8_t* data, std::uint64_t bits, unsigned shift) {
    const auto bytes = static_cast<std::size_t>((bits + shift + 7) / 8);
    std::size_t j = bytes;
#if defined(__SSE2__)
    // From the end backwards, sixteen bytes at a time: each byte's high bits move down, and the
    // low bits of the byte before (not moved yet) fill the top.
    const __m128i low_mask = _mm_set1_epi8(static_cast<char>(0xFFu >> shift));
    const __m128i high_mask = _mm_set1_epi8(static_cast<char>((0xFFu << (8 - shift)) & 0xFFu));
    const __m128i right = _mm_cvtsi32_si128(static_cast<int>(shift));
    const __m128i left = _mm_cvtsi32_si128(static_cast<int>(8 - shift));
    while (j >= 17) {
        j -= 16;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j - 1));
        const __m128i moved = _mm_or_si128(_mm_and_si128(_mm_srl_epi16(v, right), low_mask),
                                           _mm_and_si128(_mm_sll_epi16(before, left), high_mask));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(data + j), moved);
    }
#endif
    // From the end backwards, eight bytes at a time: each takes the low bits of the byte before.
    while (j >= 9) {
        j -= 8;
        std::uint64_t w = 0;
        std::memcpy(&w, data + j, 8);
        w = __builtin_bswap64(w);
        const std::uint64_t moved = (w >> shift) | (std::uint64_t{data[j - 1]} << (64 - shift));
        const std::uint64_t stored = __builtin_bswap64(moved);
        std::memcpy(data + j, &stored, 8);
    }
    while (j > 0) {
        --j;
        const unsigned before = j > 0 ? data[j - 1] : 0u;
        data[j] = static_cast<std::uint8_t>((data[j] >> shift) | (before << (8 - shift)));
    }
}

// What a unit of the second reading receives from the unit before: at its placing step the bit
// where it begins; at its writing step the pending bits behind the units written (the rest 0)
// and the bytes they wrote.
struct Placing {
    std::uint64_t start = 0;
    std::uint8_t carry = 0;
    std::uint64_t written = 0;
};
constexpr unsigned PLACE = 0;
constexpr unsigned WRITE = 1;
using EncodePass = OrderedPass<Placing, 2>;

// One thread of the second reading unit by unit. Free: the unit is packed as if it began the
// stream. Placing: it learns its first bit, and shifts its bits there once it has handed on
// the next unit's; written by position, all its bytes but a first one shared with the unit
// before go out at once. Writing: it merges the partly filled byte left by the units before it
// into its first byte and writes the bytes not written yet.
class EncodeUnits {
  public:
    EncodeUnits(const Encoder& e, EncodeScratch& scratch, EncodePass& pass, int fd,
                OutputSink& sink, HashKernel hash_unit, std::uint64_t& hash)
        : e_(e),
          scratch_(scratch),
          pass_(pass),
          fd_(fd),
          sink_(sink),
          hash_unit_(hash_unit),
          hash_(hash) {}

    bool begin(std::uint64_t k, const Placing*) {
        std::size_t n = 0;
        if (const CompressorFailure failure = read_unit(e_, scratch_, fd_, k, n)) {
            pass_.end(failure);
            return false;
        }
        hash_ += hash_unit_(scratch_.input, n, k);
        std::uint8_t* const out = scratch_.output;
        BitWriter writer{0, 0, out};
        encode(e_.pair_table, scratch_.input, n, writer);
        const auto full = static_cast<std::size_t>(writer.next - out);
        out[full] = writer.last_byte();
        std::memset(out + full + 1, 0, 8);
        bits_ = 8 * std::uint64_t{full} + writer.pending;
        return true;
    }

    bool step(unsigned s, std::uint64_t, Placing& handed) {
        std::uint8_t* const out = scratch_.output;
        if (s == PLACE) {
            start_ = handed.start;
            handed.start = start_ + bits_;
            return true;
        }
        out[0] = static_cast<std::uint8_t>(out[0] | handed.carry);
        const CompressorFailure failure =
            sink_.by_position() ? sink_.put_at(start_ / 8, out, shared_) : sink_.put(out, whole_);
        if (failure) {
            pass_.end(failure);
            return false;
        }
        handed.carry = (shift_ + bits_) % 8 != 0 ? out[whole_] : 0;
        handed.written += whole_;
        return true;
    }

    bool after(unsigned s, std::uint64_t) {
        if (s != PLACE) {
            return true;
        }
        std::uint8_t* const out = scratch_.output;
        shift_ = static_cast<unsigned>(start_ & 7);
        if (shift_ != 0) {
            shift_bits(out, bits_, shift_);
        }
        whole_ = static_cast<std::size_t>((shift_ + bits_) / 8);
        shared_ = shift_ != 0 && whole_ > 0 ? 1 : 0;
        if (sink_.by_position()) {
            if (const CompressorFailure failure =
                    sink_.put_at(start_ / 8 + shared_, out + shared_, whole_ - shared_)) {
                pass_.end(failure);
                return false;
            }
        }
        return true;
    }

  private:
    const Encoder& e_;
    EncodeScratch& scratch_;
    EncodePass& pass_;
    const int fd_;
    OutputSink& sink_;
    const HashKernel hash_unit_;
    std::uint64_t& hash_;
    // The unit in hand: its bits, the bit it begins at, its bits' shift within their first byte,
    // the whole bytes it completes from there, and whether the first is shared with the unit
    // before (written in turn).
    std::uint64_t bits_ = 0;
    std::uint64_t start_ = 0;
    unsigned shift_ = 0;
    std::size_t whole_ = 0;
    std::size_t shared_ = 0;
};

// Where each range's bits go: its first bit in the stream, how many it has (by the counts of the
// first reading), and what its thread leaves for the byte it shares with the ranges before it
// and the byte it shares with those after it.
struct RangePlan {
    std::uint64_t start = 0;
    std::uint64_t bits = 0;
    std::uint8_t head = 0;   // the first byte it completed, its bits before `start` 0
    std::uint8_t tail = 0;   // its partly filled last byte, its other bits 0
    bool completes = false;  // whether it completed any byte (head is then set)
};

// One thread of the second reading by ranges: each range is packed from its own first bit and
// its whole bytes written by position as they come, so that no range waits for another. A byte
// shared by two ranges is written by the one that completes it with the other's bits 0; the
// caller puts those together afterwards.
class EncodeRanges {
  public:
    EncodeRanges(const Encoder& e, EncodeScratch& scratch, FreePass& pass, RangePlan* plans, int fd,
                 const OutputSink& sink, HashKernel hash_unit, std::uint64_t& hash)
        : e_(e),
          scratch_(scratch),
          pass_(pass),
          plans_(plans),
          fd_(fd),
          sink_(sink),
          hash_unit_(hash_unit),
          hash_(hash) {}

    bool begin(std::uint64_t r, const NothingHanded*) {
        std::uint8_t* const out = scratch_.output;
        RangePlan& plan = plans_[r];
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        range_units(e_, r, units_of(e_), first, last);
        BitWriter writer{0, static_cast<unsigned>(plan.start & 7), out};
        std::uint64_t at = plan.start / 8;  // where the first byte of `out` goes
        // The bytes of several units are written together while the buffer has room for the
        // next unit's (at most two bytes for each of its bytes, and the writer's 8 past them):
        // fewer, larger writes, each taking the file's lock once.
        const std::size_t room = sizeof scratch_.output - 2 * e_.unit_size - 8;
        for (std::uint64_t k = first; k < last; ++k) {
            std::size_t n = 0;
            if (const CompressorFailure failure = read_unit(e_, scratch_, fd_, k, n)) {
                pass_.end(failure);
                return false;
            }
            hash_ += hash_unit_(scratch_.input, n, k);
            encode(e_.pair_table, scratch_.input, n, writer);
            const auto full = static_cast<std::size_t>(writer.next - out);
            if (full == 0 || (full < room && k + 1 < last)) {
                continue;
            }
            if (!plan.completes) {
                plan.completes = true;
                plan.head = out[0];
            }
            if (const CompressorFailure failure = sink_.put_at(at, out, full)) {
                pass_.end(failure);
                return false;
            }
            at += full;
            writer.next = out;
        }
        plan.tail = writer.last_byte();
        // Other bytes than the first reading's give another count of bits (and another hash):
        // the ranges would overlap.
        if (8 * at + writer.pending != plan.start + plan.bits) {
            pass_.end(CompressorFailure{What::input_changed, 0});
            return false;
        }
        return true;
    }

  private:
    const Encoder& e_;
    EncodeScratch& scratch_;
    FreePass& pass_;
    RangePlan* const plans_;
    const int fd_;
    const OutputSink& sink_;
    const HashKernel hash_unit_;
    std::uint64_t& hash_;
};

// After EncodeRanges: writes each byte shared by ranges, the bits of all of them together.
// Gives the whole bytes of the stream in `written` and the partly filled last byte in `last`.
CompressorFailure join_ranges(const RangePlan* plans, const OutputSink& sink,
                              std::uint64_t& written, std::uint8_t& last) {
    std::uint64_t open = 0;  // the byte the ranges so far left partly filled, with `bits`
    std::uint8_t bits = 0;
    for (std::size_t r = 0; r < ENCODE_RANGES; ++r) {
        const RangePlan& plan = plans[r];
        if (plan.bits == 0) {
            continue;
        }
        const std::uint64_t first = plan.start / 8;
        const std::uint64_t end = plan.start + plan.bits;
        if (!plan.completes) {
            // Within one byte, which the ranges before left open (or the very first byte).
            bits = static_cast<std::uint8_t>(bits | plan.tail);
            open = first;
            continue;
        }
        if (plan.start % 8 != 0) {
            const auto joined = static_cast<std::uint8_t>(bits | plan.head);
            if (const CompressorFailure failure = sink.put_at(first, &joined, 1)) {
                return failure;
            }
        }
        open = end / 8;
        bits = end % 8 != 0 ? plan.tail : 0;
    }
    written = open;
    last = bits;
    return SUCCEEDED;
}

// The sum of the hashes the threads of a pass found.
std::uint64_t sum_of(const std::uint64_t* hashes, unsigned threads) {
    std::uint64_t sum = 0;
    for (unsigned t = 0; t < threads; ++t) {
        sum += hashes[t];
    }
    return sum;
}

}  // namespace

CompressorFailure count_frequencies(Encoder& e, Input& input, unsigned threads,
                                    const CpuFeatures& features) {
    const HashKernel hash_unit = choose_hash(features);
    if (e.unit_size == 0) {
        e.unit_size =
            std::clamp<std::size_t>(ENCODE_UNIT_SPAN / std::max(threads, 1u) / 4096 * 4096,
                                    ENCODE_UNIT_LEAST, ENCODE_UNIT_CAPACITY);
    }
    for (RangeCounts& counts : e.range_counts) {
        counts.fill(0);
    }
    if (input.sequential()) {
        if (const CompressorFailure failure = count_while_copying(e, input, hash_unit)) {
            return failure;
        }
    } else {
        // The ranges cover the size the file reports; the last one takes whatever follows.
        const std::uint64_t reported_units = (input.size() + e.unit_size - 1) / e.unit_size;
        e.units_per_range =
            std::max<std::uint64_t>(1, (reported_units + ENCODE_RANGES - 1) / ENCODE_RANGES);
        // No more threads than the size the file reports has units (the reading goes on to its
        // end, whatever it reports).
        const auto count = static_cast<unsigned>(std::clamp<std::uint64_t>(
            std::min<std::uint64_t>(threads, reported_units), 1, MAX_THREADS));
        // The ranges that begin within the longest input.
        const std::uint64_t ranges = std::min<std::uint64_t>(
            ENCODE_RANGES, LONGEST_INPUT / (e.units_per_range * e.unit_size) + 1);
        CountFound found[MAX_THREADS];
        FreePass pass(ranges, 0);
        pass.run(count, [&](unsigned t) {
            return CountRanges(e, e.scratch[t], pass, input.fd(), hash_unit, found[t]);
        });
        if (pass.failure()) {
            return pass.failure();
        }
        std::uint64_t end = UINT64_MAX;
        std::uint64_t reached = 0;
        std::uint64_t hash = 0;
        for (unsigned t = 0; t < count; ++t) {
            end = std::min(end, found[t].end);
            reached = std::max(reached, found[t].reached);
            hash += found[t].hash;
        }
        if (end > LONGEST_INPUT) {
            return {What::too_large, 0};
        }
        if (reached > end) {
            return {What::input_changed, 0};  // grew while it was read
        }
        e.raw_length = static_cast<std::uint32_t>(end);
        input.remember_hash(hash);
    }
    for (const RangeCounts& counts : e.range_counts) {
        for (std::size_t v = 0; v < 256; ++v) {
            e.frequency_table[v] += counts[v];
        }
    }
    return SUCCEEDED;
}

CompressorFailure compress_file(Encoder& e, const Input& input, int output, unsigned threads,
                                const CpuFeatures& features) {
    make_pair_table(e.code_table, e.code_lengths, e.pair_table, features);
    const HashKernel hash_unit = choose_hash(features);
    const std::uint64_t units = units_of(e);
    const auto count =
        static_cast<unsigned>(std::min<std::uint64_t>(std::clamp(threads, 1u, MAX_THREADS), units));
    std::uint64_t code_bits = 0;
    for (std::size_t v = 0; v < 256; ++v) {
        code_bits += static_cast<std::uint64_t>(e.frequency_table[v]) * e.code_lengths[v];
    }
    OutputSink sink;
    sink.open(output, count, ENCODE_POSITIONED_WRITES_FROM, code_bits / 8 + 1);
    std::uint64_t written = 0;
    std::uint8_t last = 0;
    std::uint64_t hash = 0;
    std::uint64_t hashes[MAX_THREADS] = {};
    if (count <= 1) {
        if (const CompressorFailure failure =
                encode_in_order(e, input, sink, hash_unit, written, last, hash)) {
            return failure;
        }
    } else if (sink.by_position()) {
        RangePlan plans[ENCODE_RANGES];
        std::uint64_t start = 0;
        for (std::size_t r = 0; r < ENCODE_RANGES; ++r) {
            std::uint64_t bits = 0;
            for (std::size_t v = 0; v < 256; ++v) {
                bits += std::uint64_t{e.range_counts[r][v]} * e.code_lengths[v];
            }
            plans[r].start = start;
            plans[r].bits = bits;
            start += bits;
        }
        FreePass pass(ENCODE_RANGES, 0);
        pass.run(count, [&](unsigned t) {
            return EncodeRanges(e, e.scratch[t], pass, plans, input.fd(), sink, hash_unit,
                                hashes[t]);
        });
        if (pass.failure()) {
            return pass.failure();
        }
        hash = sum_of(hashes, count);
        if (hash == input.hash()) {
            if (const CompressorFailure failure = join_ranges(plans, sink, written, last)) {
                return failure;
            }
        }
    } else {
        EncodePass pass(units, 2);
        pass.run(count, [&](unsigned t) {
            return EncodeUnits(e, e.scratch[t], pass, input.fd(), sink, hash_unit, hashes[t]);
        });
        if (pass.failure()) {
            return pass.failure();
        }
        written = pass.handed(WRITE).written;
        last = pass.handed(WRITE).carry;
        hash = sum_of(hashes, count);
    }
    if (hash != input.hash() || !input.ends_at(e.raw_length)) {
        return {What::input_changed, 0};
    }
    if (const int value = lone_value(e); value >= 0) {
        last = static_cast<std::uint8_t>(value);
    }
    if (const CompressorFailure failure =
            sink.by_position() ? sink.put_at(written, &last, 1) : sink.put(&last, 1)) {
        return failure;
    }
    sink.end_at(written + 1);
    e.compressed_length = written + 1;
    return SUCCEEDED;
}

}  // namespace compressor
