/*
 * Compresses an input in two readings. count_frequencies fills the byte counts, raw_length and
 * first_reading of the Encoder; compress_file needs these and the finished code tables, reads the
 * same units again by position, encodes them and writes them out. Both passes hash each unit with
 * its number as seed, so a change between them shows up as a different sum. The stream ends with
 * one extra byte, taken from the bit writer or, for an input of a single byte value, that value.
 */
#include "compressor/compress.h"

#include <cstring>

#include "compressor/block_io.h"
#include "compressor/code_tree.h"
#include "compressor/input_hash.h"

namespace compressor {

namespace {

// The hash of a reading is the sum over its units of the hash of the unit's bytes seeded by the
// unit's place, so units may be hashed in any order.

constexpr std::uint64_t LONGEST_INPUT = UINT32_MAX;

ReadResult count_in_place(Encoder& e, InputSource& input, HashKernel hash_unit) {
    EncodeLane& lane = e.lanes[0];
    clear_counts(lane.counts);
    const std::size_t unit = e.unit_size;
    std::uint64_t hash = 0;
    std::uint64_t total = 0;
    for (std::uint64_t k = 0;; ++k) {
        const ssize_t got = read_at(input.fd, lane.input, unit, k * unit);
        if (got < 0) {
            return ReadResult::read_failed;
        }
        const auto n = static_cast<std::size_t>(got);
        if (n == 0) {
            break;
        }
        count_block(lane.counts, lane.input, n);
        hash += hash_unit(lane.input, n, k);
        total += n;
        // This check keeps the narrowing of total to 32 bits below exact: 4294967295 bytes pass,
        // one more is refused.
        if (total > LONGEST_INPUT) {
            return ReadResult::too_large;
        }
        // A unit that comes back short is taken as the end of the input, which saves a further
        // read.
        if (n < unit) {
            break;
        }
    }
    add_counts(e, lane.counts);
    e.raw_length = static_cast<std::uint32_t>(total);
    e.first_reading = hash;
    return ReadResult::ok;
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

// Whether the input has ended at raw_length: nothing was added to it since the first reading.
bool ends_at_raw_length(const Encoder& e, const InputSource& input) {
    if (input.copied || input.sequential) {
        return true;
    }
    // The second reading stops at raw_length, so appended bytes would not alter its hash; one more
    // byte is asked for to find them.
    std::uint8_t probe = 0;
    return read_at(input.fd, &probe, 1, e.raw_length) == 0;
}

}  // namespace

ReadResult count_frequencies(Encoder& e, InputSource& input, unsigned threads,
                             const CpuFeatures& features) {
    (void)threads;
    return count_in_place(e, input, choose_hash(features));
}

CompressResult compress_file(Encoder& e, const InputSource& input, std::FILE* output,
                             unsigned threads, const CpuFeatures& features) {
    (void)threads;
    make_pair_table(e.code_table, e.code_lengths, e.pair_table, features);
    const PairTable& pairs = e.pair_table;
    const HashKernel hash_unit = choose_hash(features);
    bool flushed = true;
    const int out_fd = begin_direct_writes(output, flushed);
    if (!flushed) {
        return CompressResult::write_failed;
    }
    EncodeLane& lane = e.lanes[0];
    const std::size_t unit = e.unit_size;
    // Rounds up: 10 bytes in units of 4 make (10 + 3) / 4 = 3 units, and the last one wants min(4,
    // 10 - 8) = 2 bytes.
    const std::uint64_t units = (std::uint64_t{e.raw_length} + unit - 1) / unit;
    BitWriter writer;
    std::uint64_t written = 0;
    std::uint64_t hash = 0;
    for (std::uint64_t k = 0; k < units; ++k) {
        const std::uint64_t at = k * unit;
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(unit, e.raw_length - at));
        // A read error and a short read are both reported as input_changed.
        if (read_at(input.fd, lane.input, want, at) != static_cast<ssize_t>(want)) {
            return CompressResult::input_changed;
        }
        hash += hash_unit(lane.input, want, k);
        writer.next = lane.output;
        encode(pairs, lane.input, want, writer);
        const auto n = static_cast<std::size_t>(writer.next - lane.output);
        if (!write_block(output, out_fd, lane.output, n)) {
            return CompressResult::write_failed;
        }
        written += n;
    }
    // The hash is complete only after the last unit, so by now the units are written and
    // input_changed leaves an output without its last byte.
    if (hash != e.first_reading || !ends_at_raw_length(e, input)) {
        return CompressResult::input_changed;
    }
    std::uint8_t last = writer.last_byte();
    if (const int value = lone_value(e); value >= 0) {
        last = static_cast<std::uint8_t>(value);
    }
    if (!write_block(output, out_fd, &last, 1)) {
        return CompressResult::write_failed;
    }
    e.compressed_length = written + 1;
    return CompressResult::ok;
}

}  // namespace compressor
