/*
 * Packs inputs in memory with the encoder's functions, decodes them again, and checks the restored
 * bytes or the reason given for a damaged file. compress_in_memory fills the encoder's global
 * tables and writes header and stream; decompress_in_memory parses and checks the header, builds
 * the decode tables and then decodes. Both work on state that outlives the call: packing replaces
 * the code tables, and a header that passes its checks replaces the decode tables. Some tests look
 * at those tables right after a call, so the order of calls matters.
 */
#include "compressor/decoder.h"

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

// Rebuilt by decompress_in_memory once a header has passed its checks; after a refusal it still
// holds the tables of an earlier file.
DecodeTables tables;

// A whole compressed file for `input`, made in memory as tavik makes it.
std::string compress_in_memory(const std::string& input) {
    // The tables are global and still hold the previous input, so they are cleared before
    // counting. raw_length is set by hand and has 32 bits, which limits the inputs to less than 4
    // GiB.
    clear_tables();
    raw_length = static_cast<std::uint32_t>(input.size());
    count_block(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    build_heap();
    build_code_tree();
    // 1 means success. On a refusal, such as a code of more than 16 bits, the caller gets an empty
    // string, which cannot be mistaken for a file because a file has at least a header.
    if (make_code_table() != 1) {
        return {};
    }
    // fmemopen takes a pointer to non-const memory, hence the copy. The size passed includes the
    // terminating zero of the string, so it is 1 and not 0 for an empty input; fmemopen may refuse
    // a size of 0.
    std::string copy = input;
    std::FILE* in = fmemopen(copy.data(), copy.size() + 1, "rb");
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    write_header(out);
    compress_file(in, out);
    std::fclose(in);
    // open_memstream brings buffer and size up to date on a flush or close, so out has to be
    // closed before they are read. The buffer is allocated by the library and is the caller's to
    // free.
    std::fclose(out);
    std::string file(buffer, size);
    std::free(buffer);
    return file;
}

// Runs the checks and the decoder over a file in memory, as untavik does.
DecodeStatus decompress_in_memory(std::string file, std::string& restored) {
    // Emptied first, so that a refused file leaves nothing of an earlier result.
    restored.clear();
    if (file.size() < HEADER_SIZE) {
        return DecodeStatus::header_short;
    }
    std::uint8_t bytes[HEADER_SIZE];
    std::memcpy(bytes, file.data(), HEADER_SIZE);
    StreamHeader header;
    parse_header(bytes, header);
    // The order of the checks decides the reason: a file with both bad codes and a short stream is
    // refused for its codes. Both checks come before build_decode_tables, which thus sees no
    // header that failed them.
    DecodeStatus status = check_codes(header);
    if (status == DecodeStatus::ok) {
        status = check_stream_size(header, file.size() - HEADER_SIZE);
    }
    if (status != DecodeStatus::ok) {
        return status;
    }
    build_decode_tables(header, tables);
    std::FILE* in = fmemopen(file.data(), file.size(), "rb");
    // The stream begins right behind the header, and the size passed to decode_stream leaves the
    // header out as well.
    std::fseek(in, HEADER_SIZE, SEEK_SET);
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    status = decode_stream(header, tables, in, file.size() - HEADER_SIZE, out);
    std::fclose(in);
    std::fclose(out);
    // Filled even when decoding failed, with the bytes written up to then.
    restored.assign(buffer, size);
    std::free(buffer);
    return status;
}

struct RoundTrip {
    const char* name;
    std::string input;
};
// Google Test finds this through the namespace of the argument. Without it, the parameter would be
// printed as raw bytes.
void PrintTo(const RoundTrip& c, std::ostream* os) {
    *os << c.name;
}

class DecoderRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(DecoderRoundTrip, RestoresTheInput) {
    const std::string& input = GetParam().input;
    const std::string file = compress_in_memory(input);
    ASSERT_FALSE(file.empty());
    std::string restored;
    ASSERT_EQ(decompress_in_memory(file, restored), DecodeStatus::ok);
    // A wrong length is reported with its numbers; the contents are then compared without printing
    // megabytes on a mismatch.
    ASSERT_EQ(restored.size(), input.size());
    EXPECT_TRUE(restored == input);
}

std::string mixed_blocks() {
    // Parts that decode side by side and parts whose lanes never fall into step (codes of 3
    // bits only), so that both the parallel and the fallback path run within one file.
    std::string s;
    // Six rounds of 500,000 bytes, each with its own seed, make 3,000,000 bytes.
    for (int i = 0; i < 6; ++i) {
        s += skewed_bytes(300000, static_cast<unsigned>(i));
        s += alphabet_bytes(200000, 8, static_cast<unsigned>(i));
    }
    return s;
}

// The empty input and those of a single value have no codes: one_value, 1,048,576 times the same
// byte, is restored from the length in the header and the value in the final byte.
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
        RoundTrip{"mixed", mixed_blocks()}, RoundTrip{"fibonacci17", fibonacci_input(17)},
        RoundTrip{"long_codes_repeated",
                  [] {
                      std::string s;
                      // 200 rounds of 4180 bytes multiply the counts alike, so the longest codes
                      // stay at 16 bits but return throughout 836,000 bytes.
                      for (int i = 0; i < 200; ++i) {
                          s += fibonacci_input(17);
                      }
                      return s;
                  }()}),
    [](const ::testing::TestParamInfo<RoundTrip>& p) { return p.param.name; });

struct BadFile {
    const char* name;
    std::string file;
    DecodeStatus expected;
};
void PrintTo(const BadFile& c, std::ostream* os) {
    *os << c.name;
}

class DecoderRefuses : public ::testing::TestWithParam<BadFile> {};

TEST_P(DecoderRefuses, WithTheRightReason) {
    std::string restored;
    EXPECT_EQ(decompress_in_memory(GetParam().file, restored), GetParam().expected);
}

const std::string worked = [] { return compress_in_memory("aaaabbc"); }();
// An entry is value, code and length: a is 0 and b is 1, one bit each. The 8 bytes announced thus
// take exactly 8 bits.
const std::string two_codes = header_with(8, {{{'a', 0, 1}}, {{'b', 1, 1}}});

// In the small headers, code 2 does not fit 1 bit, 0 begins 01, and four codes of 2 bits use up
// the patterns before a fifth is added. At the other end a lone 1-bit code covers half the
// patterns, and 0 with 10 leaves out 11. The claimed 4,294,967,295 bytes would need over
// 500,000,000 bytes of stream, so 1000 are too few whatever they hold. Where a value has no code,
// the stream is one byte, so two are too many.
INSTANTIATE_TEST_SUITE_P(
    Files, DecoderRefuses,
    ::testing::Values(
        BadFile{"empty_file", "", DecodeStatus::header_short},
        BadFile{"header_cut", worked.substr(0, HEADER_SIZE - 1), DecodeStatus::header_short},
        BadFile{"no_stream", worked.substr(0, HEADER_SIZE), DecodeStatus::stream_short},
        BadFile{"length_17", header_with(1, {{{1, 0, 17}}, {{2, 1, 1}}}) + std::string(4, '\0'),
                DecodeStatus::length_out_of_range},
        BadFile{"code_wider_than_length", header_with(2, {{{1, 2, 1}}, {{2, 1, 1}}}) + "\0"s,
                DecodeStatus::code_out_of_range},
        BadFile{"code_for_absent_value",
                header_with(2, {{{1, 0, 1}}, {{2, 1, 1}}, {{3, 5, 0}}}) + "\0"s,
                DecodeStatus::code_out_of_range},
        BadFile{"code_begins_another", header_with(2, {{{1, 0, 1}}, {{2, 1, 2}}}) + "\0"s,
                DecodeStatus::not_prefix_code},
        BadFile{"same_code_twice",
                header_with(2, {{{1, 0, 1}}, {{2, 1, 1}}, {{3, 1, 1}}}) + "\0"s,
                DecodeStatus::not_prefix_code},
        BadFile{"over_full",
                header_with(2, {{{1, 0, 2}}, {{2, 1, 2}}, {{3, 2, 2}}, {{4, 3, 2}}, {{5, 1, 1}}}) +
                    "\0"s,
                DecodeStatus::not_prefix_code},
        BadFile{"single_code", header_with(8, {{{1, 0, 1}}}) + "\0\0"s,
                DecodeStatus::incomplete_code},
        BadFile{"gap", header_with(8, {{{1, 0, 1}}, {{2, 2, 2}}}) + "\0\0"s,
                DecodeStatus::incomplete_code},
        BadFile{"huge_claimed_length", header_with(0xFFFFFFFF, {{{'a', 0, 1}}, {{'b', 1, 1}}}) +
                                           std::string(1000, '\x55'),
                DecodeStatus::stream_short},
        BadFile{"stream_cut", [] {
                    std::string f = compress_in_memory(text_bytes(100000, 3));
                    // The last byte may hold nothing but filler. The one before it is full of code
                    // bits, so taking off two bytes is sure to remove some of them.
                    f.resize(f.size() - 2);
                    return f;
                }(),
                DecodeStatus::stream_short},
        // 8 codes of 1 bit fill 8 bits exactly: the final byte that must follow is missing.
        BadFile{"final_byte_missing", two_codes + "\x5a"s, DecodeStatus::stream_short},
        BadFile{"extra_bytes", worked + "\0"s, DecodeStatus::stream_too_long},
        BadFile{"extra_byte_within_bounds", two_codes + "\x5a\0\0"s,
                DecodeStatus::stream_too_long},
        BadFile{"filler_not_zero", two_codes + "\x5a\x01"s, DecodeStatus::filler_not_zero},
        BadFile{"empty_input_nonzero_byte", header_with(0, {}) + "\x41"s,
                DecodeStatus::filler_not_zero},
        BadFile{"no_codes_two_bytes", header_with(5, {}) + "\x41\x41"s,
                DecodeStatus::stream_too_long},
        // Every code 8 bits: the byte-for-byte decoder.
        BadFile{"eight_bit_filler_not_zero",
                [] {
                    std::string f = compress_in_memory(random_bytes(300001, 21));
                    // With codes of 8 bits the 300,001 bytes end at a byte boundary, so the final
                    // byte is filler alone, and setting its top bit breaks the rule that filler is
                    // zero.
                    f.back() = '\x80';
                    return f;
                }(),
                DecodeStatus::filler_not_zero},
        BadFile{"eight_bit_final_byte_missing",
                [] {
                    std::string f = compress_in_memory(random_bytes(300001, 21));
                    // Leaves exactly the 300,001 bytes of codes, enough to restore the input but
                    // without the final byte that has to follow.
                    f.pop_back();
                    return f;
                }(),
                DecodeStatus::stream_short}),
    [](const ::testing::TestParamInfo<BadFile>& p) { return p.param.name; });

TEST(Decoder, EightBitCodesDecodeByteForByte) {
    const std::string input = random_bytes(3 << 20, 11);
    const std::string file = compress_in_memory(input);
    std::string restored;
    ASSERT_EQ(decompress_in_memory(file, restored), DecodeStatus::ok);
    EXPECT_TRUE(tables.all_bytes);
    EXPECT_TRUE(restored == input);
    // The second file goes through the same tables, so this also shows that all_bytes is set back
    // when they are rebuilt for codes of other lengths.
    ASSERT_EQ(decompress_in_memory(compress_in_memory(text_bytes(10000, 2)), restored),
              DecodeStatus::ok);
    EXPECT_FALSE(tables.all_bytes);
}

TEST(Decoder, CodesUpToSixteenBitsDecode) {
    // Codes of 1..16 bits, where a lookup of 16 bits holds only one code.
    std::string s = fibonacci_input(17);
    std::string only_rare;
    for (int i = 0; i < 5000; ++i) {
        only_rare += "AB";
    }
    // 17 Fibonacci counts give a chain of codes from 1 to 16 bits, and the two rarest values, once
    // each, have the 16-bit ones.
    const std::string file = compress_in_memory(s);
    std::string restored;
    ASSERT_EQ(decompress_in_memory(file, restored), DecodeStatus::ok);
    EXPECT_EQ(restored, s);
}

// Each entry of a multi-code table (`bits` wide) holds the codes that `slow` finds one after
// another in its prefix: as many as fit, up to three; 0 only where `may_be_empty`.
void expect_agrees_with_slow(const std::uint32_t* table, unsigned bits, bool may_be_empty) {
    for (std::uint32_t prefix = 0; prefix < (1u << bits); ++prefix) {
        // The low 6 bits of an entry are the code bits used, the next 2 the number of codes, and
        // the three upper bytes their values, first one lowest. With a = 1, a prefix that starts
        // with 111 gives three codes and 3 bits: 0x616161C3.
        const std::uint32_t e = table[prefix];
        // The prefix stands at the top of the window with zeros below. The slow table is indexed
        // by the top 16 bits and gives the value in its low byte and the code length above it;
        // shifting by that length brings the next code to the top.
        std::uint32_t window = prefix << (32 - bits);
        unsigned used = 0;
        const unsigned count = (e >> 6) & 3u;
        for (unsigned k = 0; k < count; ++k) {
            const std::uint16_t s = tables.slow[window >> 16];
            ASSERT_EQ((e >> (8 + 8 * k)) & 0xFF, s & 0xFFu);
            used += s >> 8u;
            window <<= s >> 8u;
        }
        ASSERT_EQ(e & 63u, used);
        ASSERT_LE(used, bits);
        if (count == 0) {
            ASSERT_TRUE(may_be_empty) << "prefix " << prefix;
            ASSERT_EQ(e, 0u);
        }
        // With fewer than three codes the entry has to be as full as it can be: the next code must
        // reach beyond the prefix. The zeros below the prefix do no harm, since a code that ends
        // within the prefix does not depend on them.
        if (count < 3) {
            ASSERT_GT(used + (tables.slow[window >> 16] >> 8u), bits) << "prefix " << prefix;
        }
    }
}

TEST(Decoder, MultiCodeTablesAgreeWithTheSlowTable) {
    for (const std::string& input :
         {skewed_bytes(100000, 1), fibonacci_input(17), alphabet_bytes(100000, 200, 4)}) {
        // Called for what it leaves behind: code_table and code_lengths of this input, from which
        // the header is filled below without parsing a file. An empty result would mean that these
        // tables are not usable.
        ASSERT_FALSE(compress_in_memory(input).empty());
        StreamHeader header;
        header.codes = code_table;
        header.lengths = code_lengths;
        ASSERT_EQ(check_codes(header), DecodeStatus::ok);
        build_decode_tables(header, tables);
        // A code has at most 16 bits and so fits a 16-bit prefix, which is why no entry may be
        // empty here. In the 12-bit table a prefix can be the start of a code of 13 to 16 bits,
        // and its entry is then 0.
        expect_agrees_with_slow(tables.fast, FAST_BITS, false);
        expect_agrees_with_slow(tables.short_fast, SHORT_FAST_BITS, true);
    }
}

// Mostly very short codes take the 12-bit table, codes of 7 or 8 bits the 16-bit one; the round
// trips above have both kinds.
TEST(Decoder, TableChoiceFollowsTheCodeLengths) {
    std::string restored;
    ASSERT_EQ(decompress_in_memory(compress_in_memory(skewed_bytes(2 << 20, 12)), restored),
              DecodeStatus::ok);
    EXPECT_TRUE(tables.use_short);
    // 200 values of equal count would get 56 codes of 7 bits and 144 of 8, so a 12-bit prefix
    // would hold a single code. Coming second, this file also shows that use_short is set back.
    ASSERT_EQ(decompress_in_memory(compress_in_memory(alphabet_bytes(1 << 20, 200, 4)), restored),
              DecodeStatus::ok);
    EXPECT_FALSE(tables.use_short);
}

}  // namespace
}  // namespace compressor
