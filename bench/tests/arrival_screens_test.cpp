// arrival_screens on the sample picture's pyramid, interlaced and plain files: the screens it
// takes are pyrview's own pictures at the ends of its passes, the interlace's rows repeated down
// to the next one received, and the plain rows with black below.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "image_support/tga_header.h"
#include "tests/support/process.h"
#include "tools/sample_image.h"

namespace {

using test_support::bin_path;
using test_support::read_file;
using test_support::run_program;
using test_support::TempDir;

constexpr int W = 320;
constexpr int H = 200;
constexpr std::size_t SCREEN = 320 * 200 * 3;
constexpr std::size_t ROWS_AT = 18 + 768;  // the sample picture's rows follow its colour map

using Screen = std::string;

std::string rgb_at(const Screen& s, int x, int y) {
    return s.substr(static_cast<std::size_t>((y * W + x) * 3), 3);
}

std::string row_of(const Screen& s, int y) {
    return s.substr(static_cast<std::size_t>(y * W * 3), W * 3);
}

Screen png_rgb(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    Screen rgb;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return rgb;
    }
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        rgb.clear();
    }
    return rgb;
}

class ArrivalScreens : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(run_program(bin_path("make_sample_tga"), {file("tga")}).status, 0);
        ASSERT_EQ(run_program(bin_path("pyrenc"), {file("tga"), file("pyr")}).status, 0);
        ASSERT_EQ(run_program(bin_path("ilvenc"), {file("tga"), file("ilv")}).status, 0);
    }
    std::string file(const std::string& suffix) const { return dir.file("sample." + suffix); }
    // The screens after each byte count.
    std::vector<Screen> screens(const std::string& order, const std::string& path,
                                const std::vector<std::size_t>& counts) {
        std::vector<std::string> args = {order, path};
        for (std::size_t c : counts) {
            args.push_back(std::to_string(c));
        }
        const test_support::ProcessResult r = run_program(bin_path("arrival_screens"), args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.size(), counts.size() * SCREEN);
        std::vector<Screen> result;
        for (std::size_t i = 0; i < counts.size() && (i + 1) * SCREEN <= r.out.size(); ++i) {
            result.push_back(r.out.substr(i * SCREEN, SCREEN));
        }
        return result;
    }
    TempDir dir;
};

// Once the rows of a pass have arrived, the screen is the picture pyrstages takes after that
// pass; in the middle of a pass, the groups above the last row received are drawn by it.
TEST_F(ArrivalScreens, PyramidShowsTheViewersPasses) {
    ASSERT_EQ(run_program(bin_path("pyrstages"), {file("pyr"), dir.file("stage")}).status, 0);
    const std::size_t pass = (H / 4) * W;
    const std::vector<Screen> s =
        screens("pyramid", file("pyr"),
                {ROWS_AT + pass, ROWS_AT + pass + 10 * W + 5, ROWS_AT + 2 * pass,
                 ROWS_AT + 3 * pass, ROWS_AT + 4 * pass});
    ASSERT_EQ(s.size(), 5u);
    const Screen* after_pass[4] = {&s[0], &s[2], &s[3], &s[4]};
    for (int p = 0; p < 4; ++p) {
        // pyrstages shows the screen at 4:3: each of its 240 rows is the screen row nearest to
        // the row's centre.
        const Screen picture = png_rgb(dir.file("stage-pass" + std::to_string(p + 1) + ".png"));
        ASSERT_EQ(picture.size(), SCREEN * 240 / 200) << "after pass " << p + 1;
        Screen screen_rows;
        for (int y = 0; y < 240; ++y) {
            screen_rows += picture.substr(static_cast<std::size_t>(y * W * 3), W * 3) ==
                                   row_of(*after_pass[p], (2 * y + 1) * H / 480)
                               ? ""
                               : "x";
        }
        EXPECT_EQ(screen_rows, "") << "after pass " << p + 1;
    }
    // Ten rows of pass 2 and part of an eleventh: groups 0-9 refined, group 10 on still coarse.
    for (int y = 0; y < H; ++y) {
        EXPECT_EQ(row_of(s[1], y), row_of(y < 40 ? s[2] : s[0], y)) << "row " << y;
    }
}

TEST_F(ArrivalScreens, NothingBeforeTheRowsAndTheSameImageAtTheEnd) {
    const std::size_t whole = read_file(file("pyr")).size();
    const std::vector<std::size_t> counts = {0, 17, ROWS_AT, whole};
    const std::vector<Screen> pyramid = screens("pyramid", file("pyr"), counts);
    const std::vector<Screen> interlace = screens("interlace", file("ilv"), counts);
    const std::vector<Screen> sequential = screens("sequential", file("tga"), counts);
    ASSERT_EQ(pyramid.size(), 4u);
    ASSERT_EQ(interlace.size(), 4u);
    ASSERT_EQ(sequential.size(), 4u);
    const Screen black(SCREEN, '\0');
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(interlace[i] == black) << counts[i];
        EXPECT_TRUE(sequential[i] == black) << counts[i];
    }
    EXPECT_TRUE(pyramid[0] == black);  // the mode's default palette: entry 0 is black
    // At the end: every pixel in its palette colour, as the display shows it (6 bits a
    // component), whichever order the rows came in.
    image_support::PaletteTable palette;
    image_support::sample_palette(palette);
    int wrong = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const auto& e = palette.rgb[image_support::sample_pixel(x, y, W, H)];
            std::string shown;
            for (int c = 0; c < 3; ++c) {
                shown += static_cast<char>(((e[c] >> 2) * 255 + 31) / 63);
            }
            wrong += rgb_at(pyramid[3], x, y) != shown;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(interlace[3] == pyramid[3]);
    EXPECT_TRUE(sequential[3] == pyramid[3]);
}

TEST_F(ArrivalScreens, PlainOrdersShowTheRowsReceived) {
    const std::vector<Screen> final_screen = screens("sequential", file("tga"), {1u << 20});
    ASSERT_EQ(final_screen.size(), 1u);
    const Screen& image = final_screen[0];
    // Seventy rows top down, the rest black.
    const std::vector<Screen> sequential =
        screens("sequential", file("tga"), {ROWS_AT + 70 * W, ROWS_AT + 70 * W + 319});
    ASSERT_EQ(sequential.size(), 2u);
    const std::string black_row(W * 3, '\0');
    for (int y = 0; y < H; ++y) {
        EXPECT_EQ(row_of(sequential[0], y), y < 70 ? row_of(image, y) : black_row) << y;
    }
    EXPECT_TRUE(sequential[1] == sequential[0]);  // a row shows once it is all in
    // Band 0 and 20 rows of band 1: rows 4k and 4k + 1 (k < 20) each repeated down to the next
    // row received.
    const std::vector<Screen> interlace = screens("interlace", file("ilv"), {ROWS_AT + 70 * W});
    ASSERT_EQ(interlace.size(), 1u);
    for (int y = 0; y < H; ++y) {
        const int k = y / 4;
        const int shown = k < 20 && y % 4 >= 1 ? 4 * k + 1 : 4 * k;
        EXPECT_EQ(row_of(interlace[0], y), row_of(image, shown)) << y;
    }
}

TEST(ArrivalScreensArguments, AreChecked) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"pyramid", "f"},
                                                 {"upside-down", "f", "1"},
                                                 {"pyramid", "/nonexistent", "1"},
                                                 {"pyramid", "/dev/null", "5", "3"}}) {
        const test_support::ProcessResult r = run_program(bin_path("arrival_screens"), args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
    }
}

}  // namespace
