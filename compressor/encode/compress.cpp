#include "compressor/encode/compress.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>

#include "compressor/common/block_io.h"
#include "compressor/common/input_hash.h"
#include "compressor/encode/code_tree.h"

namespace compressor {

namespace {

// The hash of a reading is the sum over its units of the hash of each unit's bytes seeded by
// the unit's number, so that the units may be hashed in any order and by any thread.

constexpr std::uint64_t LONGEST_INPUT = UINT32_MAX;

// What the threads of the first reading share, under the baton.
struct CountShare {
    Baton baton;
    std::uint64_t next_range = 0;
    // The end of the file: where the first unit that came back short ended.
    std::uint64_t end = UINT64_MAX;
    // The furthest any unit with data reached: beyond `end` only if the file grew meanwhile.
    std::uint64_t reached = 0;
    CompressorFailure failure;  // the first read that failed
    std::uint64_t hash = 0;
};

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

// One thread of the first reading: ranges in turn until the end of the file shows, each unit of
// a range in order.
void count_ranges(Encoder& e, unsigned thread, CountShare& share, int fd, HashKernel hash_unit) {
    EncodeScratch& scratch = e.scratch[thread];
    const std::uint64_t unit = e.unit_size;
    std::uint64_t hash = 0;
    for (;;) {
        std::uint64_t r = 0;
        bool go = false;
        share.baton.update([&] {
            const std::uint64_t at = share.next_range * e.units_per_range * unit;
            go = !share.failure && share.next_range < ENCODE_RANGES && at < share.end &&
                 at <= LONGEST_INPUT;
            if (go) {
                r = share.next_range++;
            }
        });
        if (!go) {
            break;
        }
        const std::uint64_t first = r * e.units_per_range;
        const std::uint64_t last = r + 1 == ENCODE_RANGES ? UINT64_MAX : first + e.units_per_range;
        std::uint64_t end = UINT64_MAX;
        std::uint64_t reached = 0;
        CompressorFailure failure;
        for (std::uint64_t k = first; k < last && k * unit <= LONGEST_INPUT; ++k) {
            std::size_t n = 0;
            failure = read_at(fd, scratch.input, unit, k * unit, n);
            if (failure) {
                break;
            }
            if (n > 0) {
                count_unit(e, scratch, r, scratch.input, n);
                hash += hash_unit(scratch.input, n, k);
                reached = k * unit + n;
            }
            if (n < unit) {
                end = k * unit + n;
                break;
            }
        }
        share.baton.update([&] {
            if (!share.failure) {
                share.failure = failure;
            }
            share.end = std::min(share.end, end);
            share.reached = std::max(share.reached, reached);
        });
        if (failure) {
            break;
        }
    }
    share.baton.update([&] { share.hash += hash; });
}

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

// The second reading on one thread: the writer's pending bits carry from unit to unit.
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

// What the threads of the second reading share, under the baton. Units are taken in order; each
// is packed as if it began the stream, then placed: unit `placed` begins at bit `next_start`,
// known as soon as the unit before it is packed. In its turn a unit's thread merges the partly
// filled byte left by the units before it into its first byte and writes its whole bytes.
struct EncodeShare {
    Baton baton;
    std::uint64_t next_unit = 0;
    std::uint64_t placed = 0;
    std::uint64_t next_start = 0;
    std::uint64_t turn = 0;
    std::uint8_t carry = 0;  // the pending bits behind the units written, the rest 0
    std::uint64_t written = 0;
    std::uint64_t hash = 0;
    CompressorFailure failure;  // the first failure, with its reason
};

// Ends a pass of the second reading with `failure` (the first failure counts) and wakes every
// thread that waits in it.
template <class Share>
void fail(Share& share, CompressorFailure failure) {
    share.baton.pass_all([&] {
        if (!share.failure) {
            share.failure = failure;
        }
    });
}

// Takes piece `next` of `limit` pieces of work of a pass for a thread, in `taken`: false once
// none is left or the pass has failed.
template <class Share>
bool take_next(Share& share, std::uint64_t& next, std::uint64_t limit, std::uint64_t& taken) {
    bool go = false;
    share.baton.update([&] {
        go = !share.failure && next < limit;
        if (go) {
            taken = next++;
        }
    });
    return go;
}

// One thread of the second reading.
void encode_units(Encoder& e, unsigned thread, EncodeShare& share, const Input& input,
                  OutputSink& sink, HashKernel hash_unit) {
    EncodeScratch& scratch = e.scratch[thread];
    std::uint8_t* const out = scratch.output;
    const std::uint64_t units = units_of(e);
    std::uint64_t hash = 0;
    std::uint64_t k = 0;
    while (take_next(share, share.next_unit, units, k)) {
        std::size_t n = 0;
        if (const CompressorFailure failure = read_unit(e, scratch, input.fd(), k, n)) {
            fail(share, failure);
            break;
        }
        hash += hash_unit(scratch.input, n, k);
        BitWriter writer{0, 0, out};
        encode(e.pair_table, scratch.input, n, writer);
        const auto full = static_cast<std::size_t>(writer.next - out);
        out[full] = writer.last_byte();
        std::memset(out + full + 1, 0, 8);
        const std::uint64_t bits = 8 * std::uint64_t{full} + writer.pending;

        std::uint64_t start = 0;
        bool placed = false;
        share.baton.wait(
            k, [&] { return share.failure || share.placed == k; },
            [&] {
                placed = !share.failure;
                start = share.next_start;
                share.placed = k + 1;
                share.next_start = start + bits;
            });
        share.baton.pass(k + 1, [] {});  // the next unit can be placed now
        if (!placed) {
            break;
        }
        const auto shift = static_cast<unsigned>(start & 7);
        if (shift != 0) {
            shift_bits(out, bits, shift);
        }
        const std::uint64_t first = start / 8;  // the output byte where the unit begins
        const std::uint64_t total = shift + bits;
        const auto whole = static_cast<std::size_t>(total / 8);
        // By position, all but a first byte shared with the unit before are written at once.
        const std::size_t shared = shift != 0 && whole > 0 ? 1 : 0;
        if (sink.by_position()) {
            if (const CompressorFailure failure =
                    sink.put_at(first + shared, out + shared, whole - shared)) {
                fail(share, failure);
                break;
            }
        }
        std::uint8_t carry = 0;
        bool in_turn = false;
        share.baton.wait(
            k, [&] { return share.failure || share.turn == k; },
            [&] {
                in_turn = !share.failure;
                carry = share.carry;
            });
        if (!in_turn) {
            break;
        }
        out[0] = static_cast<std::uint8_t>(out[0] | carry);
        if (const CompressorFailure failure =
                sink.by_position() ? sink.put_at(first, out, shared) : sink.put(out, whole)) {
            fail(share, failure);
            break;
        }
        const std::uint8_t left = total % 8 != 0 ? out[whole] : 0;
        share.baton.pass(k + 1, [&] {
            share.carry = left;
            share.written += whole;
            ++share.turn;
        });
    }
    share.baton.update([&] { share.hash += hash; });
}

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

struct RangeShare {
    Baton baton;
    std::uint64_t next_range = 0;
    std::uint64_t hash = 0;
    CompressorFailure failure;  // the first failure, with its reason
};

// One thread of the second reading by ranges: each range is packed from its own first bit and
// its whole bytes written by position as they come, so that no thread waits for another. A byte
// shared by two ranges is written by the one that completes it with the other's bits 0; the
// caller puts those together afterwards.
void encode_ranges(Encoder& e, unsigned thread, RangeShare& share, RangePlan* plans,
                   const Input& input, const OutputSink& sink, HashKernel hash_unit) {
    EncodeScratch& scratch = e.scratch[thread];
    std::uint8_t* const out = scratch.output;
    const std::uint64_t units = units_of(e);
    std::uint64_t hash = 0;
    std::uint64_t r = 0;
    while (take_next(share, share.next_range, ENCODE_RANGES, r)) {
        RangePlan& plan = plans[r];
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        range_units(e, r, units, first, last);
        BitWriter writer{0, static_cast<unsigned>(plan.start & 7), out};
        std::uint64_t at = plan.start / 8;  // where the next whole byte goes
        bool failed = false;
        for (std::uint64_t k = first; k < last && !failed; ++k) {
            std::size_t n = 0;
            if (const CompressorFailure failure = read_unit(e, scratch, input.fd(), k, n)) {
                fail(share, failure);
                failed = true;
                break;
            }
            hash += hash_unit(scratch.input, n, k);
            writer.next = out;
            encode(e.pair_table, scratch.input, n, writer);
            const auto full = static_cast<std::size_t>(writer.next - out);
            if (full == 0) {
                continue;
            }
            if (!plan.completes) {
                plan.completes = true;
                plan.head = out[0];
            }
            if (const CompressorFailure failure = sink.put_at(at, out, full)) {
                fail(share, failure);
                failed = true;
                break;
            }
            at += full;
        }
        if (failed) {
            break;
        }
        plan.tail = writer.last_byte();
        // Other bytes than the first reading's give another count of bits (and another hash):
        // the ranges would overlap.
        if (8 * at + writer.pending != plan.start + plan.bits) {
            fail(share, CompressorFailure{What::input_changed, 0});
            break;
        }
    }
    share.baton.update([&] { share.hash += hash; });
}

// After encode_ranges: writes each byte shared by ranges, the bits of all of them together.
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
        CountShare share;
        auto work = [&](unsigned thread) { count_ranges(e, thread, share, input.fd(), hash_unit); };
        run_threads(count, work);
        if (share.failure) {
            return share.failure;
        }
        if (share.end > LONGEST_INPUT) {
            return {What::too_large, 0};
        }
        if (share.reached > share.end) {
            return {What::input_changed, 0};  // grew while it was read
        }
        e.raw_length = static_cast<std::uint32_t>(share.end);
        input.remember_hash(share.hash);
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
    const auto count = static_cast<unsigned>(
        std::min<std::uint64_t>(std::clamp(threads, 1u, MAX_THREADS), units_of(e)));
    std::uint64_t code_bits = 0;
    for (std::size_t v = 0; v < 256; ++v) {
        code_bits += static_cast<std::uint64_t>(e.frequency_table[v]) * e.code_lengths[v];
    }
    OutputSink sink;
    sink.open(output, count, ENCODE_POSITIONED_WRITES_FROM, code_bits / 8 + 1);
    reserve_output(sink.fd(), code_bits / 8 + 1);
    std::uint64_t written = 0;
    std::uint8_t last = 0;
    std::uint64_t hash = 0;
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
        RangeShare share;
        auto work = [&](unsigned thread) {
            encode_ranges(e, thread, share, plans, input, sink, hash_unit);
        };
        run_threads(count, work);
        if (share.failure) {
            return share.failure;
        }
        hash = share.hash;
        if (hash == input.hash()) {
            if (const CompressorFailure failure = join_ranges(plans, sink, written, last)) {
                return failure;
            }
        }
    } else {
        EncodeShare share;
        auto work = [&](unsigned thread) {
            encode_units(e, thread, share, input, sink, hash_unit);
        };
        run_threads(count, work);
        if (share.failure) {
            return share.failure;
        }
        written = share.written;
        last = share.carry;
        hash = share.hash;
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
