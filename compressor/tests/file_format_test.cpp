/*
 * Writes a header from a constructed encoder's tables, checks bytes at fixed offsets, then parses
 * it back and expects equal fields.
 */
#include "compressor/common/file_format.h"

#include <gtest/gtest.h>

#include "compressor/tests/test_data.h"

namespace compressor {
namespace {

using namespace compressor_test;

TEST(Header, LayoutIsLittleEndianInFieldOrderAndParsesBack) {
    auto e = new_encoder();
    ASSERT_FALSE(construct(*e, fibonacci_input(17)));
    std::uint8_t header[HEADER_SIZE];
    // Four different bytes, so that a reversed byte order would show.
    encode_header(0x01020304, e->code_table, e->code_lengths, header);
    EXPECT_EQ(header[0], 0x04);
    EXPECT_EQ(header[3], 0x01);
    for (std::size_t v = 0; v < 256; ++v) {
        // Two bytes per code after the 4-byte length put the code lengths at 4 + 2 * 256 = 516.
        EXPECT_EQ(header[4 + 2 * v] | header[5 + 2 * v] << 8, e->code_table[v]);
        EXPECT_EQ(header[516 + v], e->code_lengths[v]);
    }
    StreamHeader parsed;
    parse_header(header, parsed);
    EXPECT_EQ(parsed.raw_length, 0x01020304u);
    EXPECT_EQ(parsed.codes, e->code_table);
    EXPECT_EQ(parsed.lengths, e->code_lengths);
    EXPECT_EQ(check_codes(parsed).what, What::none);
}

}  // namespace
}  // namespace compressor
