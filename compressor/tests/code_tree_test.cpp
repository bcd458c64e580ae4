#include "compressor/encode/code_tree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compressor/common/file_format.h"
#include "compressor/tests/test_data.h"

namespace compressor {
namespace {

using compressor_test::fibonacci;

// The tables of one encoder, as a test reads them.
class CodeTree : public ::testing::Test {
  protected:
    // Declared first because the members below are references into this object, and members are
    // set up in the order of their declaration.
    std::unique_ptr<Encoder> encoder = compressor_test::new_encoder();
    Encoder& e = *encoder;
    FrequencyTable& frequency_table = e.frequency_table;
    NodeHeap& node_heap = e.node_heap;
    std::uint16_t& heap_count = e.heap_count;
    ParentLinks& parent_links = e.parent_links;
    CodeTable& code_table = e.code_table;
    CodeLengths& code_lengths = e.code_lengths;

    std::vector<std::uint32_t> heap_nodes() const {
        std::vector<std::uint32_t> nodes;
        for (unsigned k = 1; k <= heap_count; ++k) {
            nodes.push_back(node_heap[k]);
        }
        return nodes;
    }
    void count(const std::string& input) {
        ByteCounts& counts = e.scratch[0].counts;
        clear_counts(counts);
        count_block(counts, reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
        add_counts(e, counts);
    }
    CompressorFailure construct(const std::string& input) {
        return compressor_test::construct(e, input);
    }
    void set_counts(const std::vector<std::uint64_t>& counts) {
        reset(e);
        for (std::size_t v = 0; v < counts.size(); ++v) {
            frequency_table[v] = static_cast<std::int64_t>(counts[v]);
        }
        build_heap(e);
        build_code_tree(e);
    }
};

// The lightest node, 99 with count 1, gets a positive link and the next, 98 with count 2, a
// negative one; their parent 257 weighs 3. Then 257 (3) and 97 (4) join as 256 (7). Read from the
// root down, positive is bit 0 and negative bit 1, so 98 is 01: code 1, length 2.
TEST_F(CodeTree, WorkedExampleStepByStep) {
    count("aaaabbc");
    EXPECT_EQ(frequency_table[97], 4);
    EXPECT_EQ(frequency_table[98], 2);
    EXPECT_EQ(frequency_table[99], 1);
    build_heap(e);
    EXPECT_EQ(heap_nodes(), (std::vector<std::uint32_t>{99, 98, 97}));
    build_code_tree(e);
    EXPECT_EQ(heap_nodes(), (std::vector<std::uint32_t>{256}));
    EXPECT_EQ(frequency_table[257], 3);
    EXPECT_EQ(frequency_table[256], 7);
    EXPECT_EQ(parent_links[99], 257);
    EXPECT_EQ(parent_links[98], -257);
    EXPECT_EQ(parent_links[257], 256);
    EXPECT_EQ(parent_links[97], -256);
    EXPECT_EQ(parent_links[256], 0);
    ASSERT_FALSE(make_code_table(e));
    EXPECT_EQ(code_table[97], 1);
    EXPECT_EQ(code_lengths[97], 1);
    EXPECT_EQ(code_table[98], 1);
    EXPECT_EQ(code_lengths[98], 2);
    EXPECT_EQ(code_table[99], 0);
    EXPECT_EQ(code_lengths[99], 2);
    // Length 0 is what marks a value as absent; the code alone cannot, since 99 has code 0 too.
    for (int v = 0; v < 256; ++v) {
        if (v < 97 || v > 99) {
            EXPECT_EQ(code_table[static_cast<std::size_t>(v)], 0) << v;
            EXPECT_EQ(code_lengths[static_cast<std::size_t>(v)], 0) << v;
        }
    }
}

// All four counts are 1, so the tie rules alone decide. 99 and 97 join as 258, 98 and 100 as 257,
// and these two as the root. Value 97 is negative under 258, which is positive under 256: 01, or
// code 1.
TEST_F(CodeTree, TieExampleFollowsTheTieRules) {
    count("abcd");
    build_heap(e);
    EXPECT_EQ(heap_nodes(), (std::vector<std::uint32_t>{99, 100, 97, 98}));
    build_code_tree(e);
    EXPECT_EQ(parent_links[99], 258);
    EXPECT_EQ(parent_links[97], -258);
    EXPECT_EQ(parent_links[98], 257);
    EXPECT_EQ(parent_links[100], -257);
    EXPECT_EQ(parent_links[258], 256);
    EXPECT_EQ(parent_links[257], -256);
    ASSERT_FALSE(make_code_table(e));
    const std::uint16_t codes[4] = {1, 2, 0, 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(code_table[static_cast<std::size_t>(97 + i)], codes[i]);
        EXPECT_EQ(code_lengths[static_cast<std::size_t>(97 + i)], 2);
    }
}

// A strict comparison would leave node 0 on top, and a preference for the left child would give 1,
// 0, 2; the expected order rules out both.
TEST_F(CodeTree, SiftDownMovesEqualChildUpAndPrefersRightChild) {
    // Slot 1 holds node 0 (count 5), children nodes 1 and 2 with equal counts 5.
    frequency_table[0] = 5;
    frequency_table[1] = 5;
    frequency_table[2] = 5;
    heap_count = 3;
    node_heap[1] = 0;
    node_heap[2] = 1;
    node_heap[3] = 2;
    sift_down(e, 1);
    EXPECT_EQ(heap_nodes(), (std::vector<std::uint32_t>{2, 1, 0}));
}

// A join needs two nodes. With one value the heap keeps its single leaf, no link is set, and the
// value gets length 0 just like an absent one.
TEST_F(CodeTree, OneValueMakesNoInternalNode) {
    ASSERT_FALSE(construct(std::string(900, 'x')));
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

TEST_F(CodeTree, EmptyInputMakesEmptyTables) {
    ASSERT_FALSE(construct(""));
    EXPECT_EQ(heap_count, 0);
    for (std::size_t i = 0; i < 256; ++i) {
        EXPECT_EQ(code_lengths[i], 0);
    }
}

TEST_F(CodeTree, AllValuesUseInternalNodes510DownTo256) {
    std::string input;
    for (int rep = 0; rep < 3; ++rep) {
        for (int v = 0; v < 256; ++v) {
            input.append(static_cast<std::size_t>(1 + (v * 7 + rep) % 5), static_cast<char>(v));
        }
    }
    count(input);
    build_heap(e);
    EXPECT_EQ(heap_count, 256);
    build_code_tree(e);
    EXPECT_EQ(heap_nodes(), (std::vector<std::uint32_t>{256}));
    EXPECT_EQ(frequency_table[256], static_cast<std::int64_t>(input.size()));
    // Every node 257..510 is an internal node with one parent among the nodes made before it.
    int plus = 0;
    int minus = 0;
    // 256 leaves need 255 joins, numbered from 510 down to 256. A join gives one child a positive
    // and the other a negative link, hence 255 of each over the 510 nodes other than the root.
    for (int n = 0; n <= 510; ++n) {
        if (n == 256) {
            continue;
        }
        const int p = parent_links[static_cast<std::size_t>(n)];
        ASSERT_NE(p, 0) << n;
        const int parent = p < 0 ? -p : p;
        EXPECT_GE(parent, 256);
        EXPECT_LE(parent, 510);
        // Numbers fall as nodes are made, so a parent has a smaller number than an internal child:
        // 257 hangs under 256.
        if (n >= 256) {
            EXPECT_LT(parent, n);
        }
        (p > 0 ? plus : minus) += 1;
    }
    EXPECT_EQ(plus, 255);
    EXPECT_EQ(minus, 255);
    EXPECT_EQ(parent_links[511], 0);
    ASSERT_FALSE(make_code_table(e));
    // In a full binary tree the fractions 2^-length add up to 1; a smaller sum would leave bit
    // patterns unused. The terms are powers of two, so the sum in a double is exact.
    double kraft = 0;
    for (std::size_t v = 0; v < 256; ++v) {
        kraft += 1.0 / static_cast<double>(1u << code_lengths[v]);
    }
    EXPECT_DOUBLE_EQ(kraft, 1.0);
}

// With Fibonacci counts a joined node is soon among the two lightest again, so the tree is a chain
// and n values give a longest code of n - 1 bits.
TEST_F(CodeTree, SeventeenFibonacciCountsGiveSixteenBitsAndAreAccepted) {
    set_counts(fibonacci(17));
    ASSERT_FALSE(make_code_table(e));
    unsigned longest = 0;
    for (std::size_t v = 0; v < 256; ++v) {
        longest = std::max<unsigned>(longest, code_lengths[v]);
    }
    EXPECT_EQ(longest, 16u);
}

TEST_F(CodeTree, EighteenFibonacciCountsNeedSeventeenBitsAndAreRefused) {
    // The tree for 17 bits can still be built; it is make_code_table that refuses it.
    set_counts(fibonacci(18));
    EXPECT_EQ(make_code_table(e).what, What::code_too_long);
}

TEST_F(CodeTree, CountsAbove32BitsStayExact) {
    // Sums past 2^31 must neither wrap nor change the order of joins.
    set_counts({3'000'000'000ull, 1'500'000'000ull, 1'500'000'000ull});
    ASSERT_FALSE(make_code_table(e));
    EXPECT_EQ(frequency_table[256], 6'000'000'000ll);
    EXPECT_EQ(code_lengths[0], 1);
    EXPECT_EQ(code_lengths[1], 2);
    EXPECT_EQ(code_lengths[2], 2);
}

TEST_F(CodeTree, CountBlockMatchesPlainCounting) {
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16},
                          std::size_t{17}, std::size_t{100003}}) {
        const std::string data =
            compressor_test::skewed_bytes(n, 7) + compressor_test::random_bytes(n / 3, 9);
        // Starting from reset tables keeps the counts of one size out of the next.
        reset(e);
        count(data);
        std::int64_t expected[256] = {};
        for (const char ch : data) {
            // Plain char may be signed, and a byte from 128 up would then index before the array.
            const auto c = static_cast<unsigned char>(ch);
            ++expected[c];
        }
        for (std::size_t v = 0; v < 256; ++v) {
            ASSERT_EQ(frequency_table[v], expected[v]) << "size " << n << " value " << v;
        }
    }
}

}  // namespace
}  // namespace compressor
