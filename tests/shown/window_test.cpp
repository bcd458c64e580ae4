// The image programs in a real window on a private X server: the viewer draws coarse to exact
// and ends on a key; the encoders show their bands filling, end on a key and write the same file
// as with no window. The files come through a FIFO that holds back their second part, so the
// picture in between is there for as long as the test looks, however busy the machine is.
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

    // The file comes through a FIFO that holds back all but the header, the colour map and the
    // coarse band: the screen then stays at the first pass, whole, until the test sends the rest.
    const std::string file = read_file(pyr);
    const std::size_t first_part = file.size() - static_cast<std::size_t>(pyramid.width) *
                                                     static_cast<std::size_t>(pyramid.height) * 3 /
                                                     4;
    Link link(dir_);
    ASSERT_TRUE(link.opened());
    ASSERT_TRUE(link.send(file.substr(0, first_part)));
    auto viewer = start("pyrview", {link.path()});
    const std::string title = window_title("pyrview", link.path());
    std::string id = x_->window_id(title);
    ASSERT_FALSE(id.empty()) << read_file(log("pyrview"));

    Screenshot shot;
    std::string problems;
    EXPECT_TRUE(wait_for_window_picture(*x_, id, title, dir_, coarse_screen_of(pyramid), 30, shot,
                                        problems))
        << "the coarse pass: " << problems;
    keep_screenshot(dir_, "latest", std::string("coarse_") + GetParam());
    ASSERT_TRUE(link.send(file.substr(first_part)));
    link.close();
    EXPECT_TRUE(wait_for_window_picture(*x_, id, title, dir_, final_picture, 30, shot, problems))
        << problems;
    keep_screenshot(dir_, "latest", std::string("final_") + GetParam());
    // The window opens at three times 320 x 240 on this screen, and the picture fills it.
    EXPECT_EQ(shot.w, 960);
    EXPECT_EQ(shot.h, 720);

    EXPECT_TRUE(viewer->running()) << "the viewer ended before a key was pressed";
    x_->send_key(id, "space");
    EXPECT_EQ(viewer->wait_exit(10), 0);
    EXPECT_EQ(read_file(log("pyrview")), "");  // no closing message
    EXPECT_FALSE(x_->has_window(title));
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

    // The image comes through a FIFO that holds back its second half: the screen then shows the
    // four bands filled together down to their middle, until the test sends the rest.
    const std::string image = read_file(tga);
    ASSERT_EQ(image[2], '\x01') << "a raw colour-mapped image is needed";
    const std::size_t pixels =
        static_cast<std::size_t>(written.width) * static_cast<std::size_t>(written.height);
    ASSERT_GE(image.size(), pixels);
    const std::size_t first_part = image.size() - pixels / 2;
    Link link(dir_);
    ASSERT_TRUE(link.opened());
    ASSERT_TRUE(link.send(image.substr(0, first_part)));
    std::string out = dir_.file("shown.out");
    auto encoder = start(program, {link.path(), out});
    const std::string title = window_title(program, link.path());
    std::string id = x_->window_id(title);
    ASSERT_FALSE(id.empty()) << read_file(log(program));

    Screenshot shot;
    std::string problems;
    EXPECT_TRUE(wait_for_window_picture(
        *x_, id, title, dir_, bands_filling(written, written.height / 2), 30, shot, problems))
        << "the bands half filled: " << problems;
    keep_screenshot(dir_, "latest", program + "_filling_" + GetParam().picture);
    ASSERT_TRUE(link.send(image.substr(first_part)));
    link.close();
    EXPECT_TRUE(wait_for_window_picture(*x_, id, title, dir_, final_picture, 30, shot, problems))
        << problems;

    // Both files are closed before the key wait: the output is complete while the picture stays.
    EXPECT_TRUE(encoder->running()) << read_file(log(program));
    EXPECT_TRUE(read_file(out) == expected_file) << "the output differs before the key";
    x_->send_key(id, "Return");
    EXPECT_EQ(encoder->wait_exit(10), 0);
    EXPECT_EQ(read_file(log(program)), "Done.\n\n");
    EXPECT_TRUE(read_file(out) == expected_file)
        << "the output differs from the one with no window";
    EXPECT_FALSE(x_->has_window(title));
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
