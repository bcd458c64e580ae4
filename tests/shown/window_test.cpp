// The image programs in a real window on a private X server: the viewer draws coarse to exact
// and ends on a key; the encoders show their bands filling, end on a key and write the same file
// as with no window.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/shown/picture_check.h"
#include "tests/shown/test_images.h"
#include "tests/support/display_harness.h"
#include "tests/support/process.h"

namespace {

using namespace shown_test;
using test_support::bin_path;
using test_support::read_file;
using test_support::TempDir;

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string missing = missing_window_tools();
        if (!missing.empty()) {
            GTEST_SKIP() << "needs " << missing;
        }
        x_ = std::make_unique<XServer>(dir_);
        ASSERT_FALSE(x_->display().empty()) << read_file(dir_.file("xvfb.log"));
    }

    std::unique_ptr<Background> start(const std::string& program,
                                      const std::vector<std::string>& args) {
        auto p = std::make_unique<Background>(bin_path(program), args, x_->env(), log(program));
        EXPECT_TRUE(p->started());
        return p;
    }
    std::string log(const std::string& program) const { return dir_.file(program + ".log"); }

    TempDir dir_;
    std::unique_ptr<XServer> x_;
};

// ---------------------------------------------------------------------------------------------

class ViewerWindow : public WindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ViewerWindow, DrawsCoarseThenExactAndEndsOnKey) {
    std::string tga = make_image(dir_, GetParam());
    ASSERT_FALSE(tga.empty());
    std::string pyr = dir_.file("picture.pyr");
    ASSERT_TRUE(encode_quietly("pyrenc", tga, pyr));
    IndexedImage image = read_indexed_image(read_file(tga));
    IndexedImage pyramid = read_indexed_image(read_file(pyr));
    ASSERT_EQ(image.error, "");
    ASSERT_EQ(pyramid.error, "");
    const Picture final_picture = screen_of(image);

    // After the first pass group k (rows 4k to 4k + 3) shows row k of the file, four times,
    // until the second pass reaches it. Only groups where that differs from the exact rows count.
    Picture coarse;
    std::vector<bool> telling(FRAME_H / 4);
    for (int y = 0; y < FRAME_H; ++y) {
        for (int x = 0; x < FRAME_W; ++x) {
            coarse.at(x, y) =
                pyramid.shown[pyramid.rows[static_cast<std::size_t>((y / 4) * FRAME_W + x)]];
            if (!close_to(coarse.at(x, y), final_picture.at(x, y), 8)) {
                telling[static_cast<std::size_t>(y / 4)] = true;
            }
        }
    }

    auto viewer = start("pyrview", {pyr});
    std::string id = x_->window_id(window_title("pyrview", pyr));
    ASSERT_FALSE(id.empty()) << read_file(log("pyrview"));

    int most_coarse_groups = 0;
    auto count_coarse = [&](const Screenshot& shot) {
        Rect pic = picture_in_window(shot.w, shot.h);
        int groups = 0;
        for (int k = 0; k < FRAME_H / 4; ++k) {
            bool all = telling[static_cast<std::size_t>(k)];
            for (int y = 4 * k; all && y < 4 * k + 4; ++y) {
                all = window_row_matches(shot, pic, coarse, y);
            }
            groups += all ? 1 : 0;
        }
        if (groups > most_coarse_groups) {
            most_coarse_groups = groups;
            keep_screenshot(dir_, "latest", std::string("coarse_") + GetParam());
        }
    };
    Screenshot shot;
    std::string problems;
    EXPECT_TRUE(wait_for_window_picture(*x_, id, window_title("pyrview", pyr), dir_, final_picture,
                                        30, shot, problems, count_coarse))
        << problems;
    keep_screenshot(dir_, "latest", std::string("final_") + GetParam());
    // The window opens at three times 320 x 240 on this screen, and the picture fills it.
    EXPECT_EQ(shot.w, 960);
    EXPECT_EQ(shot.h, 720);
    // The coarse pass was seen on its way: whole groups of four equal rows.
    EXPECT_GE(most_coarse_groups, 3) << "the coarse pass was never seen";

    EXPECT_TRUE(viewer->running()) << "the viewer ended before a key was pressed";
    x_->send_key(id, "space");
    EXPECT_EQ(viewer->wait_exit(10), 0);
    EXPECT_EQ(read_file(log("pyrview")), "");  // no closing message
    EXPECT_FALSE(x_->has_window(window_title("pyrview", pyr)));
}

INSTANTIATE_TEST_SUITE_P(Pictures, ViewerWindow, ::testing::Values("sample", "plasma"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             return std::string(p.param);
                         });

// ---------------------------------------------------------------------------------------------

struct EncoderCase {
    const char* program;
    const char* picture;
};
void PrintTo(const EncoderCase& c, std::ostream* os) {
    *os << c.program << " " << c.picture;
}

class EncoderWindow : public WindowTest, public ::testing::WithParamInterface<EncoderCase> {};

TEST_P(EncoderWindow, ShowsBandsFillingEndsOnKeyAndWritesTheSameFile) {
    const std::string program = GetParam().program;
    std::string tga = make_image(dir_, GetParam().picture);
    ASSERT_FALSE(tga.empty());
    std::string quiet = dir_.file("quiet.out");
    ASSERT_TRUE(encode_quietly(program, tga, quiet));
    const std::string expected_file = read_file(quiet);
    IndexedImage written = read_indexed_image(expected_file);
    ASSERT_EQ(written.error, "");
    // The file is written from the screen, so the screen ends holding the file's rows.
    const Picture final_picture = screen_of(written);

    std::string out = dir_.file("shown.out");
    auto encoder = start(program, {tga, out});
    std::string id = x_->window_id(window_title(program, tga));
    ASSERT_FALSE(id.empty()) << read_file(log(program));

    // The four quarter-height bands grow together from their tops. Rows that end as the cleared
    // screen shows them (pixel value 0, as in smooth parts of the difference bands) cannot tell,
    // so each band is watched at its first and its last row that differs from that.
    Picture cleared;
    for (Rgb& c : cleared.px) {
        c = written.shown[0];
    }
    struct Watch {
        int early = -1;
        int late = -1;
    };
    std::vector<Watch> watched;
    for (int band = 0; band < 4; ++band) {
        Watch w;
        for (int y = band * 50; y < band * 50 + 50; ++y) {
            bool differs = false;
            for (int x = 0; x < FRAME_W && !differs; ++x) {
                differs = !close_to(final_picture.at(x, y), cleared.at(x, y), 8);
            }
            if (differs) {
                w.early = w.early < 0 ? y : w.early;
                w.late = y;
            }
        }
        if (w.late - w.early >= 20) {
            watched.push_back(w);
        }
    }
    ASSERT_GE(watched.size(), 2u) << "too few bands to watch in this picture";
    bool filling_seen = false;
    auto look = [&](const Screenshot& shot) {
        Rect pic = picture_in_window(shot.w, shot.h);
        bool filling = true;
        for (const Watch& w : watched) {
            filling = filling && window_row_matches(shot, pic, final_picture, w.early, 1) &&
                      window_row_matches(shot, pic, cleared, w.late, 1);
        }
        if (filling && !filling_seen) {
            filling_seen = true;
            keep_screenshot(dir_, "latest", program + "_filling_" + GetParam().picture);
        }
    };
    Screenshot shot;
    std::string problems;
    EXPECT_TRUE(wait_for_window_picture(*x_, id, window_title(program, tga), dir_, final_picture,
                                        30, shot, problems, look))
        << problems;
    EXPECT_TRUE(filling_seen) << "the bands were never seen filling together";

    // Both files are closed before the key wait: the output is complete while the picture stays.
    EXPECT_TRUE(encoder->running()) << read_file(log(program));
    EXPECT_TRUE(read_file(out) == expected_file) << "the output differs before the key";
    x_->send_key(id, "Return");
    EXPECT_EQ(encoder->wait_exit(10), 0);
    EXPECT_EQ(read_file(log(program)), "Done.\n\n");
    EXPECT_TRUE(read_file(out) == expected_file)
        << "the output differs from the one with no window";
    EXPECT_FALSE(x_->has_window(window_title(program, tga)));
}

INSTANTIATE_TEST_SUITE_P(Encoders, EncoderWindow,
                         ::testing::Values(EncoderCase{"pyrenc", "sample"},
                                           EncoderCase{"pyrenc", "plasma"},
                                           EncoderCase{"ilvenc", "sample"},
                                           EncoderCase{"ilvenc", "plasma"}),
                         [](const ::testing::TestParamInfo<EncoderCase>& p) {
                             return std::string(p.param.program) + "_" + p.param.picture;
                         });

}  // namespace
