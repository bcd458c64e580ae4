// The compressor's state for one run: the tables of the code construction, the counts of the
// file, the packing tables made from the code, and the scratch of each thread. Plain and of fixed
// size; tavik owns one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "compressor/common/tables.h"
#include "compressor/common/threads.h"
#include "compressor/encode/counting.h"
#include "compressor/encode/encode_kernels.h"

namespace compressor {

// The input is read and coded in units of ENCODE_UNIT_CAPACITY bytes at most. Unless a unit
// size is set, a run takes units of ENCODE_UNIT_SPAN bytes over its threads, from
// ENCODE_UNIT_LEAST up: one unit for each thread in the first MiB, so that from a 1 MiB input on
// every thread fills the same buffers and what a run holds no longer depends on the input; and
// on few threads large units, so that one thread makes few calls on the files.
inline constexpr std::size_t ENCODE_UNIT_CAPACITY = 512 * 1024;
inline constexpr std::size_t ENCODE_UNIT_LEAST = 128 * 1024;
inline constexpr std::size_t ENCODE_UNIT_SPAN = 1024 * 1024;

// The units are taken in ranges of consecutive units, at most this many ranges per input: the
// first reading counts each range apart, so that once the code is built the bit where each
// range begins in the stream is known, and the second reading packs the ranges on any thread
// at once, writing each by position.
inline constexpr std::size_t ENCODE_RANGES = 256;

// The byte counts of one range (a range is below 4 GiB).
using RangeCounts = std::array<std::uint32_t, 256>;

// What one thread reads into and codes into.
struct EncodeScratch {
    alignas(64) std::uint8_t input[ENCODE_UNIT_CAPACITY];
    // At most 2 bytes per input byte, and the 8 bytes a flush always stores.
    alignas(64) std::uint8_t output[2 * ENCODE_UNIT_CAPACITY + 64];
    ByteCounts counts;
};

struct Encoder {
    FrequencyTable frequency_table;
    NodeHeap node_heap;
    std::uint16_t heap_count;
    ParentLinks parent_links;
    CodeTable code_table;
    CodeLengths code_lengths;
    // Bytes of input, counted in the first reading; bytes of bit stream written by the second.
    std::uint32_t raw_length;
    std::uint64_t compressed_length;
    PairTable pair_table;
    // Bytes per unit, 1 .. ENCODE_UNIT_CAPACITY, or 0 for the first reading to choose by the
    // threads; the file does not depend on it.
    std::size_t unit_size;
    // Units per range: range r holds units r * units_per_range onwards, the last range every
    // unit from there to the end. Set by the first reading.
    std::uint64_t units_per_range;
    RangeCounts range_counts[ENCODE_RANGES];
    EncodeScratch scratch[MAX_THREADS];
};

// Sets the tables and counts to zero and leaves the unit size to the first reading, as at
// program start.
void reset(Encoder& encoder);

}  // namespace compressor
