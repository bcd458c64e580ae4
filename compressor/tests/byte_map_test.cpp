/*
 * Checks the byte-mapping kernel chosen for each set of CPU features against plain table lookups,
 * including that it writes nothing behind its output.
 */
#include "compressor/common/byte_map.h"

#include "compressor/tests/test_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace compressor {
namespace {

// Every byte value through a shuffled table, at lengths around the 64-byte steps, out of place
// and in place.
TEST(ByteMap, MapsEveryValueAtEveryLength) {
    std::uint8_t table[256];
    std::iota(table, table + 256, 0);
    // A fixed seed, so each run tests the same table.
    std::mt19937 rng(3);
    std::shuffle(table, table + 256, rng);
    std::vector<std::uint8_t> in(4096 + 77);
    for (std::size_t i = 0; i < in.size(); ++i) {
        // 131 is odd, so each block of 256 positions holds every value once; adding i >> 8 makes
        // neighbouring blocks differ.
        in[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8));
    }
    compressor_test::with_each_code_path([&](const CpuFeatures& features) {
        const ByteMapKernel map_bytes = choose_byte_map(features);
        for (const std::size_t size : {0u, 1u, 63u, 64u, 65u, 127u, 128u, 200u, 4096u + 77u}) {
            // One byte more than the kernel may write, preset to 0xEE as a guard; at size 0 it is
            // all there is to check.
            std::vector<std::uint8_t> out(size + 1, 0xEE);
            map_bytes(table, in.data(), out.data(), size);
            std::vector<std::uint8_t> same(in.begin(),
                                           in.begin() + static_cast<std::ptrdiff_t>(size));
            // Source and destination are the same buffer here, so a kernel must read each byte
            // before overwriting it.
            map_bytes(table, same.data(), same.data(), size);
            for (std::size_t i = 0; i < size; ++i) {
                ASSERT_EQ(out[i], table[in[i]]) << "size " << size << " at " << i;
                ASSERT_EQ(same[i], table[in[i]]) << "size " << size << " at " << i;
            }
            EXPECT_EQ(out[size], 0xEE) << "written past the end, size " << size;
        }
    });
}

}  // namespace
}  // namespace compressor
