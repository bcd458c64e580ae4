#include "compressor/encode/length_limit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "compressor/common/file_format.h"
#include "compressor/encode/code_tree.h"
#include "compressor/tests/test_data.h"

namespace compressor {
namespace {

using compressor_test::fibonacci;
using compressor_test::huffman_bits;

// The fewest code bits of any complete prefix code with lengths of at most 16 for these counts,
// found by another road: the code tree level by level, the commonest values placed highest,
// trying every number of leaves at every level.
std::uint64_t reference_optimum(std::vector<std::uint64_t> counts) {
    std::sort(counts.rbegin(), counts.rend());
    const std::size_t n = counts.size();
    std::vector<std::uint64_t> sum(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        sum[i + 1] = sum[i] + counts[i];
    }
    constexpr std::uint64_t NONE = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::uint64_t> memo(17 * (n + 1) * (n + 1), NONE - 1);
    // Cheapest way to place values placed..n-1 given `open` nodes at depth `depth`.
    std::function<std::uint64_t(unsigned, std::size_t, std::size_t)> best =
        [&](unsigned depth, std::size_t placed, std::size_t open) -> std::uint64_t {
        const std::size_t left = n - placed;
        if (open > left || depth > 16) {
            return NONE;
        }
        std::uint64_t& slot = memo[(depth * (n + 1) + placed) * (n + 1) + open];
        if (slot != NONE - 1) {
            return slot;
        }
        std::uint64_t result = NONE;
        for (std::size_t leaves = 0; leaves <= open; ++leaves) {
            const std::uint64_t here = depth * (sum[placed + leaves] - sum[placed]);
            const std::size_t inner = open - leaves;
            if (inner == 0) {
                if (placed + leaves == n) {
                    result = std::min(result, here);
                }
                continue;
            }
            const std::uint64_t below = best(depth + 1, placed + leaves, 2 * inner);
            if (below != NONE) {
                result = std::min(result, here + below);
            }
        }
        slot = result;
        return result;
    };
    return best(1, 0, 2);
}

struct Limited {
    CodeTable codes{};
    CodeLengths lengths{};
    std::uint64_t bits = 0;
};

// The limited code for counts given to byte values first_value, first_value + step, ...
Limited limit(const std::vector<std::uint64_t>& counts, unsigned first_value = 0,
              unsigned step = 1) {
    std::int64_t leaf_counts[256] = {};
    for (std::size_t i = 0; i < counts.size(); ++i) {
        leaf_counts[(first_value + step * i) % 256] = static_cast<std::int64_t>(counts[i]);
    }
    Limited result;
    make_limited_code_table(leaf_counts, result.codes, result.lengths);
    for (std::size_t v = 0; v < 256; ++v) {
        result.bits += static_cast<std::uint64_t>(leaf_counts[v]) * result.lengths[v];
    }
    return result;
}

std::vector<std::uint64_t> scaled_fibonacci(int n, std::uint64_t scale, std::uint64_t extra) {
    std::vector<std::uint64_t> counts = fibonacci(n);
    for (std::uint64_t& c : counts) {
        c = c * scale + extra;
    }
    return counts;
}

std::vector<std::uint64_t> heavy_tailed(std::size_t values, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::vector<std::uint64_t> counts(values);
    for (std::uint64_t& c : counts) {
        // Counts spread over nine decades, as the bytes of real text are.
        c = 1 + static_cast<std::uint64_t>(
                    std::pow(10.0, 9.0 * static_cast<double>(rng() % 10000) / 10000.0));
    }
    return counts;
}

struct CountsCase {
    std::string name;
    std::vector<std::uint64_t> counts;
};

// Whether tavik's own code for these counts would need more than 16 bits.
bool unlimited_code_too_long(const std::vector<std::uint64_t>& counts) {
    auto e = compressor_test::new_encoder();
    for (std::size_t v = 0; v < counts.size(); ++v) {
        e->frequency_table[v] = static_cast<std::int64_t>(counts[v]);
    }
    build_heap(*e);
    build_code_tree(*e);
    return make_code_table(*e).what == What::code_too_long;
}

// Counts whose unlimited code needs more than 16 bits.
std::vector<CountsCase> cases_past_16_bits() {
    std::vector<CountsCase> cases = {
        {"fibonacci_18", fibonacci(18)},
        {"fibonacci_25", fibonacci(25)},
        {"fibonacci_40", fibonacci(40)},
        {"fibonacci_18_plus_many", scaled_fibonacci(18, 1000, 7)},
    };
    std::vector<std::uint64_t> with_rare = fibonacci(30);
    with_rare.insert(with_rare.end(), 20, 1);  // many values once each
    cases.push_back({"fibonacci_30_and_20_single", with_rare});
    for (unsigned seed = 1; seed <= 60; ++seed) {
        cases.push_back({"heavy_tailed_" + std::to_string(seed), heavy_tailed(20 + seed, seed)});
    }
    std::erase_if(cases, [](const CountsCase& c) { return !unlimited_code_too_long(c.counts); });
    EXPECT_GE(cases.size(), 25u);
    return cases;
}

TEST(LimitedCode, FewestBitsOfAnyCodeWithin16Bits) {
    for (const CountsCase& c : cases_past_16_bits()) {
        const Limited code = limit(c.counts, 3, 7);
        EXPECT_EQ(code.bits, reference_optimum(c.counts)) << c.name;
    }
}

TEST(LimitedCode, IsACompletePrefixCodeThatAReaderAccepts) {
    for (const CountsCase& c : cases_past_16_bits()) {
        const Limited code = limit(c.counts, 200, 1);
        StreamHeader header;
        header.raw_length = 1;
        header.codes = code.codes;
        header.lengths = code.lengths;
        EXPECT_EQ(check_codes(header).what, What::none) << c.name;
        unsigned longest = 0;
        for (std::size_t i = 0; i < c.counts.size(); ++i) {
            const unsigned length = code.lengths[(200 + i) % 256];
            EXPECT_GE(length, 1u) << c.name << " value " << i;
            longest = std::max(longest, length);
        }
        EXPECT_EQ(longest, 16u) << c.name;
        // Canonical: a longer code, or an equal one of a higher value, lies further right.
        for (unsigned u = 0; u < 256; ++u) {
            for (unsigned v = 0; v < 256; ++v) {
                const unsigned lu = code.lengths[u];
                const unsigned lv = code.lengths[v];
                if (lu == 0 || lv == 0 || (lu == lv && u >= v) || lu > lv) {
                    continue;
                }
                EXPECT_LT(std::uint32_t{code.codes[u]} << (16 - lu),
                          std::uint32_t{code.codes[v]} << (16 - lv))
                    << c.name << " values " << u << ", " << v;
            }
        }
    }
}

TEST(LimitedCode, AllValuesAndSkewedCountsStayOptimal) {
    // 256 values: too many for the reference, so against the unlimited code where it fits,
    // and against lengths no worse than a flat 8-bit code where it does not.
    std::vector<std::uint64_t> flat(256, 5);
    EXPECT_EQ(limit(flat).bits, 256u * 5u * 8u);
    std::vector<std::uint64_t> geometric(256);
    for (std::size_t i = 0; i < 256; ++i) {
        geometric[i] = 1 + (std::uint64_t{1} << (i % 40));
    }
    const Limited code = limit(geometric);
    EXPECT_GE(code.bits, huffman_bits(geometric));
    EXPECT_LE(code.bits, 8 * std::accumulate(geometric.begin(), geometric.end(), std::uint64_t{0}));
    StreamHeader header;
    header.codes = code.codes;
    header.lengths = code.lengths;
    EXPECT_EQ(check_codes(header).what, What::none);
}

TEST(LimitedCode, WhereTheUnlimitedCodeFitsItCostsTheSame) {
    for (unsigned seed = 1; seed <= 30; ++seed) {
        std::mt19937_64 rng(seed);
        std::vector<std::uint64_t> counts(2 + rng() % 60);
        for (std::uint64_t& c : counts) {
            c = 1 + rng() % 5000;
        }
        EXPECT_EQ(limit(counts).bits, huffman_bits(counts)) << seed;
        EXPECT_EQ(limit(counts).bits, reference_optimum(counts)) << seed;
    }
}

TEST(LimitedCode, OneValueOrNoneGetsNoBits) {
    EXPECT_EQ(limit({}).bits, 0u);
    const Limited one = limit({1000}, 65);
    EXPECT_EQ(one.lengths[65], 0u);
    EXPECT_EQ(one.codes[65], 0u);
}

}  // namespace
}  // namespace compressor
