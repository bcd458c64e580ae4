// The pair rule, the placement of the four bands on the screen and in the file, and whole
// pyramids of real pictures rebuilt by the viewer's rule.
#include <gtest/gtest.h>

#include <set>

#include "image_support/screen.h"
#include "image_support/tests/image_test_files.h"
#include "platform/pc/presenter.h"
#include "pyramid_encoder/pyramid_transform.h"
#include "tests/support/process.h"

namespace {

using image_test::Row;
using pyramid_encoder::encode_pair;

TEST(EncodePair, WorkedPairs) {
    struct Case {
        int x, y, average, difference;
    };
    const Case cases[] = {{7, 4, 5, 3},        {4, 7, 5, 253},       {200, 10, 233, 190},
                          {10, 200, 233, 66},  {128, 0, 192, 128},   {0, 128, 64, 128},
                          {255, 127, 63, 128}, {127, 255, 191, 128}, {255, 0, 255, 255},
                          {0, 255, 255, 1},    {127, 0, 63, 127},    {0, 127, 63, 129},
                          {9, 9, 9, 0}};
    for (const Case& c : cases) {
        const auto code =
            encode_pair(static_cast<std::uint8_t>(c.x), static_cast<std::uint8_t>(c.y));
        EXPECT_EQ(code.average, c.average) << c.x << "," << c.y;
        EXPECT_EQ(code.difference, c.difference) << c.x << "," << c.y;
    }
}

// The viewer's rule (s = difference as signed, h = s / 2 truncated, upper = average + h, lower =
// average - h, the odd 1 on upper for s >= 0, else on lower) gives back every pair, and no other
// average byte would.
TEST(EncodePair, EveryPairIsRebuiltByTheViewersRuleAndOnlyByItsAverage) {
    for (int x = 0; x < 256; ++x) {
        for (int y = 0; y < 256; ++y) {
            const auto code =
                encode_pair(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y));
            ASSERT_EQ(code.difference, static_cast<std::uint8_t>((x - y) & 0xFF));
            for (int a = 0; a < 256; ++a) {
                std::uint8_t upper = 0;
                std::uint8_t lower = 0;
                image_test::decode_pair(static_cast<std::uint8_t>(a), code.difference, upper,
                                        lower);
                const bool rebuilt = upper == x && lower == y;
                ASSERT_EQ(rebuilt, a == code.average) << x << "," << y << " average " << a;
            }
        }
    }
}

// Reading both values as signed -128..127, with floor division and the same test on their
// difference, gives the same bytes for every pair, so the file cannot depend on it.
TEST(EncodePair, SignedReadingGivesTheSameBytes) {
    for (int x = 0; x < 256; ++x) {
        for (int y = 0; y < 256; ++y) {
            const int xs = static_cast<std::int8_t>(x);
            const int ys = static_cast<std::int8_t>(y);
            const int d = xs - ys;
            const int sum = xs + ys;
            const int floor_half = sum >= 0 ? sum / 2 : -((-sum + 1) / 2);
            const int average = (floor_half + ((d >= 128 || d <= -129) ? 128 : 0)) & 0xFF;
            const auto code =
                encode_pair(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y));
            ASSERT_EQ(code.average, average) << x << "," << y;
            ASSERT_EQ(code.difference, d & 0xFF) << x << "," << y;
        }
    }
}

TEST(BandRows, StartsAndPlacementForEveryHeight) {
    EXPECT_EQ(pyramid_encoder::band_row(0, 0, 200), 0);
    EXPECT_EQ(pyramid_encoder::band_row(1, 0, 200), 50);
    EXPECT_EQ(pyramid_encoder::band_row(2, 0, 200), 100);
    EXPECT_EQ(pyramid_encoder::band_row(3, 0, 200), 150);
    EXPECT_EQ(pyramid_encoder::band_row(3, 0, 7), 5);  // 3 * 7 formed first, then / 4
    for (int h = 1; h <= 200; ++h) {
        std::multiset<int> rows;
        for (int k = 0; 4 * k < h; ++k) {
            for (int b = 0; b < 4; ++b) {
                rows.insert(pyramid_encoder::band_row(b, k, h));
            }
        }
        EXPECT_EQ(*rows.begin(), 0) << h;
        EXPECT_EQ(*rows.rbegin(), h - 1) << h;
        if (h % 4 == 0) {
            for (int r = 0; r < h; ++r) {
                EXPECT_EQ(rows.count(r), 1u) << h << " row " << r;
            }
        }
    }
}

class PyramidOnScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::install_presenter(nullptr);
        image_support::set_graphics_mode();
    }
    // Runs the pyramid loop over a one-column input and gives column 0 of screen rows 0..H-1.
    Row column_after(const Row& input, int height) {
        image_support::set_graphics_mode();
        const auto header = image_test::mapped_header(1, height);
        auto in = image_test::stream_with(std::string(input.begin(), input.end()));
        image_support::PixelReader reader(in.get(), header);
        pyramid_encoder::PyramidRows rows;
        pyramid_encoder::build_pyramid(reader, 1, height, rows);
        return image_test::screen_column(height);
    }
    // The whole transform on an image file held in memory: what it wrote and what it reported.
    std::string transform(const std::string& file,
                          image_support::ImageFault expected = image_support::ImageFault::none) {
        return image_test::run_transform(pyramid_encoder::pyramid_transform, file, expected);
    }
};

// One group, W = 1, column 10, 20, 30, 50: U = 15, L = 40; file S, D3, D1, D2.
TEST_F(PyramidOnScreen, OneGroupOfOneColumn) {
    const std::string header = image_test::header_bytes(image_test::mapped_header(1, 4));
    const std::string map = test_support::tga_test_colour_map(256);
    const std::string out = transform(header + map + std::string("\x0A\x14\x1E\x32", 4));
    std::string marked = header;
    marked[2] = static_cast<char>(129);
    EXPECT_EQ(out, marked + map + std::string("\x1B\xE7\xF6\xEC", 4));  // 27, 231, 246, 236
}

// Heights that are not a multiple of 4 run the same arithmetic: later results overwrite earlier
// ones where bands overlap. Group 0 of 10, 20, 30, 50 gives S 27, D3 231, D1 246, D2 236; group 1
// of 60, 61, 90, 120 gives S 82, D3 211, D1 255, D2 226.
TEST_F(PyramidOnScreen, PlacementForShortAndOddHeights) {
    const Row input = {10, 20, 30, 50, 60, 61, 90, 120};
    EXPECT_EQ(column_after(input, 1), (Row{231}));
    EXPECT_EQ(column_after(input, 2), (Row{231, 236}));
    EXPECT_EQ(column_after(input, 3), (Row{231, 246, 236}));
    EXPECT_EQ(column_after(input, 4), (Row{27, 231, 246, 236}));
    EXPECT_EQ(column_after(input, 6), (Row{27, 82, 211, 246, 255, 226}));
    EXPECT_EQ(column_after(input, 8), (Row{27, 82, 231, 211, 246, 255, 236, 226}));
}

TEST_F(PyramidOnScreen, EmptyImagesEndAfterTheColourMap) {
    const std::string map = test_support::tga_test_colour_map(256);
    for (const auto& [w, h] : {std::pair{5, 0}, std::pair{0, 8}, std::pair{0, 0}}) {
        const std::string header = image_test::header_bytes(image_test::mapped_header(w, h));
        EXPECT_EQ(transform(header + map + "tail").size(), 18u + 768u) << w << "x" << h;
    }
}

TEST_F(PyramidOnScreen, UniformImageHasOnlyAveragesInBandZero) {
    const int w = 320;
    const int h = 200;
    const std::string header = image_test::header_bytes(image_test::mapped_header(w, h));
    const std::string out =
        transform(header + test_support::tga_test_colour_map(256) + std::string(w * h, '\xC8'));
    const auto rows = image_test::split_rows(out, 18 + 768, w, h);
    for (int r = 0; r < h; ++r) {
        const Row expected(w, r < h / 4 ? 200 : 0);
        ASSERT_TRUE(rows[static_cast<std::size_t>(r)] == expected) << "row " << r;
    }
}

// A short input: rows that could not be read in full are completed with zeros, the file still
// holds every row, and the transform says so.
TEST_F(PyramidOnScreen, ShortPixelDataIsCompletedWithZeros) {
    const std::string header = image_test::header_bytes(image_test::mapped_header(2, 4));
    const std::string map = test_support::tga_test_colour_map(256);
    const std::string out = transform(header + map + std::string("\x08\x06\x04", 3),
                                      image_support::ImageFault::pixels_short);
    const auto rows = image_test::split_rows(out, 18 + 768, 2, 4);
    EXPECT_EQ(image_test::rebuild_pyramid(rows),
              (std::vector<Row>{{8, 6}, {4, 0}, {0, 0}, {0, 0}}));
}

// Real pictures through pyrenc: the marked header, the copied colour map, and bands from which
// the viewer's rule gives back every pixel of the image as stored.
TEST(PyramidOfRealImages, ViewerRuleGivesBackEveryPixel) {
    image_test::check_real_images("pyrenc", 128, image_test::rebuild_pyramid);
}

}  // namespace
