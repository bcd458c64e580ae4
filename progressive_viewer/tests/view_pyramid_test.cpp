// The viewer's reconstruction on the emulated screen: pass by pass, the refinement rule, the
// edges of the group loop, the palette, hostile headers and exact rebuilding of whole images.
#include "progressive_viewer/view_pyramid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "image_support/screen.h"
#include "image_support/tga_header.h"
#include "platform/pc/presenter.h"
#include "platform/pc/vga.h"
#include "progressive_viewer/tests/pyramid_bytes.h"

namespace progressive_viewer {
namespace {

using test_support::tga_header;
using viewer_test::HeaderFields;
using Frame = std::vector<std::uint8_t>;

// Copies the whole emulated screen, so the picture kept from one pass stays as it was while later
// passes draw over the same memory.
Frame current_frame() {
    const platform::VgaState& vga = platform::vga();
    return Frame(vga.frame, vga.frame + platform::FRAME_SIZE);
}

// Has the signature PassHook::after_pass asks for. The context must be the vector that view()
// hands over as &run.passes, because the cast back is unchecked.
void record_pass(int pass, void* context) {
    auto* frames = static_cast<std::vector<std::pair<int, Frame>>*>(context);
    frames->emplace_back(pass, current_frame());
}

// What one run of view_pyramid did.
struct ViewRun {
    image_support::ImageFault problem = image_support::ImageFault::none;
    long position = 0;                          // where the file stood afterwards
    // Stays empty after a short header, because view_pyramid then returns before draw_passes. An
    // image with no rows still yields four entries.
    std::vector<std::pair<int, Frame>> passes;  // (pass, screen) after each pass
};

// SetUp runs once per test, not once per view, so a test that views several files sets graphics
// mode again before each of them.
class ViewerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::install_presenter(nullptr);
        image_support::set_graphics_mode();
    }
    void TearDown() override { image_support::set_text_mode(); }

    // Puts the bytes in a temporary file, because view_pyramid reads from a FILE*, and gathers its
    // result, the place where reading stopped and the screen after each pass.
    static ViewRun view(const std::string& bytes) {
        ViewRun run;
        std::FILE* f = std::tmpfile();
        EXPECT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        // Writing leaves the position at the end of the file; without going back, the header read
        // would find nothing.
        std::rewind(f);
        PassHook hook{record_pass, &run.passes};
        try {
            run.problem = view_pyramid(f, hook).what;
        } catch (...) {
            run.position = std::ftell(f);
            // A refused size leaves view_pyramid as an exception. The file is closed here too, and
            // the exception then goes on to the test that expects it.
            std::fclose(f);
            throw;
        }
        // The position has to be taken before the file is closed. Tests compare it with the header
        // size and row lengths to see how many bytes were consumed.
        run.position = std::ftell(f);
        std::fclose(f);
        return run;
    }

    static std::uint8_t pixel(const Frame& frame, int row, int column) {
        return frame[static_cast<std::size_t>(row * platform::FRAME_WIDTH + column)];
    }

    // Looks at the full screen width from first_row to the end of the frame, so a first_row of 0
    // asks whether the whole screen is blank.
    static bool rows_blank_from(const Frame& frame, int first_row) {
        for (std::size_t i = static_cast<std::size_t>(first_row * platform::FRAME_WIDTH);
             i < frame.size(); ++i) {
            if (frame[i] != 0) {
                return false;
            }
        }
        return true;
    }
};

// A file with no colour map: header, then the given rows.
std::string plain_file(int width, int height, const std::vector<std::vector<std::uint8_t>>& rows) {
    HeaderFields h;
    // With type 0 the viewer skips both the colour map and the palette load, so the rows follow
    // the header directly.
    h.colour_map_type = 0;
    h.width = static_cast<std::uint16_t>(width);
    h.height = static_cast<std::uint16_t>(height);
    std::string s = tga_header(h);
    // The rows are not checked against width and height. Tests use this to build files that are
    // cut short or hold more rows than the header announces.
    for (const auto& row : rows) {
        s.append(row.begin(), row.end());
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// Pass by pass

struct PassCase {
    const char* name;
    // At height 4 there is a single group, so the four file rows are, in order, the coarse row and
    // the difference rows of passes 2, 3 and 4.
    std::vector<std::vector<std::uint8_t>> file_rows;
    // expected[pass - 1][screen row] = the row's columns
    std::vector<std::vector<std::vector<std::uint8_t>>> expected;
    image_support::ImageFault problem = image_support::ImageFault::none;
    // GoogleTest finds this function by argument lookup and prints the case name instead of the
    // raw bytes of the struct.
    friend void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }
};

class PassByPass : public ViewerTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(PassByPass, EachPassLeavesTheRowsItShould) {
    const PassCase& c = GetParam();
    // The first row sets the width for the header and the comparison, so it must be complete; only
    // a later row may be cut.
    const int width = static_cast<int>(c.file_rows[0].size());
    const ViewRun run = view(plain_file(width, 4, c.file_rows));
    EXPECT_EQ(run.problem, c.problem);
    // This stops the test on a wrong count, because the loop below indexes the passes without a
    // further check.
    ASSERT_EQ(run.passes.size(), 4u);
    for (int pass = 1; pass <= 4; ++pass) {
        const auto& [number, frame] = run.passes[static_cast<std::size_t>(pass - 1)];
        EXPECT_EQ(number, pass);
        for (int row = 0; row < 4; ++row) {
            for (int col = 0; col < width; ++col) {
                EXPECT_EQ(pixel(frame, row, col),
                          c.expected[static_cast<std::size_t>(pass - 1)]
                                    [static_cast<std::size_t>(row)][static_cast<std::size_t>(col)])
                    << "after pass " << pass << ", row " << row << ", column " << col;
            }
        }
        EXPECT_TRUE(rows_blank_from(frame, 4)) << "after pass " << pass;
    }
}

// In width1, 27 fills all four rows. Byte 231 is -25: the upper pair becomes 27 - 12 = 15, the
// lower 27 + 12 + 1 = 40. Byte 246 is -10 and splits 15 into 10 and 20; byte 236 is -20 and splits
// 40 into 30 and 50.
INSTANTIATE_TEST_SUITE_P(
    Examples, PassByPass,
    ::testing::Values(
        PassCase{"width1",
                 {{27}, {231}, {246}, {236}},
                 {{{27}, {27}, {27}, {27}},
                  {{15}, {15}, {40}, {40}},
                  {{10}, {20}, {40}, {40}},
                  {{10}, {20}, {30}, {50}}}},
        // In pass 4 the second column's upper byte wraps: 255 + 0 + 1 = 0.
        PassCase{"width2_wraps",
                 {{25, 202}, {236, 151}, {246, 100}, {246, 1}},
                 {{{25, 202}, {25, 202}, {25, 202}, {25, 202}},
                  {{15, 150}, {15, 150}, {35, 255}, {35, 255}},
                  {{10, 200}, {20, 100}, {35, 255}, {35, 255}},
                  {{10, 200}, {20, 100}, {30, 0}, {40, 255}}}},
        // The last row has one byte of two: its second byte is still the previous row's (100).
        PassCase{"width2_last_row_cut",
                 {{25, 202}, {236, 151}, {246, 100}, {246}},
                 {{{25, 202}, {25, 202}, {25, 202}, {25, 202}},
                  {{15, 150}, {15, 150}, {35, 255}, {35, 255}},
                  {{10, 200}, {20, 100}, {35, 255}, {35, 255}},
                  {{10, 200}, {20, 100}, {30, 49}, {40, 205}}},
                 image_support::ImageFault::pixels_short}),
    [](const ::testing::TestParamInfo<PassCase>& case_info) {
        return std::string(case_info.param.name);
    });

// ---------------------------------------------------------------------------------------------
// The refinement rule

struct RefineCase {
    std::uint8_t value;
    std::uint8_t difference;
    std::uint8_t upper;
    std::uint8_t lower;
};

// Covers both signs, odd and even differences, the extremes 127 and -128, and wrapping. For value
// 0 and byte 253, d is -3 and its half -1: upper goes to -1, stored as 255, and lower to 1 + 1 =
// 2.
TEST(RefineRows, SingleColumns) {
    const RefineCase cases[] = {
        {100, 0, 100, 100},  {100, 5, 103, 98}, {100, 251, 98, 103}, {100, 127, 164, 37},
        {100, 128, 36, 164}, {0, 1, 1, 0},      {0, 255, 0, 1},      {0, 253, 255, 2},
        {250, 20, 4, 240},   {255, 1, 0, 255},
    };
    for (const RefineCase& c : cases) {
        std::uint8_t upper = c.value;
        std::uint8_t lower = c.value;
        refine_rows(&c.difference, &upper, &lower, 1);
        EXPECT_EQ(upper, c.upper) << "v " << int{c.value} << ", d " << int{c.difference};
        EXPECT_EQ(lower, c.lower) << "v " << int{c.value} << ", d " << int{c.difference};
    }
}

// Shows that refine_rows inverts pair_rule without loss, including pairs whose difference does not
// fit a signed byte and comes back only through wrapping.
TEST(RefineRows, UndoesThePairRuleForEveryPair) {
    // All 65,536 pairs in one call per upper value, 256 columns wide.
    for (int x = 0; x < 256; ++x) {
        std::uint8_t difference[256];
        std::uint8_t upper[256];
        std::uint8_t lower[256];
        for (int y = 0; y < 256; ++y) {
            const viewer_test::Pair p =
                viewer_test::pair_rule(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y));
            difference[y] = p.difference;
            // Both rows start from the average, just as a pair of screen rows holds equal bytes
            // before the pass that splits it.
            upper[y] = lower[y] = p.average;
        }
        refine_rows(difference, upper, lower, 256);
        for (int y = 0; y < 256; ++y) {
            ASSERT_EQ(upper[y], x) << "pair " << x << ", " << y;
            ASSERT_EQ(lower[y], y) << "pair " << x << ", " << y;
        }
    }
}

TEST(RefineRows, TouchesOnlyTheGivenWidth) {
    std::uint8_t difference[4] = {10, 10, 10, 10};
    std::uint8_t upper[4] = {50, 50, 50, 50};
    std::uint8_t lower[4] = {50, 50, 50, 50};
    // Column 1 is the last inside the width and moves by 10 / 2 to 55; column 2 is the first
    // outside and must stay 50.
    refine_rows(difference, upper, lower, 2);
    EXPECT_EQ(upper[1], 55);
    EXPECT_EQ(upper[2], 50);
    EXPECT_EQ(lower[2], 50);
    // A width of 0 must change nothing: a further step on column 0 would turn 55 into 60.
    refine_rows(difference, upper, lower, 0);
    EXPECT_EQ(upper[0], 55);
}

// ---------------------------------------------------------------------------------------------
// The group loop at its edges

TEST_F(ViewerTest, HeightZeroReadsAndDrawsNothing) {
    const ViewRun run = view(plain_file(5, 0, {{1, 2, 3, 4, 5}}));
    EXPECT_EQ(run.problem, image_support::ImageFault::none);
    EXPECT_EQ(run.position, image_support::TGA_HEADER_SIZE);
    // The group loops run zero times at height 0, yet the hook is still called after each pass.
    ASSERT_EQ(run.passes.size(), 4u);
    EXPECT_TRUE(rows_blank_from(run.passes[3].second, 0));
}

TEST_F(ViewerTest, WidthZeroReadsAndDrawsNothing) {
    // Height 8 still gives two groups per pass, but each read asks for zero bytes, so the four
    // bytes after the header stay unread.
    const ViewRun run = view(plain_file(0, 8, {{9, 9, 9, 9}}));
    EXPECT_EQ(run.problem, image_support::ImageFault::none);
    EXPECT_EQ(run.position, image_support::TGA_HEADER_SIZE);
    EXPECT_TRUE(rows_blank_from(run.passes[3].second, 0));
}

TEST_F(ViewerTest, HeightTenRunsThreeGroupsOfTwelveReads) {
    // Twelve rows and then some more: exactly twelve are read, and rows 0-11 are drawn.
    std::vector<std::vector<std::uint8_t>> rows;
    for (int r = 0; r < 14; ++r) {
        rows.push_back({static_cast<std::uint8_t>(r + 1), 0});
    }
    const ViewRun run = view(plain_file(2, 10, rows));
    // Heights round up to whole groups: (10 + 3) / 4 = 3 groups, times four passes, is twelve
    // reads of two bytes. The two surplus rows stay in the file.
    EXPECT_EQ(run.position, image_support::TGA_HEADER_SIZE + 12 * 2);
    const Frame& after_pass1 = run.passes[0].second;
    for (int row = 0; row < 12; ++row) {
        // Pass 1 takes the first three file rows, whose first bytes are 1, 2 and 3, and repeats
        // each over four screen rows. Row 9, for example, shows 9 / 4 + 1 = 3.
        EXPECT_EQ(pixel(after_pass1, row, 0), row / 4 + 1) << "row " << row;
    }
    EXPECT_TRUE(rows_blank_from(after_pass1, 12));
    EXPECT_TRUE(rows_blank_from(run.passes[3].second, 12));
}

TEST_F(ViewerTest, HeightTenFileOfTenRowsIsComplete) {
    // What the encoder writes for ten rows: the last two reads find nothing, which is no fault.
    std::vector<std::vector<std::uint8_t>> rows(10, std::vector<std::uint8_t>{7, 7, 7});
    const ViewRun run = view(plain_file(3, 10, rows));
    // Only width times height bytes are required, here 30, so the two empty reads do not count as
    // missing pixels.
    EXPECT_EQ(run.problem, image_support::ImageFault::none);
    EXPECT_TRUE(rows_blank_from(run.passes[3].second, 12));
    // Row 11 lies below the image height but belongs to the third group, so it is drawn. The empty
    // reads keep the old difference 7: pass 2 takes 7 down to 4, pass 4 takes 4 down to 1.
    EXPECT_NE(pixel(run.passes[3].second, 11, 2), 0);
}

TEST_F(ViewerTest, FullScreenStaysWithinTheFrame) {
    std::mt19937 rng(7);
    // The pixels go in unencoded, as if they were coarse and difference rows, so this test checks
    // reading and bounds and not the picture. The 50 groups reach row 199, the last on the screen,
    // and the final read finds nothing.
    const viewer_test::Image image = viewer_test::random_image(320, 199, rng);
    std::string bytes = plain_file(320, 199, {});
    bytes.append(image.pixels.begin(), image.pixels.end());
    const ViewRun run = view(bytes);
    EXPECT_EQ(run.problem, image_support::ImageFault::none);
    EXPECT_EQ(run.position, static_cast<long>(bytes.size()));
}

// ---------------------------------------------------------------------------------------------
// Header, image ID and palette

TEST_F(ViewerTest, ShortHeaderDrawsNothing) {
    // A TGA header has 18 bytes, so 17 is the longest input that is still too short.
    for (std::size_t size : {0u, 1u, 17u}) {
        image_support::set_graphics_mode();
        const ViewRun run = view(std::string(size, '\x01'));
        EXPECT_EQ(run.problem, image_support::ImageFault::short_header) << size << " bytes";
        EXPECT_TRUE(run.passes.empty());
        // No pass was recorded, so the live screen is examined instead.
        EXPECT_TRUE(rows_blank_from(current_frame(), 0));
    }
}

TEST_F(ViewerTest, NoColourMapKeepsTheDefaultPalette) {
    // The colour-map fields are set, but the type says there is none: nothing of it is read.
    HeaderFields h;
    h.colour_map_type = 0;
    h.width = 1;
    h.height = 4;
    // The bytes are 27, 231, 246 and 236, the rows of the width1 case. A bottom pixel of 50
    // therefore also shows that the rows were read from the right place.
    const ViewRun run = view(tga_header(h) + std::string("\x1b\xe7\xf6\xec", 4));
    EXPECT_EQ(std::memcmp(platform::vga().dac, platform::default_mode13_palette(),
                          sizeof platform::vga().dac),
              0);
    EXPECT_EQ(pixel(run.passes[3].second, 3, 0), 50);
}

TEST_F(ViewerTest, ColourMapIsLoadedAndTheIdFieldSkipped) {
    std::uint8_t rgb[256][3];
    viewer_test::test_palette(rgb);
    HeaderFields h;
    h.id_length = 3;
    h.width = 1;
    h.height = 4;
    const ViewRun run =
        view(tga_header(h) + "ID!" + test_support::tga_colour_map(rgb) + "\x1b\xe7\xf6\xec");
    const platform::VgaState& vga = platform::vga();
    // VGA colour registers hold six bits, so each eight-bit component loses its low two: 200
    // becomes 50. The loop stops at 254 because entry 255 is expected to keep its default.
    for (int i = 0; i < 255; ++i) {
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(vga.dac[i][c], rgb[i][c] >> 2) << "entry " << i;
        }
    }
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(vga.dac[255][c], platform::default_mode13_palette()[255][c]);
    }
    EXPECT_EQ(vga.pixel_mask, 0xFF);
    const Frame& last = run.passes[3].second;
    // These values come out only if the three ID bytes and the whole colour map were consumed
    // before the first row.
    EXPECT_EQ(pixel(last, 0, 0), 10);
    EXPECT_EQ(pixel(last, 1, 0), 20);
    EXPECT_EQ(pixel(last, 2, 0), 30);
    EXPECT_EQ(pixel(last, 3, 0), 50);
}

struct SizeCase {
    std::uint16_t width;
    std::uint16_t height;
    friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }
};

class TooLarge : public ViewerTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(TooLarge, IsRefusedBeforeAnyRowIsRead) {
    HeaderFields h;
    h.width = GetParam().width;
    h.height = GetParam().height;
    // The filler is not zero, so pixels drawn from it would show up in the blank-screen check.
    std::string bytes = tga_header(h) + std::string(4000, '\x55');
    try {
        view(bytes);
        FAIL() << "no refusal";
    } catch (const image_support::ImageFailure& refusal) {
        EXPECT_EQ(refusal.what, image_support::ImageFault::too_large);
        EXPECT_STREQ(image_support::refusal_message(refusal.what),
                     image_support::MESSAGE_TOO_LARGE);
    }
    // SetUp entered graphics mode, so finding text mode here means the refusal itself switched
    // back.
    EXPECT_EQ(platform::vga().mode, platform::MODE_TEXT);
    EXPECT_TRUE(rows_blank_from(current_frame(), 0));
}

// The first two sizes are one past each limit. The value 32768 would be -32768 as a signed 16-bit
// number and slip under a signed limit, so it is tried in both dimensions.
INSTANTIATE_TEST_SUITE_P(Sizes, TooLarge,
                         ::testing::Values(SizeCase{321, 4}, SizeCase{4, 201},
                                           SizeCase{65535, 65535}, SizeCase{32768, 8},
                                           SizeCase{8, 32768}));

// ---------------------------------------------------------------------------------------------
// Whole images come back exactly

TEST_F(ViewerTest, RandomImagesComeBackExactly) {
    // A fixed seed repeats the same sequence of sizes and pixels with the same library, so a
    // failure can be reproduced.
    std::mt19937 rng(12345);
    std::vector<SizeCase> sizes = {{1, 4}, {320, 200}, {320, 4}, {1, 200}, {2, 8}};
    std::uniform_int_distribution<int> width(1, 320);
    std::uniform_int_distribution<int> groups(1, 50);
    for (int i = 0; i < 10; ++i) {
        // Heights are multiples of 4, up to 4 * 50 = 200, so every group is complete and the image
        // can come back whole.
        sizes.push_back(SizeCase{static_cast<std::uint16_t>(width(rng)),
                                 static_cast<std::uint16_t>(4 * groups(rng))});
    }
    for (const SizeCase& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        // Starts each image on a fresh screen; pixels left from a larger image would fail the
        // check outside the area.
        image_support::set_graphics_mode();
        const viewer_test::Image image = viewer_test::random_image(size.width, size.height, rng);
        const ViewRun run = view(viewer_test::pyramid_file(image));
        EXPECT_EQ(run.problem, image_support::ImageFault::none);
        const Frame& last = run.passes[3].second;
        int wrong = 0;
        for (int r = 0; r < image.height; ++r) {
            for (int c = 0; c < image.width; ++c) {
                // Counting mismatches gives one failure per image instead of up to 64,000
                // messages.
                wrong += pixel(last, r, c) != image.at(r, c);
            }
        }
        EXPECT_EQ(wrong, 0);
        // Nothing outside the image's area was touched.
        for (int r = 0; r < platform::FRAME_HEIGHT; ++r) {
            // Beside the image the check starts at its right edge; below the image it covers the
            // full row.
            for (int c = (r < image.height ? image.width : 0); c < platform::FRAME_WIDTH; ++c) {
                ASSERT_EQ(pixel(last, r, c), 0) << "row " << r << ", column " << c;
            }
        }
    }
}

}  // namespace
}  // namespace progressive_viewer
