// The header, the ID field, the colour map and the pixel rows of a TGA image as the image
// programs read them, and the checks with which the encoders refuse an image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>

#include "image_support/screen.h"
#include "image_support/tests/image_test_files.h"
#include "image_support/tga_header.h"
#include "platform/pc/presenter.h"
#include "platform/pc/vga.h"

namespace {

using image_support::PaletteTable;
using image_support::TgaHeader;
using image_test::Row;
using image_test::stream_contents;
using image_test::stream_with;

// The parameterised suites below derive from this fixture, so the adapter is also put into
// graphics mode before each of their cases.
class TgaHeaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::install_presenter(nullptr);
        image_support::set_graphics_mode();
    }
};

// The message of the refusal `body` throws; empty when it throws none.
std::string fatal_message(const std::function<void()>& body) {
    try {
        // Only an ImageFailure is turned into text. Another exception leaves this function and
        // fails the calling test.
        body();
    } catch (const image_support::ImageFailure& refusal) {
        const char* message = image_support::refusal_message(refusal.what);
        // A null message gets a text of its own, because an empty result already means that
        // nothing was refused and a std::string must not be built from a null pointer.
        return message != nullptr ? message : "(a refusal without a message)";
    }
    return "";
}

TEST_F(TgaHeaderTest, HeaderFieldsAreLittleEndianWithoutGaps) {
    // The length has to be given: the fifth byte is zero, and without the 18 the string would end
    // after four bytes. The word at offset 3 is 10 00, or 16, and the one at offset 5 is 2C 01, or
    // 012Ch = 300. Words at odd offsets are where an ordinary struct layout would put padding.
    const std::string bytes(
        "\x05\x01\x09\x10\x00\x2C\x01\x18\x01\x02\x03\x04\x40\x01\xC8\x00\x08\x20", 18);
    TgaHeader h;
    ASSERT_TRUE(image_support::read_image_header(stream_with(bytes).get(), h));
    EXPECT_EQ(h.id_length, 5);
    EXPECT_EQ(h.colour_map_type, 1);
    EXPECT_EQ(h.image_type, 9);
    EXPECT_EQ(h.colour_map_first, 16);
    EXPECT_EQ(h.colour_map_length, 300);
    EXPECT_EQ(h.colour_map_entry_size, 24);
    EXPECT_EQ(h.x_origin, 0x0201);
    EXPECT_EQ(h.y_origin, 0x0403);
    EXPECT_EQ(h.width, 320);
    EXPECT_EQ(h.height, 200);
    EXPECT_EQ(h.pixel_depth, 8);
    EXPECT_EQ(h.image_descriptor, 0x20);
    // Encoding has to be the exact inverse of reading. The helper header_bytes is held to the same
    // bytes here, since later tests build their input and expected output with it.
    std::uint8_t encoded[image_support::TGA_HEADER_SIZE];
    image_support::encode_header(h, encoded);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(encoded), sizeof encoded), bytes);
    EXPECT_EQ(image_test::header_bytes(h), bytes);
}

TEST_F(TgaHeaderTest, SeventeenBytesAreNoHeader) {
    TgaHeader h;
    // One byte short of a header is refused just like an empty stream, by a false result and not
    // by an exception.
    EXPECT_FALSE(image_support::read_image_header(stream_with(std::string(17, '\1')).get(), h));
    EXPECT_FALSE(image_support::read_image_header(image_test::empty_stream().get(), h));
}

// One accepted image type, the offset that an encoder adds to it, and the sum expected in the
// written header.
struct MarkCase {
    int input_type;
    int offset;
    int marked_type;
};
// The result becomes part of the test name, so it may hold only letters, digits and underscores
// and must differ between the cases of a suite.
std::string name_of(const MarkCase& c) {
    return "type" + std::to_string(c.input_type) + "_offset" + std::to_string(c.offset);
}
// GoogleTest finds this overload through the argument's type and prints the readable name on a
// failure instead of the raw bytes of the struct.
void PrintTo(const MarkCase& c, std::ostream* os) {
    *os << name_of(c);
}

class MarkedType : public TgaHeaderTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(MarkedType, WritesTheHeaderWithTypeOffsetAndNoId) {
    TgaHeader h = image_test::mapped_header(7, 8, GetParam().input_type);
    // The length matches the three bytes of the input stream, so the position checked at the end
    // shows that the whole field was passed over.
    h.id_length = 3;
    h.x_origin = 0x1234;
    h.image_descriptor = 0x28;
    // Taken before the call, so the expectation does not depend on anything the call may do to h.
    const std::string original = image_test::header_bytes(h);
    auto in = stream_with("abc");
    auto out = image_test::empty_stream();
    ASSERT_TRUE(image_support::check_and_mark_header(
        h, static_cast<std::uint8_t>(GetParam().offset), in.get(), out.get()));
    // Only byte 0, the ID length, and byte 2, the image type, may differ from the input. The ID
    // length becomes 0 because no ID field follows in the output. The unusual origin and
    // descriptor set above have to come through unchanged.
    std::string expected = original;
    expected[0] = 0;
    expected[2] = static_cast<char>(GetParam().marked_type);
    EXPECT_EQ(stream_contents(out.get()), expected);
    EXPECT_EQ(std::ftell(in.get()), 3);  // the ID field was skipped
}

// The marked type is the plain sum, for example 9 + 128 = 137. The two offsets overlap: type 2
// with 128 and type 1 with 129 both give 130, so the marked type alone does not identify the pair.
INSTANTIATE_TEST_SUITE_P(BothEncoders, MarkedType,
                         ::testing::Values(MarkCase{1, 128, 129}, MarkCase{2, 128, 130},
                                           MarkCase{3, 128, 131}, MarkCase{9, 128, 137},
                                           MarkCase{10, 128, 138}, MarkCase{11, 128, 139},
                                           MarkCase{1, 129, 130}, MarkCase{2, 129, 131},
                                           MarkCase{3, 129, 132}, MarkCase{9, 129, 138},
                                           MarkCase{10, 129, 139}, MarkCase{11, 129, 140}),
                         [](const auto& p) { return name_of(p.param); });

TEST_F(TgaHeaderTest, TypesNotAcceptedWriteNothing) {
    // The list has the neighbours of the accepted ranges 1 to 3 and 9 to 11, and also types that
    // are already marked: 129 is type 1 with offset 128, so a marked image is not accepted a
    // second time. Here the refusal is a false result with no output, unlike the size and palette
    // refusals, which throw after the header is out.
    for (int type : {0, 4, 5, 8, 12, 32, 33, 128, 129, 255}) {
        TgaHeader h = image_test::mapped_header(4, 4, type);
        auto in = stream_with("");
        auto out = image_test::empty_stream();
        EXPECT_FALSE(image_support::check_and_mark_header(h, 128, in.get(), out.get())) << type;
        EXPECT_EQ(stream_contents(out.get()), "") << type;
    }
}

// The dimensions and colour map type of one header, with the refusal message they should lead to.
struct SizeCase {
    int width;
    int height;
    int colour_map_type;
    const char* message;  // empty: accepted
};
// The map type belongs in the name because 320x200 occurs both with and without a colour map.
std::string name_of(const SizeCase& c) {
    return std::to_string(c.width) + "x" + std::to_string(c.height) + "_map" +
           std::to_string(c.colour_map_type);
}
void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << name_of(c);
}

class SizeAndPaletteCheck : public TgaHeaderTest, public ::testing::WithParamInterface<SizeCase> {};

// The header is written before any check, and a refused image ends with its 18 bytes.
TEST_P(SizeAndPaletteCheck, RefusesAfterTheHeaderIsWritten) {
    const SizeCase c = GetParam();
    TgaHeader h = image_test::mapped_header(c.width, c.height);
    h.colour_map_type = static_cast<std::uint8_t>(c.colour_map_type);
    // The expected output is the input header with only its type changed, to 1 + 128 = 129.
    TgaHeader marked = h;
    marked.image_type = 129;
    auto in = stream_with("");
    auto out = image_test::empty_stream();
    // The result of the call is dropped here; an accepted image shows itself by the empty message.
    const std::string message =
        fatal_message([&] { image_support::check_and_mark_header(h, 128, in.get(), out.get()); });
    EXPECT_EQ(message, c.message);
    // The test owns the output stream, so it can still be read after the exception has ended the
    // call. Comparing the whole contents also shows that nothing follows the header.
    EXPECT_EQ(stream_contents(out.get()), image_test::header_bytes(marked));
}

// The limits are inclusive, and each dimension is exceeded alone as well as together with the
// other. An empty image passes. The 321x10 case without a map breaks both rules and expects the
// size message, which fixes the size check ahead of the palette check. A map type of 255 counts as
// having a palette, not just the value 1.
INSTANTIATE_TEST_SUITE_P(
    Edges, SizeAndPaletteCheck,
    ::testing::Values(SizeCase{320, 200, 1, ""}, SizeCase{0, 0, 1, ""}, SizeCase{1, 1, 255, ""},
                      SizeCase{321, 200, 1, image_support::MESSAGE_TOO_LARGE},
                      SizeCase{320, 201, 1, image_support::MESSAGE_TOO_LARGE},
                      SizeCase{321, 201, 1, image_support::MESSAGE_TOO_LARGE},
                      SizeCase{65535, 65535, 1, image_support::MESSAGE_TOO_LARGE},
                      SizeCase{321, 10, 0, image_support::MESSAGE_TOO_LARGE},
                      SizeCase{320, 200, 0, image_support::MESSAGE_NO_PALETTE}),
    [](const auto& p) { return name_of(p.param); });

TEST_F(TgaHeaderTest, MessagesOfTheChecks) {
    // The cases above compare against the constants themselves and would not notice a changed
    // wording. The literal text, with its closing newline, is pinned here.
    EXPECT_STREQ(image_support::MESSAGE_TOO_LARGE, "Can only handle images of dimension 320x200\n");
    EXPECT_STREQ(image_support::MESSAGE_NO_PALETTE, "Image must have a palette\n");
}

TEST_F(TgaHeaderTest, EncoderChecksPixelDepthThenHeight) {
    struct Case {
        int depth;
        int height;
        const char* message;
    };
    // The accepted heights 0, 4 and 200 are multiples of 4; 6 and 199 leave remainders of 2 and 3.
    // Depth 0 with height 5 is wrong in both respects and expects the depth message, which fixes
    // the order of the two checks.
    const Case cases[] = {{8, 0, ""},
                          {8, 4, ""},
                          {8, 200, ""},
                          {8, 6, image_support::MESSAGE_HEIGHT},
                          {8, 199, image_support::MESSAGE_HEIGHT},
                          {16, 8, image_support::MESSAGE_PIXEL_DEPTH},
                          {0, 5, image_support::MESSAGE_PIXEL_DEPTH},
                          {24, 8, image_support::MESSAGE_PIXEL_DEPTH}};
    for (const Case& c : cases) {
        // The width of 10 is not a multiple of 4 and is still accepted, so the rule concerns the
        // height only.
        TgaHeader h = image_test::mapped_header(10, c.height);
        h.pixel_depth = static_cast<std::uint8_t>(c.depth);
        EXPECT_EQ(fatal_message([&] { image_support::check_encoder_image(h); }), c.message)
            << c.depth << " " << c.height;
    }
}

// After the header: the ID field is skipped in full, never copied, and the colour map follows.
TEST_F(TgaHeaderTest, IdFieldIsSkippedAndNotCopied) {
    // Lengths above 127 would turn negative if the byte were taken as signed; 255 is the longest
    // field that the header can announce.
    for (int id : {1, 200, 255}) {
        TgaHeader h = image_test::mapped_header(2, 4);
        h.id_length = static_cast<std::uint8_t>(id);
        const std::string map = test_support::tga_test_colour_map(256);
        // The filler EEh stands between header and map, so a skip that is too short or too long
        // shifts the map in the output and fails the comparison.
        const std::string file =
            image_test::header_bytes(h) + std::string(static_cast<std::size_t>(id), '\xEE') + map;
        auto in = stream_with(file);
        auto out = image_test::empty_stream();
        TgaHeader read;
        // The three calls share one input position and have to run in this order: the header
        // leaves it at 18, the check moves it past the ID field to 18 + id, and the colour map is
        // read from there.
        ASSERT_TRUE(image_support::read_image_header(in.get(), read));
        ASSERT_TRUE(image_support::check_and_mark_header(read, 129, in.get(), out.get()));
        EXPECT_EQ(std::ftell(in.get()), 18 + id);
        PaletteTable table;
        image_support::read_colour_map(in.get(), read, table, out.get());
        const std::string written = stream_contents(out.get());
        // 256 entries of 3 bytes follow the 18 header bytes, 786 in all, leaving no room for ID
        // bytes.
        ASSERT_EQ(written.size(), 18u + 768u);
        EXPECT_EQ(written[0], 0);
        EXPECT_EQ(written.substr(18), map);
        EXPECT_EQ(table.rgb[0][0], 0);
        EXPECT_EQ(table.rgb[0][1], 255);
        EXPECT_EQ(table.rgb[5][2], 35);
    }
}

// The colour map fields of a header, the number of entries the input really holds, and how many of
// them should be consumed.
struct MapCase {
    int first;
    int length;
    int entry_size;
    int entries_in_file;
    int entries_read;  // from `first`
};
std::string name_of(const MapCase& c) {
    return "first" + std::to_string(c.first) + "_length" + std::to_string(c.length) + "_bits" +
           std::to_string(c.entry_size);
}
void PrintTo(const MapCase& c, std::ostream* os) {
    *os << name_of(c);
}

class ColourMap : public TgaHeaderTest, public ::testing::WithParamInterface<MapCase> {};

// The entries from colour_map_first while below colour_map_length and 256 are read and copied;
// the rest stay in the input ahead of the pixels; unset table entries keep what they held.
TEST_P(ColourMap, ReadsTheEntriesWithinTheBounds) {
    const MapCase c = GetParam();
    TgaHeader h = image_test::mapped_header(1, 1);
    h.colour_map_first = static_cast<std::uint16_t>(c.first);
    h.colour_map_length = static_cast<std::uint16_t>(c.length);
    h.colour_map_entry_size = static_cast<std::uint8_t>(c.entry_size);
    // This width only shapes the input. For sizes other than 16 and 24 no entry is expected to be
    // read, so the 3 bytes assumed for them do not affect the result.
    const int entry_bytes = c.entry_size == 16 ? 2 : 3;
    std::string map;
    for (int i = 0; i < c.entries_in_file * entry_bytes; ++i) {
        // The pattern repeats only after 256 bytes and neighbours differ, so an entry read from
        // the wrong offset is noticed.
        map += static_cast<char>((i * 11 + 3) & 0xFF);
    }
    // The extra byte stands for the first pixel. Without it, a read beyond a fully consumed map
    // would leave the position unchanged and ftell could not reveal it.
    auto in = stream_with(map + "P");
    auto out = image_test::empty_stream();
    PaletteTable table;
    // The known fill makes entries that the call never set recognisable afterwards.
    std::memset(table.rgb, 0x5A, sizeof table.rgb);
    image_support::read_colour_map(in.get(), h, table, out.get());

    const std::size_t copied = static_cast<std::size_t>(c.entries_read * entry_bytes);
    EXPECT_EQ(stream_contents(out.get()), map.substr(0, copied));
    EXPECT_EQ(std::ftell(in.get()), static_cast<long>(copied));  // the rest is left in the input
    for (int i = 0; i < 256; ++i) {
        // The first entry in the file goes to table index first, not to index 0.
        const bool set = i >= c.first && i < c.first + c.entries_read;
        if (!set) {
            EXPECT_EQ(table.rgb[i][0], 0x5A) << i;
            EXPECT_EQ(table.rgb[i][1], 0x5A) << i;
            EXPECT_EQ(table.rgb[i][2], 0x5A) << i;
        } else if (entry_bytes == 3) {
            // A 24-bit entry is stored blue, green, red, while the table holds red, green, blue.
            // With first = 16 and i = 17, at is 3: blue is map[3] = 36, green is map[4] = 47 and
            // red is map[5] = 58.
            const std::size_t at = static_cast<std::size_t>((i - c.first) * 3);
            EXPECT_EQ(table.rgb[i][0], static_cast<std::uint8_t>(map[at + 2])) << i;
            EXPECT_EQ(table.rgb[i][1], static_cast<std::uint8_t>(map[at + 1])) << i;
            EXPECT_EQ(table.rgb[i][2], static_cast<std::uint8_t>(map[at])) << i;
        }
    }
}

// The length acts as an end index, not as a count: first 16 with length 32 reads 32 - 16 = 16
// entries, and first 20 with length 10 reads none. The table size caps the end at 256, so first 16
// with length 256 reads 240 and first 3 with length 300 reads 253. Entry sizes of 8, 15 and 32
// bits consume nothing at all.
INSTANTIATE_TEST_SUITE_P(
    Bounds, ColourMap,
    ::testing::Values(MapCase{0, 256, 24, 256, 256}, MapCase{0, 300, 24, 300, 256},
                      MapCase{16, 256, 24, 256, 240}, MapCase{16, 32, 24, 32, 16},
                      MapCase{300, 400, 24, 100, 0}, MapCase{256, 300, 24, 44, 0},
                      MapCase{20, 10, 24, 10, 0}, MapCase{0, 0, 24, 4, 0},
                      MapCase{0, 256, 16, 256, 256}, MapCase{3, 300, 16, 300, 253},
                      MapCase{0, 256, 15, 256, 0}, MapCase{0, 256, 32, 256, 0},
                      MapCase{0, 256, 8, 256, 0}),
    [](const auto& p) { return name_of(p.param); });

TEST_F(TgaHeaderTest, SixteenBitEntriesGiveFiveBitsTimesEight) {
    struct Case {
        std::uint8_t lo, hi;
        std::uint8_t r, g, b;
    };
    // The low byte comes first, and each component is a 5-bit field times 8. 21h 04h is the word
    // 0421h, which has a 1 in all three fields and gives 8, 8, 8. 7C00h has red 31, so 248. The
    // top bit has no effect: FC00h gives the same red, and 8000h is black.
    const Case cases[] = {{0x00, 0x7C, 248, 0, 0},     {0xE0, 0x03, 0, 248, 0},
                          {0x1F, 0x00, 0, 0, 248},     {0x00, 0xFC, 248, 0, 0},
                          {0xFF, 0xFF, 248, 248, 248}, {0x21, 0x04, 8, 8, 8},
                          {0x00, 0x80, 0, 0, 0}};
    TgaHeader h = image_test::mapped_header(1, 1);
    h.colour_map_entry_size = 16;
    // The length equals the number of cases, so the map ends exactly with the last pair and no
    // missing bytes come into play.
    h.colour_map_length = static_cast<std::uint16_t>(std::size(cases));
    std::string map;
    for (const Case& c : cases) {
        map += static_cast<char>(c.lo);
        map += static_cast<char>(c.hi);
    }
    auto in = stream_with(map);
    auto out = image_test::empty_stream();
    PaletteTable table;
    image_support::read_colour_map(in.get(), h, table, out.get());
    EXPECT_EQ(stream_contents(out.get()), map);  // each pair copied unchanged
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(table.rgb[i][0], cases[i].r) << i;
        EXPECT_EQ(table.rgb[i][1], cases[i].g) << i;
        EXPECT_EQ(table.rgb[i][2], cases[i].b) << i;
    }
}

// Bytes the input no longer has count as 255 and are written as FFh.
TEST_F(TgaHeaderTest, ColourMapCutShortGivesFF) {
    for (int size : {24, 16}) {
        TgaHeader h = image_test::mapped_header(1, 1);
        h.colour_map_entry_size = static_cast<std::uint8_t>(size);
        // 100 bytes end inside an entry at 24 bits, after 33 whole entries and one byte, but
        // between entries at 16 bits, after exactly 50.
        const std::string map = std::string(100, '\x10');
        auto in = stream_with(map);
        auto out = image_test::empty_stream();
        PaletteTable table;
        image_support::read_colour_map(in.get(), h, table, out.get());
        // The output is as long as a complete map, 256 entries of 3 or 2 bytes. At 24 bits, 668
        // bytes of FFh therefore follow the 100 from the file.
        const std::size_t total = size == 24 ? 768 : 512;
        EXPECT_EQ(stream_contents(out.get()), map + std::string(total - 100, '\xFF'));
        if (size == 24) {
            // Entry 33 has its first byte (blue) from the file, the others missing.
            EXPECT_EQ(table.rgb[33][2], 0x10);
            EXPECT_EQ(table.rgb[33][1], 255);
            EXPECT_EQ(table.rgb[33][0], 255);
            EXPECT_EQ(table.rgb[255][0], 255);
        } else {
            // The missing bytes are replaced before the word is split, so red is 31 * 8 = 248 here
            // and not 255 as in the 24-bit case.
            EXPECT_EQ(table.rgb[60][0], 248);  // w = FFFFh
        }
        // The viewer's variant reads the same and writes nothing.
        PaletteTable viewer;
        // This call needs a new stream, as the first one has been read to its end. Comparing the
        // tables as raw memory works because the map covers all 256 entries in both.
        image_support::read_colour_map(stream_with(map).get(), h, viewer);
        EXPECT_EQ(std::memcmp(viewer.rgb, table.rgb, sizeof table.rgb), 0);
    }
}

// Rows of a raw image are W bytes each; a short input leaves the buffer's tail as it was.
TEST_F(TgaHeaderTest, RawRowsAndShortInput) {
    // The reader treats the three uncompressed types alike, with one byte per pixel even for type
    // 2.
    for (int type : {1, 2, 3}) {
        const TgaHeader h = image_test::mapped_header(4, 2, type);
        auto in = stream_with("\x01\x02\x03\x04\x05\x06");
        image_support::PixelReader reader(in.get(), h);
        // The buffer is deliberately shared by the calls: the 3 and 4 expected at the end of the
        // second row are left over from the first. The count returned is what tells a caller how
        // much of a row is new.
        std::uint8_t row[4];
        ASSERT_EQ(reader.read_row(row, 4), 4u);
        EXPECT_EQ(Row(row, row + 4), (Row{1, 2, 3, 4}));
        ASSERT_EQ(reader.read_row(row, 4), 2u);
        EXPECT_EQ(Row(row, row + 4), (Row{5, 6, 3, 4}));
        // At the end of the input the reader reports 0 bytes; running out of data is not a
        // refusal.
        EXPECT_EQ(reader.read_row(row, 4), 0u);
    }
}

// A packet stream with the rows it should decode to. The number of rows also serves as the height
// in the header.
struct RleCase {
    const char* name;
    std::string packets;
    int width;
    std::vector<Row> rows;  // as delivered; a shorter last row means the input ended there
};
void PrintTo(const RleCase& c, std::ostream* os) {
    *os << c.name;
}

class RunLength : public TgaHeaderTest, public ::testing::WithParamInterface<RleCase> {};

TEST_P(RunLength, DecodesPacketsAcrossRows) {
    const RleCase& c = GetParam();
    for (int type : {9, 10, 11}) {
        const TgaHeader h =
            image_test::mapped_header(c.width, static_cast<int>(c.rows.size()), type);
        auto in = stream_with(c.packets);
        // One reader serves all rows, because a packet can end in a later row than it began; the
        // unused part of it has to survive from one read_row call to the next.
        image_support::PixelReader reader(in.get(), h);
        for (std::size_t r = 0; r < c.rows.size(); ++r) {
            // Every row starts from a fresh EEh fill, so the check below can show that nothing was
            // written past the count returned.
            Row row(static_cast<std::size_t>(c.width), 0xEE);
            const std::size_t got = reader.read_row(row.data(), row.size());
            // This has to stop the test on a mismatch, since the next line uses the count to form
            // a range within the row.
            ASSERT_EQ(got, c.rows[r].size()) << c.name << " row " << r;
            EXPECT_EQ(Row(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(got)), c.rows[r])
                << c.name << " row " << r;
            EXPECT_TRUE(std::all_of(row.begin() + static_cast<std::ptrdiff_t>(got), row.end(),
                                    [](std::uint8_t b) { return b == 0xEE; }));
        }
        // Past the end, nothing more.
        Row after(static_cast<std::size_t>(c.width), 0xEE);
        // Only a short last row proves that the input has run out, so the extra read is limited to
        // those cases. An empty last row, as in ends_inside_raw_packet, counts as short too.
        const bool short_input = c.rows.back().size() < static_cast<std::size_t>(c.width);
        if (short_input) {
            EXPECT_EQ(reader.read_row(after.data(), after.size()), 0u) << c.name;
        }
    }
}

// The high bit of a packet byte marks a run, and the low seven bits plus 1 give the pixel count:
// 83h is a run of 4, FFh a run of 128, 03h four raw pixels. In run_across_rows, 85h gives six 2s,
// four for the first row and two for the second, where the raw pair 8, 9 completes it. A run whose
// value is missing delivers nothing, and a raw packet cut short delivers the pixels that are
// there. The strings carry explicit lengths because some contain zero bytes.
INSTANTIATE_TEST_SUITE_P(
    Packets, RunLength,
    ::testing::Values(
        RleCase{"run", std::string("\x83\x07", 2), 4, {{7, 7, 7, 7}}},
        RleCase{"raw", std::string("\x03\x01\x02\x03\x04", 5), 4, {{1, 2, 3, 4}}},
        RleCase{"mixed", std::string("\x81\x09\x01\x05\x06", 5), 4, {{9, 9, 5, 6}}},
        RleCase{"run_across_rows",
                std::string("\x85\x02\x01\x08\x09", 5),
                4,
                {{2, 2, 2, 2}, {2, 2, 8, 9}}},
        RleCase{"raw_across_rows",
                std::string("\x04\x01\x02\x03\x04\x05\x83\x00", 8),
                3,
                {{1, 2, 3}, {4, 5, 0}, {0, 0, 0}}},
        RleCase{"longest_run", std::string("\xFF\x2A", 2), 128, {Row(128, 42)}},
        RleCase{"zero_byte_header_is_one_raw_pixel",
                std::string("\x00\x11\x00\x12", 4),
                2,
                {{0x11, 0x12}}},
        RleCase{"ends_before_a_packet", std::string("\x81\x03", 2), 4, {{3, 3}}},
        RleCase{"ends_before_run_value", std::string("\x01\x04\x05\x83", 4), 4, {{4, 5}}},
        RleCase{"ends_inside_raw_packet", std::string("\x05\x01\x02\x03", 4), 3, {{1, 2, 3}, {}}}),
    [](const ::testing::TestParamInfo<RleCase>& param_info) {
        // The case name becomes part of the test name, so a new case needs a unique one made of
        // letters, digits and underscores.
        return std::string(param_info.param.name);
    });

}  // namespace
