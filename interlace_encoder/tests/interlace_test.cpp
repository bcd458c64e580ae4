// The interlace's row order on the screen and in the file, and real pictures whose rows come
// back unchanged.
#include <gtest/gtest.h>

#include "image_support/screen.h"
#include "image_support/tests/image_test_files.h"
#include "interlace_encoder/deinterlace.h"
#include "interlace_encoder/interlace_transform.h"
#include "platform/pc/presenter.h"
#include "tests/support/process.h"

namespace {

using image_test::Row;

class InterlaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::install_presenter(nullptr);
        image_support::set_graphics_mode();
    }
    // The rows placed from a one-column input: column 0 of screen rows 0..H-1.
    Row column_after(const Row& input, int height) {
        image_support::set_graphics_mode();
        const auto header = image_test::mapped_header(1, height);
        auto in = image_test::stream_with(std::string(input.begin(), input.end()));
        image_support::PixelReader reader(in.get(), header);
        std::uint8_t row[image_support::FRAME_WIDTH] = {};
        interlace_encoder::place_rows(reader, 1, height, row);
        return image_test::screen_column(height);
    }
    std::string transform(const std::string& file,
                          image_support::ImageFault expected = image_support::ImageFault::none) {
        return image_test::run_transform(interlace_encoder::interlace_transform, file, expected);
    }
};

Row counting(int n) {
    Row r;
    for (int i = 0; i < n; ++i) {
        r.push_back(static_cast<std::uint8_t>(i));
    }
    return r;
}

TEST_F(InterlaceTest, RowOrders) {
    EXPECT_EQ(column_after(counting(8), 8), (Row{0, 4, 1, 5, 2, 6, 3, 7}));
    EXPECT_EQ(column_after(counting(12), 12), (Row{0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11}));
    // Heights not a multiple of 4 keep the same arithmetic: row 1 is overwritten by row 4 and
    // the last screen row keeps the zero it had after the mode switch.
    EXPECT_EQ(column_after(counting(6), 6), (Row{0, 4, 5, 2, 3, 0}));
    EXPECT_EQ(column_after(counting(3), 3), (Row{1, 2, 0}));
    EXPECT_EQ(column_after(counting(2), 2), (Row{1, 0}));
    EXPECT_EQ(column_after(counting(1), 1), (Row{0}));
}

TEST_F(InterlaceTest, BandStartsForHeight200AndOneToOnePlacement) {
    EXPECT_EQ(interlace_encoder::interlace_row(0, 200), 0);
    EXPECT_EQ(interlace_encoder::interlace_row(1, 200), 50);
    EXPECT_EQ(interlace_encoder::interlace_row(2, 200), 100);
    EXPECT_EQ(interlace_encoder::interlace_row(3, 200), 150);
    EXPECT_EQ(interlace_encoder::interlace_row(199, 200), 199);
    for (int h = 4; h <= 200; h += 4) {
        std::vector<int> hits(static_cast<std::size_t>(h), 0);
        for (int r = 0; r < h; ++r) {
            ++hits.at(static_cast<std::size_t>(interlace_encoder::interlace_row(r, h)));
        }
        EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), h) << h;
    }
}

// ilvdec's placement undoes the encoder's for every height it takes.
TEST(Deinterlace, PutsEveryFileRowBackOnItsImageRow) {
    EXPECT_EQ(interlace_encoder::deinterlaced_row(50, 200), 1);
    EXPECT_EQ(interlace_encoder::deinterlaced_row(199, 200), 199);
    for (int h = 4; h <= 200; h += 4) {
        for (int r = 0; r < h; ++r) {
            ASSERT_EQ(
                interlace_encoder::deinterlaced_row(interlace_encoder::interlace_row(r, h), h), r)
                << "row " << r << " of " << h;
        }
    }
}

TEST_F(InterlaceTest, WholeFileOfOneColumn) {
    const std::string header = image_test::header_bytes(image_test::mapped_header(1, 8));
    const std::string map = test_support::tga_test_colour_map(256);
    const std::string out = transform(header + map + std::string("\0\1\2\3\4\5\6\7", 8));
    std::string marked = header;
    marked[2] = static_cast<char>(130);
    EXPECT_EQ(out, marked + map + std::string("\0\4\1\5\2\6\3\7", 8));
}

TEST_F(InterlaceTest, EmptyImagesEndAfterTheColourMap) {
    const std::string map = test_support::tga_test_colour_map(256);
    for (const auto& [w, h] : {std::pair{5, 0}, std::pair{0, 8}, std::pair{0, 0}}) {
        const std::string header = image_test::header_bytes(image_test::mapped_header(w, h));
        EXPECT_EQ(transform(header + map + "tail").size(), 18u + 768u) << w << "x" << h;
    }
}

// A short input: past the bytes delivered, the row buffer keeps what the previous row left.
TEST_F(InterlaceTest, ShortPixelDataKeepsThePreviousRowsBytes) {
    const std::string header = image_test::header_bytes(image_test::mapped_header(3, 4));
    const std::string map = test_support::tga_test_colour_map(256);
    const std::string out = transform(header + map + std::string("\1\2\3\4", 4),
                                      image_support::ImageFault::pixels_short);
    const auto rows = image_test::split_rows(out, 18 + 768, 3, 4);
    EXPECT_EQ(image_test::deinterlace(rows),
              (std::vector<Row>{{1, 2, 3}, {4, 2, 3}, {4, 2, 3}, {4, 2, 3}}));
}

// Real pictures through ilvenc: the marked header, the copied colour map, and the image's rows
// reordered, none changed.
TEST(InterlaceOfRealImages, FileHoldsTheSameRows) {
    image_test::check_real_images("ilvenc", 129, image_test::deinterlace);
}

}  // namespace
