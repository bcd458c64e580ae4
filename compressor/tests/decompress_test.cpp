#include "compressor/decode/decompress.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "compressor/tests/test_data.h"

using namespace std::string_literals;

namespace compressor {
namespace {

using namespace compressor_test;

// One decoder for the tests that look at its tables after a decompression.
Decoder& shared_decoder() {
    static const std::unique_ptr<Decoder> decoder = new_decoder();
    return *decoder;
}

struct RoundTrip {
    const char* name;
    std::string input;
};
void PrintTo(const RoundTrip& c, std::ostream* os) {
    *os << c.name;
}

class DecoderRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// The ways a decompression can run: threads, stream bytes per unit (0: the default), and the
// processor's loops or the portable ones.
std::vector<RunShape> decode_shapes(std::size_t stream_bytes) {
    std::vector<RunShape> shapes;
    for (const bool portable : {false, true}) {
        for (const unsigned threads : {1u, 2u, 3u, 16u}) {
            for (const std::size_t unit :
                 {std::size_t{0}, DECODE_UNIT_CAPACITY, std::size_t{4099}, std::size_t{97}}) {
                if (unit == 97 && stream_bytes > 50000) {
                    continue;  // units of a few bytes only where they are few
                }
                if ((portable || unit == DECODE_UNIT_CAPACITY) && threads != 3) {
                    continue;
                }
                RunShape shape;
                shape.threads = threads;
                shape.unit_size = unit;
                if (portable) {
                    shape.features = PORTABLE_LOOPS;
                }
                shapes.push_back(shape);
                if (!portable) {
                    shape.to_file = true;
                    shapes.push_back(shape);
                    shape.on_disk = true;
                    shapes.push_back(shape);
                }
            }
        }
    }
    return shapes;
}

std::string describe_shape(const RunShape& shape) {
    return std::to_string(shape.threads) + " threads, units of " + std::to_string(shape.unit_size) +
           (shape.features.bmi2 || shape.features.avx2 ? "" : ", portable loops") +
           (shape.to_file ? ", written by position" : "") + (shape.on_disk ? " on disk" : "");
}

TEST_P(DecoderRoundTrip, RestoresTheInput) {
    const std::string& input = GetParam().input;
    const std::string file = compress_in_memory(input);
    ASSERT_FALSE(file.empty());
    for (const RunShape& shape : decode_shapes(file.size())) {
        std::string restored;
        ASSERT_EQ(decompress_in_memory(file, restored, shape), What::none) << describe_shape(shape);
        ASSERT_EQ(restored.size(), input.size()) << describe_shape(shape);
        EXPECT_TRUE(restored == input) << describe_shape(shape);
    }
}

std::string mixed_blocks() {
    // Parts that decode side by side and parts whose lanes never fall into step (codes of 3
    // bits only), so that both the parallel and the fallback path run within one file.
    std::string s;
    for (int i = 0; i < 6; ++i) {
        s += skewed_bytes(300000, static_cast<unsigned>(i));
        s += alphabet_bytes(200000, 8, static_cast<unsigned>(i));
    }
    return s;
}

std::string runs_between_noise() {
    // Runs of a byte with a 2-bit code, 8000 bits each, between bytes of 16 values: a lane that
    // starts in a run at an odd bit decodes the run one bit out of step and falls into step only
    // after it, so that its output is taken from a checkpoint behind the run.
    std::string s;
    for (unsigned i = 0; i < 120; ++i) {
        s += std::string(4000, 'a');
        s += alphabet_bytes(12000, 16, 100 + i);
    }
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, DecoderRoundTrip,
    ::testing::Values(
        RoundTrip{"worked", "aaaabbc"}, RoundTrip{"tie", "abcd"}, RoundTrip{"one_byte", "z"},
        RoundTrip{"empty", ""}, RoundTrip{"one_value", std::string(1 << 20, '\x07')},
        RoundTrip{"random_3MiB", random_bytes(3 << 20, 11)},
        RoundTrip{"skewed_2MiB", skewed_bytes(2 << 20, 12)},
        RoundTrip{"text_1MiB", text_bytes(1 << 20, 13)},
        // All codes 3 bits: lanes started at a byte boundary are out of step two times in three.
        RoundTrip{"fixed_3_bit_codes", alphabet_bytes(3 << 20, 8, 14)},
        RoundTrip{"mixed", mixed_blocks()}, RoundTrip{"runs_between_noise", runs_between_noise()},
        RoundTrip{"fibonacci17", fibonacci_input(17)},
        // Codes of 5 to 6 bits and of 6 to 7: the lanes side by side place their output by the
        // shortest code.
        RoundTrip{"forty_values", alphabet_bytes(1 << 20, 40, 18)},
        RoundTrip{"hundred_values", alphabet_bytes(1 << 20, 100, 19)},
        // Codes of one bit: eight output bytes for each stream byte.
        RoundTrip{"one_bit_codes", alphabet_bytes(1 << 20, 2, 15)},
        // Streams of exactly one and two default units, and one byte more.
        RoundTrip{"stream_of_one_unit", random_bytes(DECODE_UNIT_CAPACITY - 1, 16)},
        RoundTrip{"stream_of_two_units_and_one", random_bytes(2 * DECODE_UNIT_CAPACITY, 17)},
        RoundTrip{"long_codes_repeated",
                  [] {
                      std::string s;
                      for (int i = 0; i < 200; ++i) {
                          s += fibonacci_input(17);
                      }
                      return s;
                  }()}),
    [](const ::testing::TestParamInfo<RoundTrip>& p) { return p.param.name; });

struct BadFile {
    const char* name;
    std::string file;
    What expected;
};
void PrintTo(const BadFile& c, std::ostream* os) {
    *os << c.name;
}

class DecoderRefuses : public ::testing::TestWithParam<BadFile> {};

TEST_P(DecoderRefuses, WithTheRightReason) {
    for (const RunShape& shape : decode_shapes(GetParam().file.size())) {
        std::string restored;
        EXPECT_EQ(decompress_in_memory(GetParam().file, restored, shape), GetParam().expected)
            << describe_shape(shape);
    }
}

const std::string worked = [] { return compress_in_memory("aaaabbc"); }();

// Codes of 1 to 15 bits (value v has v bits, 1...10; values 15 and 16 share the 15-bit ones),
// and a stream of zero bits as long as the longest codes could make it: the first-bit code
// gives raw_length symbols long before its end.
std::string ends_long_before_the_stream() {
    std::vector<std::array<unsigned, 3>> codes;
    for (unsigned v = 1; v <= 14; ++v) {
        codes.push_back({v, (1u << v) - 2, v});
    }
    codes.push_back({15, (1u << 15) - 2, 15});
    codes.push_back({16, (1u << 15) - 1, 15});
    return header_with(100000, codes) + std::string(100000 * 15 / 8 + 1, '\0');
}
const std::string two_codes = header_with(8, {{{'a', 0, 1}}, {{'b', 1, 1}}});

INSTANTIATE_TEST_SUITE_P(
    Files, DecoderRefuses,
    ::testing::Values(
        BadFile{"empty_file", "", What::header_short},
        BadFile{"header_cut", worked.substr(0, HEADER_SIZE - 1), What::header_short},
        BadFile{"no_stream", worked.substr(0, HEADER_SIZE), What::stream_short},
        BadFile{"length_17", header_with(1, {{{1, 0, 17}}, {{2, 1, 1}}}) + std::string(4, '\0'),
                What::length_out_of_range},
        BadFile{"code_wider_than_length", header_with(2, {{{1, 2, 1}}, {{2, 1, 1}}}) + "\0"s,
                What::code_out_of_range},
        BadFile{"code_for_absent_value",
                header_with(2, {{{1, 0, 1}}, {{2, 1, 1}}, {{3, 5, 0}}}) + "\0"s,
                What::code_out_of_range},
        BadFile{"code_begins_another", header_with(2, {{{1, 0, 1}}, {{2, 1, 2}}}) + "\0"s,
                What::not_prefix_code},
        BadFile{"same_code_twice",
                header_with(2, {{{1, 0, 1}}, {{2, 1, 1}}, {{3, 1, 1}}}) + "\0"s,
                What::not_prefix_code},
        BadFile{"over_full",
                header_with(2, {{{1, 0, 2}}, {{2, 1, 2}}, {{3, 2, 2}}, {{4, 3, 2}}, {{5, 1, 1}}}) +
                    "\0"s,
                What::not_prefix_code},
        BadFile{"single_code", header_with(8, {{{1, 0, 1}}}) + "\0\0"s,
                What::incomplete_code},
        BadFile{"gap", header_with(8, {{{1, 0, 1}}, {{2, 2, 2}}}) + "\0\0"s,
                What::incomplete_code},
        BadFile{"huge_claimed_length", header_with(0xFFFFFFFF, {{{'a', 0, 1}}, {{'b', 1, 1}}}) +
                                           std::string(1000, '\x55'),
                What::stream_short},
        BadFile{"stream_cut", [] {
                    std::string f = compress_in_memory(text_bytes(100000, 3));
                    f.resize(f.size() - 2);
                    return f;
                }(),
                What::stream_short},
        // 8 codes of 1 bit fill 8 bits exactly: the final byte that must follow is missing.
        BadFile{"final_byte_missing", two_codes + "\x5a"s, What::stream_short},
        BadFile{"extra_bytes", worked + "\0"s, What::stream_too_long},
        BadFile{"ends_long_before_the_stream", ends_long_before_the_stream(),
                What::stream_too_long},
        BadFile{"extra_byte_within_bounds", two_codes + "\x5a\0\0"s,
                What::stream_too_long},
        BadFile{"filler_not_zero", two_codes + "\x5a\x01"s, What::filler_not_zero},
        BadFile{"empty_input_nonzero_byte", header_with(0, {}) + "\x41"s,
                What::filler_not_zero},
        BadFile{"no_codes_two_bytes", header_with(5, {}) + "\x41\x41"s,
                What::stream_too_long},
        // Every code 8 bits: the byte-for-byte decoder.
        BadFile{"eight_bit_filler_not_zero",
                [] {
                    std::string f = compress_in_memory(random_bytes(300001, 21));
                    f.back() = '\x80';
                    return f;
                }(),
                What::filler_not_zero},
        BadFile{"eight_bit_final_byte_missing",
                [] {
                    std::string f = compress_in_memory(random_bytes(300001, 21));
                    f.pop_back();
                    return f;
                }(),
                What::stream_short}),
    [](const ::testing::TestParamInfo<BadFile>& p) { return p.param.name; });

TEST(Decoder, EightBitCodesDecodeByteForByte) {
    Decoder& d = shared_decoder();
    const std::string input = random_bytes(3 << 20, 11);
    const std::string file = compress_in_memory(input);
    std::string restored;
    ASSERT_EQ(decompress_in_memory(file, restored, {}, &d), What::none);
    EXPECT_TRUE(d.tables.all_bytes);
    EXPECT_TRUE(restored == input);
    ASSERT_EQ(decompress_in_memory(compress_in_memory(text_bytes(10000, 2)), restored, {}, &d),
              What::none);
    EXPECT_FALSE(d.tables.all_bytes);
}

TEST(Decoder, CodesUpToSixteenBitsDecode) {
    // Codes of 1..16 bits, where a lookup of 16 bits holds only one code.
    std::string s = fibonacci_input(17);
    std::string only_rare;
    for (int i = 0; i < 5000; ++i) {
        only_rare += "AB";
    }
    const std::string file = compress_in_memory(s);
    std::string restored;
    ASSERT_EQ(decompress_in_memory(file, restored), What::none);
    EXPECT_EQ(restored, s);
}

// Each entry of a multi-code table (`bits` wide) holds the codes that `slow` finds one after
// another in its prefix: as many as fit, up to three; 0 only where `may_be_empty`.
void expect_agrees_with_slow(const DecodeTables& tables, const std::uint32_t* table, unsigned bits,
                             bool may_be_empty) {
    for (std::uint32_t prefix = 0; prefix < (1u << bits); ++prefix) {
        const std::uint32_t e = table[prefix];
        std::uint32_t window = prefix << (32 - bits);
        unsigned used = 0;
        const unsigned count = entry_count(e);
        for (unsigned k = 0; k < count; ++k) {
            const std::uint16_t s = tables.slow[window >> 16];
            ASSERT_EQ(entry_symbol(e, k), s & 0xFFu);
            used += s >> 8u;
            window <<= s >> 8u;
        }
        ASSERT_EQ(entry_bits(e), used);
        ASSERT_LE(used, bits);
        if (count == 0) {
            ASSERT_TRUE(may_be_empty) << "prefix " << prefix;
            ASSERT_EQ(e, 0u);
        }
        if (count < 3) {
            ASSERT_GT(used + (tables.slow[window >> 16] >> 8u), bits) << "prefix " << prefix;
        }
    }
}

TEST(Decoder, MultiCodeTablesAgreeWithTheSlowTable) {
    auto e = new_encoder();
    static DecodeTables tables;
    for (const std::string& input :
         {skewed_bytes(100000, 1), fibonacci_input(17), alphabet_bytes(100000, 200, 4)}) {
        ASSERT_FALSE(construct(*e, input));
        StreamHeader header;
        header.codes = e->code_table;
        header.lengths = e->code_lengths;
        ASSERT_EQ(check_codes(header).what, What::none);
        build_decode_tables(header, tables, detect_cpu_features());
        expect_agrees_with_slow(tables, tables.fast, FAST_BITS, false);
        expect_agrees_with_slow(tables, tables.short_fast, SHORT_FAST_BITS, true);
    }
}

// Mostly very short codes take the 12-bit table, codes of 7 or 8 bits the 16-bit one; the round
// trips above have both kinds.
TEST(Decoder, TableChoiceFollowsTheCodeLengths) {
    Decoder& d = shared_decoder();
    std::string restored;
    ASSERT_EQ(decompress_in_memory(compress_in_memory(skewed_bytes(2 << 20, 12)), restored, {}, &d),
              What::none);
    EXPECT_TRUE(d.tables.use_short);
    ASSERT_EQ(
        decompress_in_memory(compress_in_memory(alphabet_bytes(1 << 20, 200, 4)), restored, {}, &d),
        What::none);
    EXPECT_FALSE(d.tables.use_short);
}

}  // namespace
}  // namespace compressor
