// An encoder given a file it refuses without a message (a header cut short, or a pyramid given
// where the picture should be, as with the arguments swapped) has nothing to show: in a window or
// in a terminal it ends at once, without waiting for a key, prints "Done." and its empty line,
// and leaves the output path as it was.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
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
using test_support::write_file;

struct Refusal {
    const char* name;
    const char* program;
    bool window;     // a window on a private X server; otherwise a terminal in tmux
    bool a_pyramid;  // the input is a pyramid file; otherwise a header cut short
};
void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.name;
}

class RefusedImage : public ::testing::TestWithParam<Refusal> {
  protected:
    void SetUp() override {
        if (GetParam().window) {
            const std::string missing = missing_window_tools();
            if (!missing.empty()) {
                GTEST_SKIP() << "needs " << missing;
            }
            x_ = std::make_unique<XServer>(dir_);
            ASSERT_FALSE(x_->display().empty()) << read_file(dir_.file("xvfb.log"));
        } else {
            if (find_tool("tmux").empty()) {
                GTEST_SKIP() << "needs tmux";
            }
            tmux_ = std::make_unique<Tmux>(TERM_COLS, TERM_ROWS);
            ASSERT_TRUE(tmux_->started());
        }
    }

    TempDir dir_;
    std::unique_ptr<XServer> x_;
    std::unique_ptr<Tmux> tmux_;
};

TEST_P(RefusedImage, EndsWithoutAKeyAndLeavesTheOutput) {
    const Refusal& c = GetParam();
    const std::string input = dir_.file("in");
    std::string reason;
    if (c.a_pyramid) {
        const std::string tga = make_image(dir_, "sample");
        ASSERT_FALSE(tga.empty());
        ASSERT_TRUE(encode_quietly("pyrenc", tga, input));
        reason =
            "a file written by pyrenc or ilvenc (image type 129), not a TGA image; give the TGA "
            "image it was made from";
    } else {
        write_file(input, std::string(10, '\x01'));
        reason = "10 bytes, shorter than the 18-byte header of a TGA image; give a TGA image";
    }
    const std::string output = dir_.file("out.tga");
    write_file(output, "the picture that was there");
    const std::string program = bin_path(c.program);

    if (x_) {
        Background run(program, {input, output}, x_->env(), dir_.file("log"));
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.wait_exit(10), 1) << "still waiting for a key";
        EXPECT_EQ(read_file(dir_.file("log")),
                  "Done.\n\n" + std::string(c.program) + ": " + input + ": " + reason + "\n");
        EXPECT_FALSE(x_->has_window(c.program));
    } else {
        const std::string status = dir_.file("status");
        tmux_->type_line(program + " " + input + " " + output + " 2>/dev/null; echo status:$? > " +
                         status);
        ASSERT_TRUE(test_support::wait_for([&] { return !read_file(status).empty(); }, 10))
            << "still waiting for a key:\n"
            << tmux_->capture_text();
        EXPECT_EQ(read_file(status), "status:1\n");
        const std::string text = tmux_->capture_text();
        EXPECT_NE(text.find("\nDone.\n\n$"), std::string::npos) << text;
        EXPECT_EQ(test_support::terminal_problems(*tmux_, dir_.file("stty")), "");
    }
    EXPECT_EQ(read_file(output), "the picture that was there");
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, RefusedImage,
    ::testing::Values(Refusal{"PyrencWindowShortHeader", "pyrenc", true, false},
                      Refusal{"PyrencWindowArgumentsSwapped", "pyrenc", true, true},
                      Refusal{"IlvencWindowArgumentsSwapped", "ilvenc", true, true},
                      Refusal{"PyrencTerminalShortHeader", "pyrenc", false, false},
                      Refusal{"IlvencTerminalArgumentsSwapped", "ilvenc", false, true}),
    [](const ::testing::TestParamInfo<Refusal>& p) { return std::string(p.param.name); });

}  // namespace
