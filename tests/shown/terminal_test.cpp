// The image programs in a terminal inside a private tmux server: the picture in 24-bit colour
// half blocks (or the 16 basic colours, with the hint below it), the key that ends the viewer
// left for the shell, the key that ends an encoder taken, and the terminal put back.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/shown/picture_check.h"
#include "tests/shown/test_images.h"
#include "tests/support/display_harness.h"
#include "tests/support/process.h"

namespace {

using namespace shown_test;
using test_support::bin_path;
using test_support::file_exists;
using test_support::read_file;
using test_support::TempDir;

class TerminalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (find_tool("tmux").empty()) {
            GTEST_SKIP() << "needs tmux";
        }
        tmux_ = std::make_unique<Tmux>(TERM_COLS, TERM_ROWS, TRUECOLOR);
        ASSERT_TRUE(tmux_->started());
    }

    TempDir dir_;
    std::unique_ptr<Tmux> tmux_;
};

class ViewerTerminal : public TerminalTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ViewerTerminal, ShowsPictureLeavesKeyForShellAndRestores) {
    if (std::string(GetParam()) == "plasma" && find_tool("convert").empty()) {
        GTEST_SKIP() << "needs ImageMagick's convert";
    }
    std::string tga = make_image(dir_, GetParam());
    ASSERT_FALSE(tga.empty());
    std::string pyr = dir_.file("picture.pyr");
    ASSERT_TRUE(encode_quietly("pyrenc", tga, pyr));
    IndexedImage image = read_indexed_image(read_file(tga));
    ASSERT_EQ(image.error, "");

    std::string got = dir_.file("got");
    tmux_->type_line(bin_path("pyrview") + " " + pyr + "; read -n1 k; echo \"got:$k\" > " + got);
    std::string problems;
    EXPECT_TRUE(wait_for_terminal_picture(*tmux_, screen_of(image), 30, problems))
        << problems << tmux_->capture();
    EXPECT_FALSE(file_exists(got)) << "the viewer ended before a key was pressed";

    // The viewer only looks at the key: once it is back in text mode the shell reads it.
    tmux_->keys("q");
    ASSERT_TRUE(wait_for([&] { return file_exists(got); })) << "the shell never got the key";
    EXPECT_EQ(read_file(got), "got:q\n");
    EXPECT_EQ(terminal_problems(*tmux_, dir_.file("stty")), "");
}

class EncoderTerminal : public TerminalTest {};

INSTANTIATE_TEST_SUITE_P(Pictures, ViewerTerminal, ::testing::Values("sample", "plasma"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             return std::string(p.param);
                         });

TEST_F(EncoderTerminal, ShowsItsWorkTakesTheKeyThenSaysDone) {
    std::string tga = make_image(dir_, "sample");
    ASSERT_FALSE(tga.empty());
    std::string quiet = dir_.file("quiet.pyr");
    ASSERT_TRUE(encode_quietly("pyrenc", tga, quiet));
    IndexedImage written = read_indexed_image(read_file(quiet));
    ASSERT_EQ(written.error, "");

    std::string out = dir_.file("shown.pyr");
    std::string got = dir_.file("got");
    // A key the encoder did not take would reach `read`.
    tmux_->type_line(bin_path("pyrenc") + " " + tga + " " + out +
                     "; read -t 2 -n1 k; echo \"got:[$k]\" > " + got);
    std::string problems;
    EXPECT_TRUE(wait_for_terminal_picture(*tmux_, screen_of(written), 30, problems))
        << problems << tmux_->capture();
    EXPECT_FALSE(file_exists(got)) << "the encoder ended before a key was pressed";

    tmux_->keys("z");
    ASSERT_TRUE(wait_for([&] { return file_exists(got); })) << tmux_->capture_text();
    EXPECT_EQ(read_file(got), "got:[]\n");
    // "Done." and an empty line on the main screen, the key not echoed, then the prompt.
    std::string text = tmux_->capture_text();
    EXPECT_NE(text.find("\nDone.\n\n$\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('z', text.find("Done.")), std::string::npos) << text;
    EXPECT_TRUE(read_file(out) == read_file(quiet))
        << "the output differs from the one with no presenter";
    EXPECT_EQ(terminal_problems(*tmux_, dir_.file("stty")), "");
}

// On a terminal of 16 colours with a free row below the picture: the picture in those colours,
// the hint naming the program and the file on the last row and asking for Enter, the key still
// left for the shell.
TEST_F(TerminalTest, ViewerOnTheConsoleNamesItsFileBelowThePicture) {
    tmux_ = std::make_unique<Tmux>(80, 40);
    ASSERT_TRUE(tmux_->started());
    std::string tga = make_image(dir_, "sample");
    ASSERT_FALSE(tga.empty());
    std::string pyr = dir_.file("picture.pyr");
    ASSERT_TRUE(encode_quietly("pyrenc", tga, pyr));

    std::string got = dir_.file("got");
    tmux_->type_line("env COLORTERM= TERM=linux " + bin_path("pyrview") + " " + pyr +
                     "; read -n1 k; echo \"got:$k\" > " + got);
    // Enter: any other key would reach the shell (the window's title says "any key").
    const std::string hint = "pyrview picture.pyr - press Enter to end";
    std::string last_row;
    EXPECT_TRUE(wait_for([&] {
        last_row = tmux_->last_row();
        return tmux_->format("#{alternate_on}") == "1" && last_row.find(hint) != std::string::npos;
    })) << last_row;
    // 30 rows of picture from row 5: every cell of it in one of the 16 colours.
    const CellRows cells = parse_capture(tmux_->capture());
    ASSERT_GE(cells.size(), 35u);
    int basic = 0;
    for (std::size_t row = 5; row < 35; ++row) {
        for (const Cell& cell : cells[row]) {
            basic += cell.fg_entry >= 0 && cell.fg_entry < 16 && cell.bg_entry >= 0 &&
                             cell.bg_entry < 16 && cell.fg.r < 0 && cell.bg.r < 0
                         ? 1
                         : 0;
        }
    }
    EXPECT_EQ(basic, 30 * 80) << tmux_->capture();
    EXPECT_FALSE(file_exists(got)) << "the viewer ended before a key was pressed";

    tmux_->keys("q");
    ASSERT_TRUE(wait_for([&] { return file_exists(got); })) << "the shell never got the key";
    EXPECT_EQ(read_file(got), "got:q\n");
    EXPECT_EQ(terminal_problems(*tmux_, dir_.file("stty")), "");
}

// A terminal may report any size, up to 65535 x 65535 cells (set here with stty on the pane's
// terminal behind tmux's back): the viewer shows the picture and ends as usual.
TEST_F(TerminalTest, ViewerShowsOnATerminalOfAnyReportedSize) {
    std::string tga = make_image(dir_, "sample");
    ASSERT_FALSE(tga.empty());
    std::string pyr = dir_.file("picture.pyr");
    ASSERT_TRUE(encode_quietly("pyrenc", tga, pyr));
    const std::string err = dir_.file("err");
    const std::string status = dir_.file("status");
    tmux_->type_line("stty rows 65535 cols 65535; " + bin_path("pyrview") + " " + pyr + " 2> " +
                     err + "; echo \"status:$?\" > " + status + "; stty rows 24 cols 80");
    EXPECT_TRUE(wait_for([&] {
        return tmux_->format("#{alternate_on}") == "1" || file_exists(status);
    })) << tmux_->capture_text();
    tmux_->keys("Enter");
    // Each frame composes the largest grid: slow in a sanitizer build on a busy machine.
    ASSERT_TRUE(wait_for([&] { return file_exists(status); }, 60)) << tmux_->capture_text();
    EXPECT_EQ(read_file(status), "status:0\n");
    EXPECT_EQ(read_file(err), "");
}

// An encoder takes its key, so its hint in the terminal asks for any key.
TEST_F(TerminalTest, EncoderHintAsksForAnyKey) {
    tmux_ = std::make_unique<Tmux>(80, 40);
    ASSERT_TRUE(tmux_->started());
    std::string tga = make_image(dir_, "sample");
    ASSERT_FALSE(tga.empty());
    const std::string status = dir_.file("status");
    tmux_->type_line(bin_path("ilvenc") + " " + tga + " " + dir_.file("out.ilv") +
                     "; echo \"status:$?\" > " + status);
    const std::string hint = window_title("ilvenc", tga);
    ASSERT_NE(hint.find(" - press any key to end"), std::string::npos) << hint;
    std::string last_row;
    EXPECT_TRUE(wait_for([&] {
        last_row = tmux_->last_row();
        return tmux_->format("#{alternate_on}") == "1" && last_row.find(hint) != std::string::npos;
    })) << last_row;
    tmux_->keys("x");
    ASSERT_TRUE(wait_for([&] { return file_exists(status); })) << tmux_->capture_text();
    EXPECT_EQ(read_file(status), "status:0\n");
}

// A terminal that cannot draw (TERM=dumb) shows nothing, waits for nothing and says so in one
// line; run from a script (no terminal) it says nothing.
TEST_F(TerminalTest, DumbTerminalSaysItCannotShowThePicture) {
    std::string tga = make_image(dir_, "sample");
    ASSERT_FALSE(tga.empty());
    std::string pyr = dir_.file("picture.pyr");
    ASSERT_TRUE(encode_quietly("pyrenc", tga, pyr));
    const std::string said =
        ": this terminal (TERM=dumb) cannot show the picture, so nothing is shown; set TERM to "
        "the terminal's type (such as TERM=xterm-256color), or run it where a window can open "
        "(DISPLAY set)\n";
    const struct {
        std::string program;
        std::string args;
    } runs[] = {{"pyrview", pyr}, {"pyrenc", tga + " " + dir_.file("out.pyr")}};
    for (const auto& run : runs) {
        const std::string err = dir_.file(run.program + ".err");
        const std::string status = dir_.file(run.program + ".status");
        tmux_->type_line("TERM=dumb " + bin_path(run.program) + " " + run.args + " 2> " + err +
                         "; echo \"status:$?\" > " + status);
        ASSERT_TRUE(wait_for([&] { return file_exists(status); })) << tmux_->capture_text();
        EXPECT_EQ(read_file(status), "status:0\n") << run.program;
        EXPECT_EQ(read_file(err), run.program + said);
    }
    test_support::RunOptions script;
    script.env = {"TERM=dumb"};
    const auto r = test_support::run_program(bin_path("pyrview"), {pyr}, script);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// The file comes through a pipe on standard input: the picture is shown in the terminal all
// the same, the keys come from the terminal itself, and the key is still left for the shell.
TEST_F(TerminalTest, ViewerReadingAPipeOnStandardInputTakesKeysFromTheTerminal) {
    std::string tga = make_image(dir_, "sample");
    ASSERT_FALSE(tga.empty());
    std::string pyr = dir_.file("picture.pyr");
    ASSERT_TRUE(encode_quietly("pyrenc", tga, pyr));
    IndexedImage image = read_indexed_image(read_file(tga));
    ASSERT_EQ(image.error, "");

    const std::string got = dir_.file("got");
    tmux_->type_line("cat " + pyr + " | " + bin_path("pyrview") + " /dev/stdin 2> " +
                     dir_.file("err") + "; s=$?; read -n1 k; echo \"status:$s key:$k\" > " + got);
    std::string problems;
    EXPECT_TRUE(wait_for_terminal_picture(*tmux_, screen_of(image), 30, problems))
        << problems << tmux_->capture_text();
    EXPECT_FALSE(file_exists(got)) << "the viewer ended before a key was pressed";
    tmux_->keys("q");
    ASSERT_TRUE(wait_for([&] { return file_exists(got); })) << tmux_->capture_text();
    EXPECT_EQ(read_file(got), "status:0 key:q\n");
    EXPECT_EQ(read_file(dir_.file("err")), "");
    EXPECT_EQ(terminal_problems(*tmux_, dir_.file("stty")), "");
}

}  // namespace
