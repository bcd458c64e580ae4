#include "compressor/file_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "compressor/tests/test_data.h"

namespace compressor {
namespace {

using namespace compressor_test;

// The bit writer as written down: one bit at a time, root branch first, then the final byte.
std::vector<std::uint8_t> reference_stream(const std::string& input) {
    std::vector<std::uint8_t> out;
    int bit_position = 7;
    std::uint8_t pending = 0;
    for (unsigned char c : input) {
        const unsigned length = code_lengths[c];
        for (int k = static_cast<int>(length) - 1; k >= 0; --k) {
            if ((code_table[c] >> k & 1u) != 0) {
                pending = static_cast<std::uint8_t>(pending | 1u << bit_position);
            }
            if (--bit_position < 0) {
                out.push_back(pending);
                pending = 0;
                bit_position = 7;
            }
        }
    }
    out.push_back(pending);
    return out;
}

// Output of compress_file for `input`, through memory streams.
std::vector<std::uint8_t> compressed(const std::string& input, CompressResult& result) {
    std::string copy = input;
    std::FILE* in = fmemopen(copy.data(), copy.size() + 1, "rb");
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    result = compress_file(in, out);
    std::fclose(in);
    std::fclose(out);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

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
};
void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

class BitWriterTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(BitWriterTest, MatchesBitByBitWriter) {
    const std::string& input = GetParam().input;
    with_each_code_path([&] {
        ASSERT_EQ(construct(input), 1);
        CompressResult result{};
        const auto bytes = compressed(input, result);
        ASSERT_EQ(result, CompressResult::ok);
        const auto expected = reference_stream(input);
        ASSERT_EQ(bytes.size(), expected.size());
        EXPECT_TRUE(bytes == expected);
        EXPECT_EQ(compressed_length, expected.size());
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

// Two codes per lookup must give the single-code writer's bytes and state, also when a block
// starts with bits pending and has an odd length.
class PairWriterTest : public ::testing::TestWithParam<StreamCase> {};

void expect_same_writers(const std::string& text);

TEST_P(PairWriterTest, MatchesSingleCodeWriter) {
    const std::string& text = GetParam().input;
    ASSERT_EQ(construct(text), 1);
    // Besides the input itself: its eight longest codes in random order, the worst case for the
    // groups of pairs between two flushes.
    std::vector<std::uint8_t> present;
    for (unsigned v = 0; v < 256; ++v) {
        if (code_lengths[v] != 0) {
            present.push_back(static_cast<std::uint8_t>(v));
        }
    }
    std::stable_sort(present.begin(), present.end(), [](std::uint8_t x, std::uint8_t y) {
        return code_lengths[x] > code_lengths[y];
    });
    std::string longest_codes(400001, '\0');
    std::mt19937 rng(5);
    const auto choices = static_cast<unsigned>(std::min<std::size_t>(present.size(), 8));
    for (auto& c : longest_codes) {
        c = static_cast<char>(present[rng() % choices]);
    }
    with_each_code_path([&] {
        expect_same_writers(text);
        expect_same_writers(longest_codes);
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

void expect_same_writers(const std::string& text) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    static EncoderTable table;
    make_encoder_table(table);
    static PairTable pairs;
    make_pair_table(table, pairs);
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4093}, text.size()}) {
        BitWriter single;
        BitWriter paired;
        std::vector<std::uint8_t> a(2 * text.size() + 16);
        std::vector<std::uint8_t> b(2 * text.size() + 16);
        std::size_t na = 0;
        std::size_t nb = 0;
        for (std::size_t at = 0; at < text.size(); at += piece) {
            const std::size_t n = std::min(piece, text.size() - at);
            na += encode_block(table, data + at, n, single, a.data() + na);
            nb += encode_block_pairs(pairs, table, data + at, n, paired, b.data() + nb);
            ASSERT_EQ(nb, na) << "piece " << piece << " at " << at;
            ASSERT_EQ(paired.pending, single.pending);
            ASSERT_EQ(paired.bits, single.bits);
        }
        a.resize(na);
        b.resize(nb);
        EXPECT_TRUE(a == b) << "piece " << piece;
    }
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
    static EncoderTable table;
    static PairTable pairs;
    // Pairs per flush, the longest code (up to 9 bits, 12 (narrow table), 14, 16), and the pairs
    // per flush from the split table.
    auto shape = [&](const std::string& input) {
        EXPECT_EQ(construct(input), 1);
        make_encoder_table(table);
        make_pair_table(table, pairs);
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
    ASSERT_EQ(construct(random_bytes(300001, 2)), 1);
    static EncoderTable table;
    make_encoder_table(table);
    static PairTable pairs;
    make_pair_table(table, pairs);
    EXPECT_TRUE(pairs.all_bytes);
    ASSERT_EQ(construct(alphabet_bytes(100001, 8, 1)), 1);
    make_encoder_table(table);
    make_pair_table(table, pairs);
    EXPECT_FALSE(pairs.all_bytes);
}

TEST(BitWriter, WorkedExampleStream) {
    ASSERT_EQ(construct("aaaabbc"), 1);
    CompressResult result{};
    EXPECT_EQ(compressed("aaaabbc", result), (std::vector<std::uint8_t>{0xF5, 0x00}));
}

TEST(BitWriter, OneValueIsKeptInTheFinalByte) {
    const std::string input(900, '\x9c');
    ASSERT_EQ(construct(input), 1);
    CompressResult result{};
    EXPECT_EQ(compressed(input, result), (std::vector<std::uint8_t>{0x9c}));
    EXPECT_EQ(compressed_length, 1u);
}

TEST(BitWriter, EmptyInputGivesOneZeroByte) {
    ASSERT_EQ(construct(""), 1);
    CompressResult result{};
    EXPECT_EQ(compressed("", result), (std::vector<std::uint8_t>{0x00}));
    EXPECT_EQ(result, CompressResult::ok);
}

TEST(BitWriter, ShortInputIsReported) {
    const std::string input = text_bytes(5000, 5);
    ASSERT_EQ(construct(input), 1);
    raw_length += 10;
    std::string copy = input;
    std::FILE* in = fmemopen(copy.data(), copy.size(), "rb");
    std::FILE* out = std::fopen("/dev/null", "wb");
    EXPECT_EQ(compress_file(in, out), CompressResult::input_short);
    std::fclose(in);
    std::fclose(out);
}

TEST(Header, LayoutIsLittleEndianInFieldOrder) {
    ASSERT_EQ(construct(fibonacci_input(17)), 1);
    raw_length = 0x01020304;
    std::uint8_t header[HEADER_SIZE];
    encode_header(header);
    EXPECT_EQ(header[0], 0x04);
    EXPECT_EQ(header[3], 0x01);
    for (std::size_t v = 0; v < 256; ++v) {
        EXPECT_EQ(header[4 + 2 * v] | header[5 + 2 * v] << 8, code_table[v]);
        EXPECT_EQ(header[516 + v], code_lengths[v]);
    }
}

}  // namespace
}  // namespace compressor
