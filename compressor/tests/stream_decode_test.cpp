// The decoder fed a file as it arrives: the same bytes whatever the pieces, each restored byte
// handed on as soon as its whole code is in and not before, and the damaged files refused.
#include "compressor/decode/stream_decode.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "compressor/tests/test_data.h"

using namespace std::string_literals;

namespace compressor {
namespace {

using namespace compressor_test;

class Collect : public RestoredSink {
  public:
    CompressorFailure put(const std::uint8_t* data, std::size_t size) override {
        EXPECT_LE(size, STREAM_OUTPUT_CAPACITY);
        bytes.append(reinterpret_cast<const char*>(data), size);
        return refuse_from == 0 || bytes.size() < refuse_from ? SUCCEEDED
                                                              : CompressorFailure{What::write, 0};
    }
    std::string bytes;
    std::size_t refuse_from = 0;  // refuses once this many bytes came (0: never)
};

StreamDecoder& decoder(const CpuFeatures& features = detect_cpu_features()) {
    static const std::unique_ptr<StreamDecoder> d = std::make_unique_for_overwrite<StreamDecoder>();
    start_stream(*d, features);
    return *d;
}

What feed(StreamDecoder& d, const std::string& bytes, Collect& sink) {
    return feed_stream(d, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), sink)
        .what;
}

struct Input {
    const char* name;
    std::string bytes;
};
void PrintTo(const Input& c, std::ostream* os) {
    *os << c.name;
}

std::string every_value_once() {
    std::string s;
    for (int v = 0; v < 256; ++v) {
        s.push_back(static_cast<char>(v));
    }
    return s;
}

const std::vector<Input>& inputs() {
    static const std::vector<Input> all = {
        {"empty", ""},
        {"one_byte", "x"},
        {"one_value", std::string(3'000'001, 'Z')},
        {"zeros", std::string(5, '\0')},
        {"worked_example", "aaaabbc"},
        {"two_values", "ab"},
        {"every_value_once", every_value_once()},  // codes all of 8 bits
        {"random", random_bytes(400'000, 3)},
        {"text", text_bytes(1'500'000, 7)},
        {"skewed", skewed_bytes(700'000, 9)},  // codes of 1 to 12 bits
        {"fibonacci_16_bits", fibonacci_input(17)},
    };
    return all;
}

class StreamRoundTrip : public ::testing::TestWithParam<Input> {};

// Pieces of one byte, of a few bytes, of sizes around the window's, and the whole file at once,
// with the processor's loops and the portable ones.
TEST_P(StreamRoundTrip, RestoresTheInputWhateverThePieces) {
    const std::string& input = GetParam().bytes;
    const std::string file = compress_in_memory(input);
    ASSERT_FALSE(file.empty());
    std::mt19937 rng(11);
    const std::vector<std::size_t> pieces = {1,
                                             3,
                                             772,
                                             4096,
                                             STREAM_WINDOW_CAPACITY - 1,
                                             STREAM_WINDOW_CAPACITY * 3 + 5,
                                             0 /* random */,
                                             file.size()};
    for (const bool portable : {false, true}) {
        for (const std::size_t piece : pieces) {
            if (piece < 772 && file.size() > 200'000) {
                continue;  // byte by byte only where the file is small
            }
            StreamDecoder& d = decoder(portable ? PORTABLE_LOOPS : detect_cpu_features());
            Collect sink;
            std::size_t at = 0;
            while (at < file.size()) {
                const std::size_t n = std::min<std::size_t>(piece != 0 ? piece : 1 + rng() % 70'000,
                                                            file.size() - at);
                ASSERT_EQ(feed(d, file.substr(at, n), sink), What::none) << at;
                at += n;
            }
            EXPECT_EQ(end_stream(d).what, What::none) << piece;
            EXPECT_EQ(d.taken, file.size());
            EXPECT_TRUE(sink.bytes == input) << "pieces of " << piece << ", portable " << portable
                                             << ": " << sink.bytes.size() << " bytes";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, StreamRoundTrip, ::testing::ValuesIn(inputs()),
                         [](const ::testing::TestParamInfo<Input>& p) { return p.param.name; });

// After each prefix of the file, exactly the bytes whose codes lie whole in it are out: the
// codes' lengths from the header tell where each ends.
TEST(StreamDecoder, HandsOnEachByteOnceItsWholeCodeIsIn) {
    for (const std::string& input : {"aaaabbc"s, skewed_bytes(3000, 4),
                                     fibonacci_input(17).substr(0, 2500), std::string(40, 'q')}) {
        const std::string file = compress_in_memory(input);
        StreamHeader header;
        std::uint8_t bytes[HEADER_SIZE];
        std::memcpy(bytes, file.data(), HEADER_SIZE);
        parse_header(bytes, header);
        // ends[i]: the bits of the file up to the end of byte i's code.
        std::vector<std::uint64_t> ends;
        std::uint64_t bit = std::uint64_t{HEADER_SIZE} * 8;
        for (const char c : input) {
            bit += header.lengths[static_cast<std::uint8_t>(c)];
            // One value alone has no codes: the final byte tells it.
            ends.push_back(header.lengths[static_cast<std::uint8_t>(c)] == 0 ? bit + 8 : bit);
        }
        StreamDecoder& d = decoder();
        Collect sink;
        for (std::size_t prefix = 1; prefix <= file.size(); ++prefix) {
            ASSERT_EQ(feed(d, file.substr(prefix - 1, 1), sink), What::none);
            std::size_t whole = 0;
            while (whole < ends.size() && ends[whole] <= prefix * 8) {
                ++whole;
            }
            ASSERT_EQ(sink.bytes.size(), whole) << "prefix of " << prefix << " bytes";
            EXPECT_EQ(header_taken(d), prefix >= HEADER_SIZE);
        }
        EXPECT_EQ(end_stream(d).what, What::none);
        EXPECT_TRUE(sink.bytes == input);
    }
}

struct Damage {
    const char* name;
    std::string file;
    What at_feed;  // what feeding the whole file gives
    What at_end;   // what the end of the file gives then
};
void PrintTo(const Damage& c, std::ostream* os) {
    *os << c.name;
}

class StreamRefuses : public ::testing::TestWithParam<Damage> {};

TEST_P(StreamRefuses, WithTheCheckThatFailed) {
    const Damage& c = GetParam();
    StreamDecoder& d = decoder();
    Collect sink;
    EXPECT_EQ(feed(d, c.file, sink), c.at_feed);
    EXPECT_EQ(end_stream(d).what, c.at_end);
    // Ended: nothing more is taken.
    EXPECT_EQ(feed(d, "\0"s, sink), c.at_end);
}

const std::string worked = compress_in_memory("aaaabbc");
const std::string text = compress_in_memory(text_bytes(300'000, 5));
const std::string all_bytes = compress_in_memory(every_value_once());
const std::string lone = compress_in_memory(std::string(1000, 'k'));
const std::string two_codes = header_with(8, {{{'a', 0, 1}}, {{'b', 1, 1}}});
constexpr What OK = What::none;

INSTANTIATE_TEST_SUITE_P(
    Files, StreamRefuses,
    ::testing::Values(
        Damage{"empty", "", OK, What::header_short},
        Damage{"header_cut", worked.substr(0, 771), OK, What::header_short},
        Damage{"no_stream", worked.substr(0, 772), OK, What::stream_short},
        Damage{"stream_cut", text.substr(0, text.size() - 2000), OK, What::stream_short},
        Damage{"final_byte_missing", text.substr(0, text.size() - 1), OK, What::stream_short},
        Damage{"all_bytes_final_missing", all_bytes.substr(0, all_bytes.size() - 1), OK,
               What::stream_short},
        Damage{"lone_value_missing", lone.substr(0, 772), OK, What::stream_short},
        Damage{"extra_byte", text + "\0"s, What::stream_too_long, What::stream_too_long},
        Damage{"all_bytes_extra", all_bytes + "\0"s, What::stream_too_long, What::stream_too_long},
        Damage{"lone_value_extra", lone + "k"s, What::stream_too_long, What::stream_too_long},
        Damage{"empty_input_extra", compress_in_memory("") + "\0"s, What::stream_too_long,
               What::stream_too_long},
        Damage{"filler_not_zero", two_codes + "\x5a\x01"s, OK, What::filler_not_zero},
        Damage{"empty_input_filler", compress_in_memory("").substr(0, 772) + "\x01"s, OK,
               What::filler_not_zero},
        Damage{"all_bytes_filler", all_bytes.substr(0, all_bytes.size() - 1) + "\x80"s, OK,
               What::filler_not_zero},
        Damage{"filler_then_extra", two_codes + "\x5a\x01\x00"s, What::stream_too_long,
               What::stream_too_long},
        Damage{"length_17", header_with(4, {{{1, 0, 17}}, {{2, 1, 1}}}) + "\0\0"s,
               What::length_out_of_range, What::length_out_of_range},
        Damage{"incomplete", header_with(8, {{{1, 0, 1}}, {{2, 2, 2}}}) + "\0\0"s,
               What::incomplete_code, What::incomplete_code},
        Damage{"not_prefix", header_with(2, {{{1, 0, 1}}, {{2, 1, 2}}}), What::not_prefix_code,
               What::not_prefix_code}),
    [](const ::testing::TestParamInfo<Damage>& p) { return p.param.name; });

// A code table that is not one is refused as soon as the header is in, before any stream byte.
TEST(StreamDecoder, RefusesABadHeaderOnceItIsIn) {
    StreamDecoder& d = decoder();
    Collect sink;
    const std::string bad = header_with(4, {{{1, 0, 17}}, {{2, 1, 1}}});
    EXPECT_EQ(feed(d, bad.substr(0, 771), sink), What::none);
    EXPECT_EQ(feed(d, bad.substr(771), sink), What::length_out_of_range);
    EXPECT_FALSE(header_taken(d));
}

TEST(StreamDecoder, ASinkThatRefusesEndsTheDecoding) {
    for (const std::string* file : {&text, &all_bytes, &lone}) {
        StreamDecoder& d = decoder();
        Collect sink;
        sink.refuse_from = 1;
        EXPECT_EQ(feed(d, *file, sink), What::write);
        EXPECT_EQ(end_stream(d).what, What::write);
    }
}

}  // namespace
}  // namespace compressor
