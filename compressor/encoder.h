// The compressor's state for one run: the tables of the code construction, the counts of the
// file, the packing tables made from the code, and the scratch of each thread. Plain and of fixed
// size; tavik owns one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compressor/counting.h"
#include "compressor/encode_kernels.h"
#include "compressor/tables.h"
#include "compressor/threads.h"

namespace compressor {

// The input is read and coded in units of this many bytes at most. Unless a unit size is set,
// the first reading chooses one by the size the input reports: about four units for each
// thread, from ENCODE_UNIT_LEAST up to ENCODE_UNIT_CAPACITY. Large units keep the threads from
// waiting for each other; small ones keep small inputs on every thread.
inline constexpr std::size_t ENCODE_UNIT_CAPACITY = 512 * 1024;
inline constexpr std::size_t ENCODE_UNIT_LEAST = 64 * 1024;

// What one thread reads into and codes into.
struct EncodeLane {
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
    // The hash of the first reading, which the second must give again.
    std::uint64_t first_reading;
    PairTable pair_table;
    // Bytes per unit of work, 1 .. ENCODE_UNIT_CAPACITY, or 0 for the first reading to choose;
    // the file does not depend on it.
    std::size_t unit_size;
    EncodeLane lanes[MAX_THREADS];
};

// Sets the tables and counts to zero and leaves the unit size to the first reading, as at
// program start.
void reset(Encoder& encoder);

}  // namespace compressor
