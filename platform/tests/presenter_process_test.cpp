// The presenters as a person meets them: the pattern program in a window on an Xvfb server
// (screenshots, keys, closing the window) and on a terminal inside tmux (the picture, keys,
// and the terminal put back after a normal end and after signals).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/tests/close_window.h"
#include "tests/support/display_harness.h"
#include "tests/support/process.h"

namespace {

using test_support::Background;
using test_support::find_tool;
using test_support::read_file;
using test_support::Rgb;
using test_support::Screenshot;
using test_support::TempDir;
using test_support::Tmux;
using test_support::tool_output;
using test_support::wait_for;
using test_support::XServer;

const std::string PATTERN_PROGRAM = SHOW_PATTERN_PATH;

bool lit(const Screenshot& s, int x, int y) {
    Rgb p = s.at(x, y);
    return p.r > 24 || p.g > 24 || p.b > 24;
}

// The bounding box of everything not black.
bool picture_box(const Screenshot& s, int& x0, int& y0, int& pw, int& ph) {
    int minx = s.w, miny = s.h, maxx = -1, maxy = -1;
    for (int y = 0; y < s.h; ++y) {
        for (int x = 0; x < s.w; ++x) {
            if (lit(s, x, y)) {
                minx = std::min(minx, x);
                maxx = std::max(maxx, x);
                miny = std::min(miny, y);
                maxy = std::max(maxy, y);
            }
        }
    }
    if (maxx < 0) {
        return false;
    }
    x0 = minx;
    y0 = miny;
    pw = maxx - minx + 1;
    ph = maxy - miny + 1;
    return true;
}

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string missing = test_support::missing_window_tools();
        if (!missing.empty()) {
            GTEST_SKIP() << "needs " << missing;
        }
        server_ = std::make_unique<XServer>(dir_);
        ASSERT_FALSE(server_->display().empty()) << read_file(dir_.file("xvfb.log"));
    }

    std::vector<std::string> display_env() const { return server_->env(); }

    std::unique_ptr<Background> start_pattern(const std::string& mode) {
        auto p = std::make_unique<Background>(PATTERN_PROGRAM,
                                              std::vector<std::string>{mode, dir_.file("r")},
                                              display_env(), dir_.file("program.log"));
        EXPECT_TRUE(p->started());
        EXPECT_TRUE(wait_for([&] { return test_support::file_exists(dir_.file("r.drawn")); }))
            << read_file(dir_.file("program.log"));
        return p;
    }

    // The window's title names the program and that any key ends it (no file is named).
    std::string window_id() {
        return server_->window_id("platform_show_pattern - press any key to end");
    }

    // The whole screen; with PLATFORM_SCREENSHOT_DIR set, also kept there as `name`.png.
    Screenshot screenshot(const std::string& name) {
        Screenshot s = test_support::screenshot(*server_, "root", dir_, name);
        if (const char* keep = std::getenv("PLATFORM_SCREENSHOT_DIR")) {
            tool_output(find_tool("convert"),
                        {dir_.file(name + ".xwd"), std::string(keep) + "/" + name + ".png"});
        }
        return s;
    }

    // Waits until a screenshot shows a picture of w x h; gives its place. `seen` tells what the
    // last screenshot showed.
    bool picture_of(int w, int h, const std::string& name, Screenshot& shot, int& x0, int& y0,
                    std::string& seen) {
        int pw = 0;
        int ph = 0;
        return wait_for([&] {
            shot = screenshot(name);
            pw = ph = 0;
            const bool found = !shot.empty() && picture_box(shot, x0, y0, pw, ph);
            seen = shot.empty()
                       ? "no screenshot: " + shot.error
                       : "a picture of " + std::to_string(pw) + " x " + std::to_string(ph) +
                             " at " + std::to_string(x0) + "," + std::to_string(y0);
            return found && pw == w && ph == h;
        });
    }

    void send_key(const std::string& id, const std::string& key) { server_->send_key(id, key); }

    void ask_window_to_close(const std::string& id) {
        ASSERT_TRUE(platform_test::ask_window_to_close(server_->display(), std::stoul(id)));
    }

    TempDir dir_;
    std::unique_ptr<XServer> server_;
};

void expect_colour(const Screenshot& s, int x, int y, int r, int g, int b, const char* what) {
    Rgb p = s.at(x, y);
    EXPECT_TRUE(test_support::close_to(p, Rgb{r, g, b}, 2))
        << what << " at " << x << "," << y << ": " << test_support::describe(p);
}

TEST_F(WindowTest, ShowsPatternAt4By3LetterboxedAfterResizeAndEndsOnKey) {
    auto program = start_pattern("wait");
    Screenshot shot;
    int x0 = 0;
    int y0 = 0;
    std::string seen;
    ASSERT_TRUE(picture_of(960, 720, "window", shot, x0, y0, seen))
        << "no 960 x 720 picture but " << seen << "; " << read_file(dir_.file("program.log"));
    // Rows 0-49 of 200 are the top quarter: 180 of 720 shown rows.
    expect_colour(shot, x0 + 480, y0 + 90, 0, 0, 255, "blue band");
    expect_colour(shot, x0 + 480, y0 + 177, 0, 0, 255, "blue band's last rows");
    expect_colour(shot, x0 + 240, y0 + 183, 255, 0, 0, "red below the band");
    expect_colour(shot, x0 + 240, y0 + 600, 255, 0, 0, "red half");
    // Pixel value 82h through mask 7Fh: entry 2, green 32 of 63.
    expect_colour(shot, x0 + 600, y0 + 400, 0, 130, 0, "green half");
    expect_colour(shot, x0 + 940, y0 + 700, 255, 255, 255, "white corner");
    expect_colour(shot, x0 + 820, y0 + 560, 0, 130, 0, "green left of the corner");

    std::string id = window_id();
    ASSERT_FALSE(id.empty());
    tool_output(find_tool("xdotool"), {"windowsize", id, "1000", "600"}, display_env());
    int x1 = 0;
    int y1 = 0;
    ASSERT_TRUE(picture_of(800, 600, "resized", shot, x1, y1, seen))
        << "no 800 x 600 picture but " << seen;
    EXPECT_EQ(x1, x0 + 100);  // bars of 100 left and right
    EXPECT_EQ(y1, y0);
    expect_colour(shot, x1 + 400, y1 + 70, 0, 0, 255, "blue band");
    expect_colour(shot, x1 + 200, y1 + 155, 255, 0, 0, "red half");

    send_key(id, "x");
    EXPECT_EQ(program->wait_exit(10), 0);
    EXPECT_EQ(read_file(dir_.file("r")), "key:120\n");
}

struct Ending {
    const char* name;
    const char* mode;
    bool close;
    const char* result;
};
void PrintTo(const Ending& c, std::ostream* os) {
    *os << c.name;
}

class WindowEnding : public WindowTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(WindowEnding, ProgramEnds) {
    auto program = start_pattern(GetParam().mode);
    std::string id = window_id();
    ASSERT_FALSE(id.empty());
    if (GetParam().close) {
        ask_window_to_close(id);
    } else {
        send_key(id, "Return");
    }
    EXPECT_EQ(program->wait_exit(10), 0);
    EXPECT_EQ(read_file(dir_.file("r")), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, WindowEnding,
    ::testing::Values(Ending{"KeyForWaitKey", "wait", false, "key:13\n"},
                      Ending{"CloseForWaitKey", "wait", true, "key:27\n"},
                      Ending{"KeyForKeyPending", "pending", false, "pending\n"},
                      Ending{"CloseForKeyPending", "pending", true, "pending\n"}),
    [](const ::testing::TestParamInfo<Ending>& p) { return std::string(p.param.name); });

TEST_F(WindowTest, NoWindowWithOffscreenDriver) {
    TempDir d;
    test_support::RunOptions o;
    o.env = {"DISPLAY=" + server_->display(), "SDL_VIDEODRIVER=offscreen"};
    o.timeout_seconds = 10;
    auto r = test_support::run_program(PATTERN_PROGRAM, {"wait", d.file("r")}, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(d.file("r")), "key:0\n");
    // No presenter: no pacing either. Paced, the 200 rows would take a second; measured by the
    // program itself, so that a busy machine starting it slowly does not count.
    const std::string drawn = read_file(d.file("r.drawn"));
    ASSERT_EQ(drawn.rfind("drawn in ", 0), 0u) << drawn;
    EXPECT_LT(std::stoi(drawn.substr(9)), 500) << drawn;
}

// ---------------------------------------------------------------------------------------------
// A terminal: a private tmux server with one pane running an interactive shell.

// How a terminal shows one colour of the pattern: a 24-bit colour, or a palette entry.
struct Shade {
    Rgb rgb{-1, -1, -1};
    int entry = -1;
};
bool shown_as(const test_support::Cell& c, const Shade& s) {
    return c.fg == s.rgb && c.fg_entry == s.entry;
}
struct PatternColours {
    Shade blue, red, green, white, black;
};
const PatternColours TRUE_COLOURS = {
    {{0, 0, 255}}, {{255, 0, 0}}, {{0, 130, 0}}, {{255, 255, 255}}, {{0, 0, 0}}};

class TerminalTest : public ::testing::Test {
  protected:
    void SetUp() override { open_terminal(80, 24); }

    void open_terminal(int cols, int rows) {
        if (find_tool("tmux").empty()) {
            GTEST_SKIP() << "needs tmux";
        }
        // A terminal that says it takes 24-bit colour.
        tmux_ = std::make_unique<Tmux>(cols, rows, std::vector<std::string>{"COLORTERM=truecolor"});
        ASSERT_TRUE(tmux_->started());
    }

    void start_pattern(const std::string& mode, const std::string& after,
                       const std::string& before = "") {
        tmux_->type_line(before + PATTERN_PROGRAM + " " + mode + " " + dir_.file("r") + after);
        ASSERT_TRUE(wait_for([&] { return test_support::file_exists(dir_.file("r.drawn")); }));
    }

    // The pattern in `colours` on a pane of `rows` cell rows with the picture `width` cells
    // wide from column `left`, black beside it.
    bool pattern_shown(int left = 8, int width = 64, int rows = 24,
                       const PatternColours& colours = TRUE_COLOURS) {
        if (tmux_->format("#{alternate_on}") != "1") {
            return false;
        }
        // The upper half of each cell: its foreground colour.
        auto cells = test_support::parse_capture(tmux_->capture());
        auto at = [&](int col, int row, const Shade& s) {
            return row < static_cast<int>(cells.size()) &&
                   col < static_cast<int>(cells[static_cast<std::size_t>(row)].size()) &&
                   shown_as(cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)], s);
        };
        return at(left + width / 2, 2, colours.blue) &&
               at(left + width / 4, rows * 6 / 10, colours.red) &&
               at(left + width * 65 / 100, rows / 2, colours.green) &&
               at(left + width * 97 / 100, rows - 2, colours.white) &&
               at(left - 2, rows / 2, colours.black) &&
               at(left + width + 1, rows / 2, colours.black);
    }

    // With `stty_written` the command line that ran the program wrote `stty -a` into the file
    // "stty" right after it; otherwise it is run now.
    void expect_terminal_restored(bool stty_written = false) {
        EXPECT_EQ(test_support::terminal_problems(*tmux_, dir_.file("stty"), !stty_written), "");
    }

    TempDir dir_;
    std::unique_ptr<Tmux> tmux_;
};

TEST_F(TerminalTest, ShowsPatternTakesKeyAndRestoresTerminal) {
    start_pattern("wait", "; stty -a > " + dir_.file("stty"));
    EXPECT_TRUE(wait_for([&] { return pattern_shown(); }, 30)) << tmux_->capture();
    tmux_->keys("x");
    ASSERT_TRUE(wait_for([&] { return test_support::file_exists(dir_.file("r")); }));
    EXPECT_EQ(read_file(dir_.file("r")), "key:120\n");
    expect_terminal_restored(true);
}

TEST_F(TerminalTest, RedrawsAtNewSizeWhenResized) {
    start_pattern("wait", "");
    EXPECT_TRUE(wait_for([&] { return pattern_shown(); }, 30)) << tmux_->capture();
    tmux_->run({"resize-window", "-t", "t", "-x", "120", "-y", "30"});
    // 60 half-cell rows: an 80-cell wide picture from column 20.
    EXPECT_TRUE(wait_for([&] { return pattern_shown(20, 80, 30); }, 30)) << tmux_->capture();
    tmux_->keys("x");
    ASSERT_TRUE(wait_for([&] { return test_support::file_exists(dir_.file("r")); }));
    expect_terminal_restored();
}

TEST_F(TerminalTest, KeyPendingLeavesKeyForShell) {
    start_pattern("pending", "; read -n1 k; echo got:$k > " + dir_.file("got"));
    EXPECT_TRUE(wait_for([&] { return pattern_shown(); }, 30)) << tmux_->capture();
    tmux_->keys("q");
    ASSERT_TRUE(wait_for([&] { return test_support::file_exists(dir_.file("got")); }))
        << "the shell never got the key";
    EXPECT_EQ(read_file(dir_.file("r")), "pending\n");
    EXPECT_EQ(read_file(dir_.file("got")), "got:q\n");
    expect_terminal_restored();
}

// The colours a terminal gets, by its own signals: typed before the program on its command line
// (the pane's own TERM is tmux's).
struct Depth {
    const char* name;
    const char* settings;
    PatternColours colours;
};
void PrintTo(const Depth& c, std::ostream* os) {
    *os << c.name;
}

class TerminalDepth : public TerminalTest, public ::testing::WithParamInterface<Depth> {};

TEST_P(TerminalDepth, ShowsThePatternInTheColoursTheTerminalHas) {
    start_pattern("wait", "", std::string("env ") + GetParam().settings + " ");
    EXPECT_TRUE(wait_for([&] { return pattern_shown(8, 64, 24, GetParam().colours); }, 30))
        << tmux_->capture();
    tmux_->keys("x");
    ASSERT_TRUE(wait_for([&] { return test_support::file_exists(dir_.file("r")); }));
    expect_terminal_restored();
}

// Palette entries: the cube's blue, red, green (0, 135, 0) and white, its black; the basic blue,
// red, green, bright white and black.
INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalDepth,
    ::testing::Values(Depth{"Truecolor", "COLORTERM=truecolor TERM=xterm-256color", TRUE_COLOURS},
                      Depth{"TwentyFourBitOnTheConsole", "COLORTERM=24bit TERM=linux",
                            TRUE_COLOURS},
                      Depth{"Palette256",
                            "COLORTERM= TERM=xterm-256color",
                            {{{-1, -1, -1}, 21},
                             {{-1, -1, -1}, 196},
                             {{-1, -1, -1}, 28},
                             {{-1, -1, -1}, 231},
                             {{-1, -1, -1}, 16}}},
                      Depth{"LinuxConsole",
                            "COLORTERM= TERM=linux",
                            {{{-1, -1, -1}, 4},
                             {{-1, -1, -1}, 1},
                             {{-1, -1, -1}, 2},
                             {{-1, -1, -1}, 15},
                             {{-1, -1, -1}, 0}}},
                      Depth{"PlainXterm",
                            "-u COLORTERM TERM=xterm",
                            {{{-1, -1, -1}, 4},
                             {{-1, -1, -1}, 1},
                             {{-1, -1, -1}, 2},
                             {{-1, -1, -1}, 15},
                             {{-1, -1, -1}, 0}}}),
    [](const ::testing::TestParamInfo<Depth>& p) { return std::string(p.param.name); });

// Where a row below the picture is free the hint says what the program is and that any key
// ends it; the key still stays for the shell.
TEST_F(TerminalTest, HintBelowThePictureWhereThereIsRoom) {
    open_terminal(80, 40);
    start_pattern("pending", "; read -n1 k; echo got:$k > " + dir_.file("got"));
    const std::string hint = "platform_show_pattern - press any key to end";
    std::string last_row;
    EXPECT_TRUE(wait_for([&] {
        last_row = tmux_->last_row();
        return last_row.find(hint) != std::string::npos;
    })) << last_row;
    // Centred: as many cells before it as after it, give or take one.
    const std::string before = last_row.substr(0, last_row.find(hint));
    const auto cells_before = std::count_if(before.begin(), before.end(), [](char ch) {
        return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    });
    EXPECT_EQ(cells_before, static_cast<long>((80 - hint.size()) / 2)) << last_row;
    tmux_->keys("q");
    ASSERT_TRUE(wait_for([&] { return test_support::file_exists(dir_.file("got")); }))
        << "the shell never got the key";
    EXPECT_EQ(read_file(dir_.file("got")), "got:q\n");
    expect_terminal_restored();
}

TEST_F(TerminalTest, NoHintWhereThePictureTakesTheRoom) {
    start_pattern("wait", "");
    EXPECT_TRUE(wait_for([&] { return pattern_shown(); }, 30)) << tmux_->capture();
    EXPECT_EQ(tmux_->capture_text().find("press any key"), std::string::npos);
    tmux_->keys("x");
    ASSERT_TRUE(wait_for([&] { return test_support::file_exists(dir_.file("r")); }));
}

struct Interruption {
    const char* name;
    int signal;
    const char* keys;  // typed into the terminal; or nullptr: kill()
};
void PrintTo(const Interruption& c, std::ostream* os) {
    *os << c.name;
}

class TerminalSignal : public TerminalTest, public ::testing::WithParamInterface<Interruption> {};

TEST_P(TerminalSignal, RestoresTerminalAndEndsBySignal) {
    start_pattern("wait", "");
    EXPECT_TRUE(wait_for([&] { return pattern_shown(); }, 30)) << tmux_->capture();
    if (GetParam().keys != nullptr) {
        tmux_->keys(GetParam().keys);
    } else {
        pid_t pid = static_cast<pid_t>(std::stol(read_file(dir_.file("r.pid"))));
        kill(pid, GetParam().signal);
    }
    ASSERT_TRUE(wait_for([&] { return tmux_->shell_in_front(); }));
    tmux_->type_line("echo $? > " + dir_.file("status"));
    ASSERT_TRUE(wait_for([&] { return !read_file(dir_.file("status")).empty(); }));
    EXPECT_EQ(read_file(dir_.file("status")), std::to_string(128 + GetParam().signal) + "\n");
    EXPECT_FALSE(test_support::file_exists(dir_.file("r")));
    expect_terminal_restored();
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignal,
                         ::testing::Values(Interruption{"CtrlC", SIGINT, "C-c"},
                                           Interruption{"Sigterm", SIGTERM, nullptr},
                                           Interruption{"Sighup", SIGHUP, nullptr}),
                         [](const ::testing::TestParamInfo<Interruption>& p) {
                             return std::string(p.param.name);
                         });

// A window, started from a terminal: a key typed in that terminal counts too.
TEST_F(WindowTest, KeyFromStartingTerminalCounts) {
    if (find_tool("tmux").empty()) {
        GTEST_SKIP() << "needs tmux";
    }
    Tmux tmux(80, 24, display_env());
    ASSERT_TRUE(tmux.started());
    tmux.type_line(PATTERN_PROGRAM + " wait " + dir_.file("r") + "; stty -a > " +
                   dir_.file("stty"));
    ASSERT_TRUE(wait_for([&] { return test_support::file_exists(dir_.file("r.drawn")); }));
    EXPECT_FALSE(window_id().empty());
    EXPECT_EQ(tmux.format("#{alternate_on}"), "0");  // the window shows it, not the terminal
    tmux.keys("k");
    ASSERT_TRUE(wait_for([&] { return test_support::file_exists(dir_.file("r")); }));
    EXPECT_EQ(read_file(dir_.file("r")), "key:107\n");
    ASSERT_TRUE(
        wait_for([&] { return read_file(dir_.file("stty")).find("icanon") != std::string::npos; }));
    EXPECT_NE(read_file(dir_.file("stty")).find(" echo "), std::string::npos);
    EXPECT_EQ(read_file(dir_.file("stty")).find("-icanon"), std::string::npos);
}

}  // namespace
