// A pyramid file arriving slowly through a FIFO, as over a slow link: pyrview shows the coarse
// picture while the rest of the file is still to come. The writer here holds the remaining bands
// back until the terminal shows every coarse row, so nothing depends on how fast either side is.
// And a link that stalls in the middle of a row: the programs stay alive while they wait, so a
// resized terminal is drawn afresh, Ctrl-C, a closed window and a display gone all end them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/tests/close_window.h"
#include "tests/shown/picture_check.h"
#include "tests/shown/shown_run.h"
#include "tests/shown/test_images.h"
#include "tests/support/display_harness.h"
#include "tests/support/process.h"

namespace {

using namespace shown_test;
using test_support::bin_path;
using test_support::file_exists;
using test_support::read_file;
using test_support::TempDir;

TEST(SlowLink, ViewerShowsTheCoarsePictureBeforeTheFileIsIn) {
    if (find_tool("tmux").empty()) {
        GTEST_SKIP() << "needs tmux";
    }
    TempDir dir;
    const std::string tga = make_image(dir, "sample");
    ASSERT_FALSE(tga.empty());
    const std::string pyr = dir.file("picture.pyr");
    ASSERT_TRUE(encode_quietly("pyrenc", tga, pyr));
    const std::string file = read_file(pyr);
    const IndexedImage pyramid = read_indexed_image(file);
    ASSERT_EQ(pyramid.error, "");
    const IndexedImage image = read_indexed_image(read_file(tga));
    ASSERT_EQ(image.error, "");

    // Header, colour map and band 0 first; the other three bands once the coarse picture is
    // seen. The whole file fits in the FIFO's buffer, so no write waits for the reader.
    const std::size_t first_part =
        18 + 768 +
        static_cast<std::size_t>(pyramid.width) * static_cast<std::size_t>(pyramid.height / 4);
    Link link(dir);
    ASSERT_TRUE(link.opened());
    ASSERT_TRUE(link.send(file.substr(0, first_part)));
    const std::string fifo = link.path();

    Tmux tmux(TERM_COLS, TERM_ROWS, {"COLORTERM=truecolor"});
    ASSERT_TRUE(tmux.started());
    const std::string status = dir.file("status");
    // The key that ends the viewer is left for the shell: `read` takes it.
    tmux.type_line(bin_path("pyrview") + " " + fifo +
                   "; s=$?; read -n1 k; echo \"status:$s key:$k\" > " + status);

    std::string problems;
    const bool coarse_shown =
        wait_for_terminal_picture(tmux, coarse_screen_of(pyramid), 30, problems);
    EXPECT_TRUE(coarse_shown) << problems << tmux.capture();
    EXPECT_FALSE(file_exists(status)) << "the viewer ended with the file incomplete";

    ASSERT_TRUE(link.send(file.substr(first_part)));
    link.close();
    EXPECT_TRUE(wait_for_terminal_picture(tmux, screen_of(image), 30, problems))
        << problems << tmux.capture();

    tmux.keys("q");
    ASSERT_TRUE(test_support::wait_for([&] { return file_exists(status); }, 30))
        << tmux.capture_text();
    EXPECT_EQ(read_file(status), "status:0 key:q\n");
    EXPECT_EQ(terminal_problems(tmux, dir.file("stty")), "");
}

// Cells of pane row `row` that the terminal presenter wrote (upper-half blocks, black ones
// around the picture too).
int picture_cells(Tmux& tmux, int row) {
    const CellRows cells = parse_capture(tmux.capture());
    if (row >= static_cast<int>(cells.size())) {
        return 0;
    }
    int n = 0;
    for (const Cell& cell : cells[static_cast<std::size_t>(row)]) {
        n += cell.ch == "\u2580" ? 1 : 0;
    }
    return n;
}

enum class Stall {
    window_closed,  // the user closes the window (a close request)
    server_ends,    // the X server is terminated
    client_killed,  // the server drops the program's connection (xkill)
    ctrl_c,         // in the terminal: resized, then Ctrl-C
};

struct Stalled {
    const char* name;
    const char* program;
    Place place;
    Stall stall;
    Moment moment = Moment::drawing;
};
void PrintTo(const Stalled& c, std::ostream* os) {
    *os << c.name;
}

class StalledLink : public ShownRun<Stalled> {};

// The writer sends the header, the colour map, the first band and half of the next row, then
// holds back; once the program has read all of that (nothing is left unread in the FIFO) and
// shows it, the stall is cut short by the user or by the display going away.
TEST_P(StalledLink, EndsPromptlyWhereverTheBytesStop) {
    const Stalled& c = GetParam();
    const bool encoder = std::string(c.program) != "pyrview";
    const std::string tga = make_image(dir_, "sample");
    ASSERT_FALSE(tga.empty());
    const std::string pyr = dir_.file("picture.pyr");
    ASSERT_TRUE(encode_quietly("pyrenc", tga, pyr));
    const std::string file = read_file(encoder ? tga : pyr);
    const IndexedImage image = read_indexed_image(file);
    ASSERT_EQ(image.error, "");
    const std::size_t row = static_cast<std::size_t>(image.width);
    const std::size_t sent = 18 + 768 + row * static_cast<std::size_t>(image.height / 4) + row / 2;
    ASSERT_LT(sent, file.size());

    Link link(dir_);
    ASSERT_TRUE(link.opened());
    ASSERT_TRUE(link.send(file.substr(0, sent)));
    const std::string fifo = link.path();
    const std::string out = dir_.file("shown.out");
    const pid_t pid =
        start(encoder ? std::vector<std::string>{fifo, out} : std::vector<std::string>{fifo});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(wait_for([&] { return link.unread() == 0; }, 30)) << link.unread();
    std::string window;
    if (encoder) {
        window = wait_until_shown(Picture{});
    } else if (c.place == Place::terminal) {
        std::string problems;
        EXPECT_TRUE(wait_for_terminal_picture(*tmux_, coarse_screen_of(image), 30, problems))
            << problems;
    } else {
        // The last coarse rows came just before the stall: they are drawn all the same.
        window = x_->window_id(title_);
        ASSERT_FALSE(window.empty()) << read_file(err());
        Screenshot shot;
        std::string problems;
        EXPECT_TRUE(wait_for_window_picture(*x_, window, title_, dir_, coarse_screen_of(image), 30,
                                            shot, problems))
            << problems;
    }
    if (HasFailure()) {
        return;
    }

    std::string said_start = std::string(c.program) + ": lost the display (";
    int status = 1;
    switch (c.stall) {
        case Stall::window_closed:
            ASSERT_TRUE(platform_test::ask_window_to_close(x_->display(), std::stoul(window)));
            said_start = std::string(c.program) + ": " + fifo +
                         ": the window was closed while the file was still arriving";
            break;
        case Stall::server_ends:
            x_.reset();
            break;
        case Stall::client_killed:
            tool_output(find_tool("xdotool"), {"windowkill", window}, x_->env());
            break;
        case Stall::ctrl_c: {
            // Still drawn while it waits: every cell of the larger terminal written afresh (the
            // rows and columns it gained too), where tmux alone would leave them blank.
            tmux_->run({"resize-window", "-t", "t", "-x", "100", "-y", "30"});
            EXPECT_TRUE(wait_for([&] { return picture_cells(*tmux_, 27) == 100; }, 30))
                << tmux_->capture_text();
            tmux_->keys("C-c");
            said_start = "";
            status = 130;
            break;
        }
    }
    const auto cut_at = std::chrono::steady_clock::now();
    // Ends at once, however long the writer holds back (20 s: room for a busy machine).
    EXPECT_EQ(exit_status(20), status);
    EXPECT_LT(std::chrono::steady_clock::now() - cut_at, std::chrono::seconds(20));
    link.close();
    const std::string said = read_file(err());
    if (said_start.empty()) {
        EXPECT_EQ(said, "");
    } else {
        EXPECT_EQ(said.rfind(said_start, 0), 0u) << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << "not one line: " << said;
    }
    if (tmux_) {
        EXPECT_EQ(terminal_problems(*tmux_, dir_.file("stty")), "");
    }
    if (encoder) {
        EXPECT_FALSE(file_exists(out)) << "an incomplete output stayed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, StalledLink,
    ::testing::Values(
        Stalled{"PyrviewWindowClosed", "pyrview", Place::window_alone, Stall::window_closed},
        Stalled{"PyrviewServerEnds", "pyrview", Place::window_alone, Stall::server_ends},
        Stalled{"PyrviewKilledFromTerminal", "pyrview", Place::window_from_terminal,
                Stall::client_killed},
        Stalled{"PyrviewTerminalResizedThenCtrlC", "pyrview", Place::terminal, Stall::ctrl_c},
        Stalled{"PyrencServerEnds", "pyrenc", Place::window_alone, Stall::server_ends},
        Stalled{"IlvencKilledFromTerminal", "ilvenc", Place::window_from_terminal,
                Stall::client_killed}),
    [](const ::testing::TestParamInfo<Stalled>& p) { return std::string(p.param.name); });

}  // namespace
