// The packing kernels against the plain writer and the bit-by-bit one, on codes that take
// every loop, in the processor's and the portable forms.
#include "compressor/encode/encode_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "compressor/tests/encode_oracle.h"
#include "compressor/tests/test_data.h"

namespace compressor {
namespace {

using namespace compressor_test;

// Values 0, 1, 2 for 1/2, 1/4, 1/8 of the bytes, 128 more for 1/1024 each (codes of 10 bits, so
// that one pair in 64 is longer than 18 bits), and values 250, 251, ... `rare` times each.
std::string wide_bytes(std::size_t n, unsigned seed, const std::vector<int>& rare) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) {
        const auto r = static_cast<unsigned>(rng() & 1023u);
        c = static_cast<char>(r < 512 ? 0u : r < 768 ? 1u : r < 896 ? 2u : 3u + (r - 896u));
    }
    for (std::size_t v = 0; v < rare.size(); ++v) {
        for (int k = 0; k < rare[v]; ++k) {
            s[rng() % n] = static_cast<char>(250 + v);
        }
    }
    return s;
}

struct StreamCase {
    const char* name;
    std::string input;
    friend void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }
};

// The stream tavik writes is the bit-by-bit writer's.
class BitWriterTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(BitWriterTest, MatchesBitByBitWriter) {
    const std::string& input = GetParam().input;
    auto e = new_encoder();
    ASSERT_FALSE(construct(*e, input));
    const auto expected = reference_stream(e->code_table, e->code_lengths, input);
    with_each_code_path([&](const CpuFeatures& features) {
        RunShape shape;
        shape.features = features;
        const std::string file = compress_in_memory(input, shape);
        ASSERT_EQ(file.size(), HEADER_SIZE + expected.size());
        const std::vector<std::uint8_t> stream(file.begin() + HEADER_SIZE, file.end());
        EXPECT_TRUE(stream == expected);
    });
}

// Longest codes of 3, 8, 9, 11, 14 and 16 bits take every packing width of the writer.
INSTANTIATE_TEST_SUITE_P(
    Inputs, BitWriterTest,
    ::testing::Values(StreamCase{"worked", "aaaabbc"}, StreamCase{"tie", "abcd"},
                      StreamCase{"eight_values", alphabet_bytes(100000, 8, 1)},
                      StreamCase{"random", random_bytes(300000, 2)},
                      StreamCase{"skewed", skewed_bytes(200001, 3)},
                      StreamCase{"text", text_bytes(150000, 4)},
                      StreamCase{"fibonacci10", fibonacci_input(10)},
                      StreamCase{"wide", wide_bytes(200001, 7, {})},
                      StreamCase{"wide_13_14_bits", wide_bytes(200001, 9, {20, 30, 40})},
                      StreamCase{"wide_15_16_bits", wide_bytes(200001, 8, {2, 3, 5, 8, 13})},
                      StreamCase{"fibonacci13", fibonacci_input(13)},
                      StreamCase{"fibonacci17", fibonacci_input(17)},
                      StreamCase{"two_bytes", "qr"}),
    [](const ::testing::TestParamInfo<StreamCase>& p) { return p.param.name; });

// The chosen kernel must give the plain writer's bytes and state, also when a block starts with
// bits pending and has an odd length.
class PairWriterTest : public ::testing::TestWithParam<StreamCase> {};

void expect_same_writers(const Encoder& e, const PairTable& pairs, const std::string& text) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4093}, text.size()}) {
        std::vector<std::uint8_t> a(2 * text.size() + 16);
        std::vector<std::uint8_t> b(2 * text.size() + 16);
        BitWriter plain{0, 0, a.data()};
        BitWriter kernel{0, 0, b.data()};
        for (std::size_t at = 0; at < text.size(); at += piece) {
            const std::size_t n = std::min(piece, text.size() - at);
            encode_block(e.code_table, e.code_lengths, data + at, n, plain);
            encode(pairs, data + at, n, kernel);
            ASSERT_EQ(kernel.next - b.data(), plain.next - a.data())
                << "piece " << piece << " at " << at;
            ASSERT_EQ(kernel.pending, plain.pending);
            ASSERT_EQ(kernel.bits, plain.bits);
        }
        a.resize(static_cast<std::size_t>(plain.next - a.data()));
        b.resize(static_cast<std::size_t>(kernel.next - b.data()));
        EXPECT_TRUE(a == b) << "piece " << piece;
    }
}

TEST_P(PairWriterTest, MatchesSingleCodeWriter) {
    const std::string& text = GetParam().input;
    auto e = new_encoder();
    ASSERT_FALSE(construct(*e, text));
    const CodeLengths& code_lengths = e->code_lengths;
    // Besides the input itself: its eight longest codes in random order, the worst case for the
    // groups of pairs between two flushes.
    std::vector<std::uint8_t> present;
    for (unsigned v = 0; v < 256; ++v) {
        if (code_lengths[v] != 0) {
            present.push_back(static_cast<std::uint8_t>(v));
        }
    }
    std::stable_sort(present.begin(), present.end(), [&](std::uint8_t x, std::uint8_t y) {
        return code_lengths[x] > code_lengths[y];
    });
    std::string longest_codes(400001, '\0');
    std::mt19937 rng(5);
    const auto choices = static_cast<unsigned>(std::min<std::size_t>(present.size(), 8));
    for (auto& c : longest_codes) {
        c = static_cast<char>(present[rng() % choices]);
    }
    with_each_code_path([&](const CpuFeatures& features) {
        make_pair_table(e->code_table, e->code_lengths, e->pair_table, features);
        expect_same_writers(*e, e->pair_table, text);
        expect_same_writers(*e, e->pair_table, longest_codes);
    });
}

// About 5.3 bits a byte, with a few rare values of 10 to 12 bits: three pairs per flush from the
// split table.
std::string forty_values_and_rare_ones() {
    std::string s = alphabet_bytes(200001, 40, 10);
    for (std::size_t i = 0; i < s.size(); i += 997) {
        s[i] = static_cast<char>(200 + (i / 997) % 12);
    }
    return s;
}

// Longest codes of 6 (a 2-bit start after the first byte), 8 (every code 8 bits: byte for byte),
// 9, 11, 14, 15 and 16 bits: each loop of the pair writer, and pairs longer than 28 bits.
INSTANTIATE_TEST_SUITE_P(
    Inputs, PairWriterTest,
    ::testing::Values(StreamCase{"worked", "aaaabbc"},
                      StreamCase{"eight_values", alphabet_bytes(100001, 8, 1)},
                      StreamCase{"all_eight_bit", random_bytes(300001, 2)},
                      StreamCase{"almost_uniform", alphabet_bytes(200001, 200, 6)},
                      StreamCase{"skewed", skewed_bytes(200001, 3)},
                      StreamCase{"text", text_bytes(150001, 4)},
                      StreamCase{"forty_values_and_rare_ones", forty_values_and_rare_ones()},
                      StreamCase{"wide", wide_bytes(200001, 7, {})},
                      StreamCase{"wide_13_14_bits", wide_bytes(200001, 9, {20, 30, 40})},
                      StreamCase{"wide_15_16_bits", wide_bytes(200001, 8, {2, 3, 5, 8, 13})},
                      StreamCase{"fibonacci13", fibonacci_input(13)},
                      StreamCase{"fibonacci16", fibonacci_input(16)},
                      StreamCase{"fibonacci17", fibonacci_input(17)},
                      StreamCase{"fibonacci17_shuffled",
                                 [] {
                                     std::string s = fibonacci_input(17);
                                     std::mt19937 rng(9);
                                     std::shuffle(s.begin(), s.end(), rng);
                                     return s;
                                 }()}),
    [](const ::testing::TestParamInfo<StreamCase>& p) { return p.param.name; });

// The cases above reach every loop of the pair writer: three pairs per flush from the narrow
// table, three or four from the split table (with groups too long for one flush), two with and
// without checks for long pairs, from the narrow table and from the wide one.
TEST(PairWriter, CasesReachEveryLoop) {
    auto e = new_encoder();
    // Pairs per flush, the longest code (up to 9 bits, 12 (narrow table), 14, 16), and the pairs
    // per flush from the split table.
    auto shape = [&](const std::string& input) {
        EXPECT_FALSE(construct(*e, input));
        PairTable& pairs = e->pair_table;
        make_pair_table(e->code_table, e->code_lengths, pairs, detect_cpu_features());
        const unsigned l = pairs.longest;
        return std::tuple<unsigned, unsigned, unsigned>{pairs.group,
                                                        l <= 9    ? 9
                                                        : l <= 12 ? 12
                                                        : l <= 14 ? 14
                                                                  : 16,
                                                        pairs.split};
    };
    using Shape = std::tuple<unsigned, unsigned, unsigned>;
    EXPECT_EQ(shape(alphabet_bytes(100001, 8, 1)), (Shape{3, 9, 0}));
    EXPECT_EQ(shape(skewed_bytes(200001, 3)), (Shape{3, 12, 4}));
    EXPECT_EQ(shape(forty_values_and_rare_ones()), (Shape{3, 12, 3}));
    EXPECT_EQ(shape(fibonacci_input(17)), (Shape{3, 16, 4}));
    EXPECT_EQ(shape(wide_bytes(200001, 7, {})), (Shape{2, 12, 0}));
    EXPECT_EQ(shape(wide_bytes(200001, 9, {20, 30, 40})), (Shape{2, 14, 0}));
    EXPECT_EQ(shape(wide_bytes(200001, 8, {2, 3, 5, 8, 13})), (Shape{2, 16, 0}));
}

TEST(PairWriter, EightBitCodesTakeTheByteForBytePath) {
    auto e = new_encoder();
    ASSERT_FALSE(construct(*e, random_bytes(300001, 2)));
    make_pair_table(e->code_table, e->code_lengths, e->pair_table, detect_cpu_features());
    EXPECT_TRUE(e->pair_table.all_bytes);
    ASSERT_FALSE(construct(*e, alphabet_bytes(100001, 8, 1)));
    make_pair_table(e->code_table, e->code_lengths, e->pair_table, detect_cpu_features());
    EXPECT_FALSE(e->pair_table.all_bytes);
}

}  // namespace
}  // namespace compressor
