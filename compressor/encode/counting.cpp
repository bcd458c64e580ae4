/*
 * Counts bytes sixteen at a time into eight histograms, then adds their sums to totals that keep
 * growing across blocks until clear_counts.
 */
#include "compressor/encode/counting.h"

#include <cstring>

namespace compressor {

void clear_counts(ByteCounts& counts) {
    std::memset(counts.totals, 0, sizeof counts.totals);
}

void count_block(ByteCounts& counts, const std::uint8_t* data, std::size_t size) {
    auto& partial = counts.partial;
    std::memset(partial, 0, sizeof partial);
    std::size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        std::memcpy(&a, data + i, 8);
        std::memcpy(&b, data + i + 8, 8);
        for (int k = 0; k < 8; ++k) {
            // The machine's byte order does not matter: it only changes which histogram a byte
            // lands in, and all eight are summed below.
            ++partial[k][(a >> (8 * k)) & 0xFF];
        }
        for (int k = 0; k < 8; ++k) {
            ++partial[k][(b >> (8 * k)) & 0xFF];
        }
    }
    for (; i < size; ++i) {
        ++partial[0][data[i]];
    }
    for (int v = 0; v < 256; ++v) {
        std::int64_t sum = 0;
        for (int k = 0; k < 8; ++k) {
            sum += partial[k][v];
        }
        counts.totals[v] += sum;
    }
}

}  // namespace compressor
