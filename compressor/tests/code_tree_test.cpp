#include "compressor/code_tree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compressor/file_format.h"
#include "compressor/tests/test_data.h"

namespace compressor {
namespace {

using compressor_test::construct;
using compressor_test::fibonacci;

std::vector<std::uint32_t> heap_nodes() {
    std::vector<std::uint32_t> nodes;
    for (unsigned k = 1; k <= heap_count; ++k) {
        nodes.push_back(node_heap[k]);
    }
    return nodes;
}

TEST(CodeTree, WorkedExampleStepByStep) {
    clear_tables();
    const std::string input = "aaaabbc";
    count_block(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    EXPECT_EQ(frequency_table[97], 4);
    EXPECT_EQ(frequency_table[98], 2);
    EXPECT_EQ(frequency_table[99], 1);
    build_heap();
    EXPECT_EQ(heap_nodes(), (std::vector<std::uint32_t>{99, 98, 97}));
    build_code_tree();
    EXPECT_EQ(heap_nodes(), (std::vector<std::uint32_t>{256}));
    EXPECT_EQ(frequency_table[257], 3);
    EXPECT_EQ(frequency_table[256], 7);
    EXPECT_EQ(parent_links[99], 257);
    EXPECT_EQ(parent_links[98], -257);
    EXPECT_EQ(parent_links[257], 256);
    EXPECT_EQ(parent_links[97], -256);
    EXPECT_EQ(parent_links[256], 0);
    ASSERT_EQ(make_code_table(), 1);
    EXPECT_EQ(code_table[97], 1);
    EXPECT_EQ(code_lengths[97], 1);
    EXPECT_EQ(code_table[98], 1);
    EXPECT_EQ(code_lengths[98], 2);
    EXPECT_EQ(code_table[99], 0);
    EXPECT_EQ(code_lengths[99], 2);
    for (int v = 0; v < 256; ++v) {
        if (v < 97 || v > 99) {
            EXPECT_EQ(code_table[static_cast<std::size_t>(v)], 0) << v;
            EXPECT_EQ(code_lengths[static_cast<std::size_t>(v)], 0) << v;
        }
    }
}

TEST(CodeTree, TieExampleFollowsTheTieRules) {
    clear_tables();
    const std::string input = "abcd";
    count_block(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    build_heap();
    EXPECT_EQ(heap_nodes(), (std::vector<std::uint32_t>{99, 100, 97, 98}));
    build_code_tree();
    EXPECT_EQ(parent_links[99], 258);
    EXPECT_EQ(parent_links[97], -258);
    EXPECT_EQ(parent_links[98], 257);
    EXPECT_EQ(parent_links[100], -257);
    EXPECT_EQ(parent_links[258], 256);
    EXPECT_EQ(parent_links[257], -256);
    ASSERT_EQ(make_code_table(), 1);
    const std::uint16_t codes[4] = {1, 2, 0, 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(code_table[static_cast<std::size_t>(97 + i)], codes[i]);
        EXPECT_EQ(code_lengths[static_cast<std::size_t>(97 + i)], 2);
    }
}

TEST(CodeTree, SiftDownMovesEqualChildUpAndPrefersRightChild) {
    clear_tables();
    // Slot 1 holds node 0 (count 5), children nodes 1 and 2 with equal counts 5.
    frequency_table[0] = 5;
    frequency_table[1] = 5;
    frequency_table[2] = 5;
    heap_count = 3;
    node_heap[1] = 0;
    node_heap[2] = 1;
    node_heap[3] = 2;
    sift_down(1);
    EXPECT_EQ(heap_nodes(), (std::vector<std::uint32_t>{2, 1, 0}));
}

TEST(CodeTree, OneValueMakesNoInternalNode) {
    ASSERT_EQ(construct(std::string(900, 'x')), 1);
    EXPECT_EQ(heap_count, 1);
    EXPECT_EQ(node_heap[1], static_cast<std::uint32_t>('x'));
    for (std::size_t i = 0; i < 512; ++i) {
        EXPECT_EQ(parent_links[i], 0) << i;
    }
    for (std::size_t i = 0; i < 256; ++i) {
        EXPECT_EQ(code_table[i], 0);
        EXPECT_EQ(code_lengths[i], 0);
    }
}

TEST(CodeTree, EmptyInputMakesEmptyTables) {
    ASSERT_EQ(construct(""), 1);
    EXPECT_EQ(heap_count, 0);
    for (std::size_t i = 0; i < 256; ++i) {
        EXPECT_EQ(code_lengths[i], 0);
    }
}

TEST(CodeTree, AllValuesUseInternalNodes510DownTo256) {
    std::string input;
    for (int rep = 0; rep < 3; ++rep) {
        for (int v = 0; v < 256; ++v) {
            input.append(static_cast<std::size_t>(1 + (v * 7 + rep) % 5), static_cast<char>(v));
        }
    }
    clear_tables();
    count_block(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    build_heap();
    EXPECT_EQ(heap_count, 256);
    build_code_tree();
    EXPECT_EQ(heap_nodes(), (std::vector<std::uint32_t>{256}));
    EXPECT_EQ(frequency_table[256], static_cast<std::int64_t>(input.size()));
    // Every node 257..510 is an internal node with one parent among the nodes made before it.
    int plus = 0;
    int minus = 0;
    for (int n = 0; n <= 510; ++n) {
        if (n == 256) {
            continue;
        }
        const int p = parent_links[static_cast<std::size_t>(n)];
        ASSERT_NE(p, 0) << n;
        const int parent = p < 0 ? -p : p;
        EXPECT_GE(parent, 256);
        EXPECT_LE(parent, 510);
        if (n >= 256) {
            EXPECT_LT(parent, n);
        }
        (p > 0 ? plus : minus) += 1;
    }
    EXPECT_EQ(plus, 255);
    EXPECT_EQ(minus, 255);
    EXPECT_EQ(parent_links[511], 0);
    ASSERT_EQ(make_code_table(), 1);
    double kraft = 0;
    for (std::size_t v = 0; v < 256; ++v) {
        kraft += 1.0 / static_cast<double>(1u << code_lengths[v]);
    }
    EXPECT_DOUBLE_EQ(kraft, 1.0);
}

void set_counts(const std::vector<std::uint64_t>& counts) {
    clear_tables();
    for (std::size_t v = 0; v < counts.size(); ++v) {
        frequency_table[v] = static_cast<std::int64_t>(counts[v]);
    }
    build_heap();
    build_code_tree();
}

TEST(CodeTree, SeventeenFibonacciCountsGiveSixteenBitsAndAreAccepted) {
    set_counts(fibonacci(17));
    ASSERT_EQ(make_code_table(), 1);
    unsigned longest = 0;
    for (std::size_t v = 0; v < 256; ++v) {
        longest = std::max<unsigned>(longest, code_lengths[v]);
    }
    EXPECT_EQ(longest, 16u);
}

TEST(CodeTree, EighteenFibonacciCountsNeedSeventeenBitsAndAreRefused) {
    set_counts(fibonacci(18));
    EXPECT_EQ(make_code_table(), 0);
}

TEST(CodeTree, CountsAbove32BitsStayExact) {
    // Sums past 2^31 must neither wrap nor change the order of joins.
    set_counts({3'000'000'000ull, 1'500'000'000ull, 1'500'000'000ull});
    ASSERT_EQ(make_code_table(), 1);
    EXPECT_EQ(frequency_table[256], 6'000'000'000ll);
    EXPECT_EQ(code_lengths[0], 1);
    EXPECT_EQ(code_lengths[1], 2);
    EXPECT_EQ(code_lengths[2], 2);
}

TEST(CodeTree, CountBlockMatchesPlainCounting) {
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16},
                          std::size_t{17}, std::size_t{100003}}) {
        const std::string data =
            compressor_test::skewed_bytes(n, 7) + compressor_test::random_bytes(n / 3, 9);
        clear_tables();
        count_block(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
        std::int64_t expected[256] = {};
        for (unsigned char c : data) {
            ++expected[c];
        }
        for (std::size_t v = 0; v < 256; ++v) {
            ASSERT_EQ(frequency_table[v], expected[v]) << "size " << n << " value " << v;
        }
    }
}

TEST(CodeTree, CountFrequenciesReportsAnInputThatIsShort) {
    char data[100] = {};
    std::FILE* f = fmemopen(data, 60, "rb");
    ASSERT_NE(f, nullptr);
    clear_tables();
    raw_length = 100;
    EXPECT_FALSE(count_frequencies(f));
    std::rewind(f);
    raw_length = 60;
    clear_tables();
    EXPECT_TRUE(count_frequencies(f));
    EXPECT_EQ(frequency_table[0], 60);
    std::fclose(f);
}

}  // namespace
}  // namespace compressor
