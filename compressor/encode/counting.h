// Counting how often each byte value occurs in a block of input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace compressor {

// What one thread counts into: eight interleaved histograms, so that runs of one byte value do
// not serialise on one counter, and the totals they are added to after each block.
struct ByteCounts {
    std::uint32_t partial[8][256];
    std::int64_t totals[256];
};

// Sets every total to 0.
void clear_counts(ByteCounts& counts);

// Adds the byte counts of `size` bytes (below 4 GiB) to counts.totals.
void count_block(ByteCounts& counts, const std::uint8_t* data, std::size_t size);

}  // namespace compressor
