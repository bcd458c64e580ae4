// tavik's two passes over an input: the stream they write, and the refusal of an input that
// changes between them.
#include "compressor/encode/compress.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "compressor/common/input_hash.h"
#include "compressor/tests/test_data.h"

namespace compressor {
namespace {

using namespace compressor_test;

// Leaves off the header, so the file must hold at least HEADER_SIZE bytes; with a shorter one,
// such as an empty string, the start would lie past the end.
std::vector<std::uint8_t> stream_of(const std::string& file) {
    return std::vector<std::uint8_t>(file.begin() + HEADER_SIZE, file.end());
}

// The codes are a = 1, b = 01 and c = 00, so the input packs as 1111 01 01 00, ten bits. The first
// eight are 0xF5; the last two and six zero filler bits make 0x00.
TEST(CompressFile, WorkedExampleStream) {
    EXPECT_EQ(stream_of(compress_in_memory("aaaabbc")), (std::vector<std::uint8_t>{0xF5, 0x00}));
}

// A single value has no code, so 900 bytes yield no bits and the final byte is free to hold the
// value itself.
TEST(CompressFile, OneValueIsKeptInTheFinalByte) {
    EXPECT_EQ(stream_of(compress_in_memory(std::string(900, '\x9c'))),
              (std::vector<std::uint8_t>{0x9c}));
}

// With length 0 and no codes the header is zeros throughout, and the final byte has neither bits
// nor a value to hold.
TEST(CompressFile, EmptyInputGivesOneZeroByte) {
    EXPECT_EQ(compress_in_memory(""), std::string(HEADER_SIZE + 1, '\0'));
}

// The first pass reads the input to its end, whatever size it reported.
TEST(CountFrequencies, CountsEveryByteToTheEnd) {
    const std::string input = text_bytes(700001, 3);
    auto e = new_encoder();
    MemoryFile in(input);
    Input source;
    source.open(in.fd());
    ASSERT_EQ(count_frequencies(*e, source, 1, detect_cpu_features()).what, What::none);
    EXPECT_EQ(e->raw_length, input.size());
    std::int64_t expected[256] = {};
    for (const char ch : input) {
        const auto c = static_cast<unsigned char>(ch);
        ++expected[c];
    }
    for (std::size_t v = 0; v < 256; ++v) {
        EXPECT_EQ(e->frequency_table[v], expected[v]) << v;
    }
}

// What happens to the input between the two readings.
struct Change {
    // Becomes the last part of the test name, so it may hold only letters, digits and underscores.
    const char* name;
    // A plain function pointer, to which the lambdas below convert because they capture nothing.
    // An ASSERT inside one returns from that lambda, not from the test.
    void (*apply)(int fd, std::size_t size);
    friend void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }
};

class ChangedInput : public ::testing::TestWithParam<Change> {};

TEST_P(ChangedInput, IsRefused) {
    const std::string input = skewed_bytes(600001, 4);
    auto e = new_encoder();
    MemoryFile in(input);
    Input source;
    source.open(in.fd());
    ASSERT_EQ(count_frequencies(*e, source, 1, detect_cpu_features()).what, What::none);
    build_heap(*e);
    build_code_tree(*e);
    ASSERT_FALSE(make_code_table(*e));
    GetParam().apply(in.fd(), input.size());
    PipeOutput out;
    EXPECT_EQ(compress_file(*e, source, out.fd(), 1, detect_cpu_features()).what,
              What::input_changed);
}

// The changes differ in what can reveal them. Growing, shrinking and emptying alter the length;
// flipping the lowest bit of the last byte keeps it. Swapping two bytes keeps the length, the
// counts and the number of code bits as well, so that nothing but the order of the bytes tells the
// two readings apart.
INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedInput,
    ::testing::Values(Change{"grew",
                             [](int fd, std::size_t size) {
                                 // One byte written at offset size, just past the end, makes the
                                 // file one byte longer.
                                 ASSERT_EQ(pwrite(fd, "x", 1, static_cast<off_t>(size)), 1);
                             }},
                      Change{"shrank",
                             [](int fd, std::size_t size) {
                                 ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size - 1)), 0);
                             }},
                      Change{"emptied",
                             [](int fd, std::size_t) { ASSERT_EQ(ftruncate(fd, 0), 0); }},
                      Change{"one_byte_changed_at_the_end",
                             [](int fd, std::size_t size) {
                                 char c = 0;
                                 ASSERT_EQ(pread(fd, &c, 1, static_cast<off_t>(size - 1)), 1);
                                 c = static_cast<char>(c ^ 1);
                                 ASSERT_EQ(pwrite(fd, &c, 1, static_cast<off_t>(size - 1)), 1);
                             }},
                      Change{"two_bytes_swapped",
                             [](int fd, std::size_t) {
                                 char c[2] = {};
                                 ASSERT_EQ(pread(fd, c, 2, 1000), 2);
                                 // Swapping equal bytes would leave the input as it was, and the
                                 // refusal expected afterwards would have no cause.
                                 ASSERT_NE(c[0], c[1]);
                                 std::swap(c[0], c[1]);
                                 ASSERT_EQ(pwrite(fd, c, 2, 1000), 2);
                             }}),
    [](const ::testing::TestParamInfo<Change>& p) { return p.param.name; });

}  // namespace
}  // namespace compressor

namespace compressor {
namespace {

// The two readings may be hashed by different forms of the hash only if they agree.
TEST(InputHash, BothFormsAgree) {
    const std::string data = compressor_test::random_bytes(300001, 8);
    // Each size is a prefix of the same bytes, hashed with the same third argument, so the form is
    // the one difference between the two calls.
    for (const std::size_t n : {0u, 1u, 17u, 240u, 241u, 4096u, 300001u}) {
        EXPECT_EQ(hash_portable(data.data(), n, 7), hash_avx2(data.data(), n, 7)) << n;
    }
}

}  // namespace
}  // namespace compressor

namespace compressor {
namespace {

using namespace compressor_test;

// The file is the same however many threads pack it and however the input is cut into units.
struct SameFileCase {
    const char* name;
    std::string input;
    friend void PrintTo(const SameFileCase& c, std::ostream* os) { *os << c.name; }
};

class SameFileForEveryShape : public ::testing::TestWithParam<SameFileCase> {};

TEST_P(SameFileForEveryShape, ThreadsAndUnitSizes) {
    const std::string& input = GetParam().input;
    const std::string expected = compress_in_memory(input);
    ASSERT_FALSE(expected.empty());
    // Units of a few bytes only where they are few.
    std::vector<std::size_t> unit_sizes = {0, 1000, 65537, ENCODE_UNIT_CAPACITY};
    if (input.size() < 20000) {
        unit_sizes.push_back(7);
    }
    if (input.size() < 5000) {
        unit_sizes.push_back(1);
    }
    // The output: a pipe (written in order), a file in memory (by position, mapped where the
    // pieces are large), a file on disk (by position).
    for (const bool sequential : {false, true}) {
        for (const int output : {0, 1, 2}) {
            for (const unsigned threads : {1u, 2u, 3u, 16u}) {
                for (const std::size_t unit : unit_sizes) {
                    RunShape shape;
                    shape.threads = threads;
                    shape.unit_size = unit;
                    shape.to_file = output != 0;
                    shape.on_disk = output == 2;
                    shape.sequential = sequential;
                    EXPECT_TRUE(compress_in_memory(input, shape) == expected)
                        << threads << " threads, units of " << unit
                        << (output == 1 ? ", written by position in memory" : "")
                        << (output == 2 ? ", written by position on disk" : "")
                        << (sequential ? ", read once from a pipe" : "");
                }
            }
        }
    }
}

// 7 is odd, so v * 7 modulo 256 takes each value once while v runs from 0 to 255, and r merely
// shifts the order. Each value thus occurs exactly repeats times, and 256 equal counts give codes
// of 8 bits.
std::string all_values(int repeats) {
    std::string s;
    for (int r = 0; r < repeats; ++r) {
        for (int v = 0; v < 256; ++v) {
            s.push_back(static_cast<char>((v * 7 + r) & 0xFF));
        }
    }
    return s;
}

// Codes of 16 bits, many of them: the rare values of 17 Fibonacci counts, spread out.
std::string long_codes() {
    std::string s;
    // One round is 4180 bytes, in which the two rarest values occur once each. Forty rounds
    // multiply the counts alike, which leaves the code lengths as they were and spreads the 16-bit
    // codes over 167,200 bytes.
    for (int i = 0; i < 40; ++i) {
        s += fibonacci_input(17);
    }
    return s;
}

// The lengths around ENCODE_UNIT_LEAST end the input just before, at and just after the edge of a
// unit of that size. Of the two inputs from all_values, the one of 40 rounds has 10,240 bytes and
// so also runs in units of 7, which the 76,800 bytes of 300 rounds do not.
INSTANTIATE_TEST_SUITE_P(
    Inputs, SameFileForEveryShape,
    ::testing::Values(SameFileCase{"empty", ""}, SameFileCase{"one_byte", "\x80"},
                      SameFileCase{"one_value", std::string(70001, 'q')},
                      SameFileCase{"all_values", all_values(300)},
                      // Codes of 1 bit: in units of 1 byte, many bytes of the stream hold the
                      // bits of several units.
                      SameFileCase{"one_bit_codes",
                                   "abbabaaabbbababbabaabbbbaaababab"
                                   "bbaababaaab"},
                      SameFileCase{"all_values_short", all_values(40)},
                      SameFileCase{"all_eight_bit", random_bytes(200003, 5)},
                      SameFileCase{"sixteen_bit_codes", long_codes()},
                      SameFileCase{"text", text_bytes(150001, 6)},
                      SameFileCase{"skewed", skewed_bytes(140000, 7)},
                      SameFileCase{"unit_less_one", skewed_bytes(ENCODE_UNIT_LEAST - 1, 8)},
                      SameFileCase{"unit", skewed_bytes(ENCODE_UNIT_LEAST, 8)},
                      SameFileCase{"unit_and_one", skewed_bytes(ENCODE_UNIT_LEAST + 1, 8)},
                      SameFileCase{"two_units_and_three",
                                   text_bytes(2 * ENCODE_UNIT_LEAST + 3, 9)}),
    [](const ::testing::TestParamInfo<SameFileCase>& p) { return p.param.name; });

// The first reading on many threads counts what one thread counts.
TEST(CountFrequencies, ThreadsCountTheSame) {
    const std::string input = skewed_bytes(300007, 11);
    MemoryFile in(input);
    auto one = new_encoder();
    one->unit_size = 4099;
    Input source;
    source.open(in.fd());
    ASSERT_EQ(count_frequencies(*one, source, 1, detect_cpu_features()).what, What::none);
    const std::uint64_t one_hash = source.hash();
    for (const unsigned threads : {2u, 5u, 16u}) {
        auto e = new_encoder();
        e->unit_size = 4099;
        ASSERT_EQ(count_frequencies(*e, source, threads, detect_cpu_features()).what, What::none);
        EXPECT_EQ(e->raw_length, input.size());
        EXPECT_EQ(e->frequency_table, one->frequency_table) << threads;
        EXPECT_EQ(source.hash(), one_hash) << threads;
    }
}

}  // namespace
}  // namespace compressor
