// The display goes away while an image program shows its picture: the X server ends, the
// program's connection is killed (as xkill does), or someone else destroys its window; while it
// draws, and while it waits for the key. The program ends at once with one line on standard
// error saying why and status 1; the terminal it was started from is put back; an encoder's
// output is the complete file when it was complete before the key wait, else as it was before.
// And a display that was gone before the program started: it falls back without a word.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "tests/shown/picture_check.h"
#include "tests/shown/shown_run.h"
#include "tests/shown/test_images.h"
#include "tests/support/display_harness.h"
#include "tests/support/process.h"

namespace {

using namespace shown_test;
using test_support::file_exists;
using test_support::read_file;
using test_support::write_file;

enum class Cut {
    server_ends,       // the X server is terminated
    client_killed,     // XKillClient on the window: the server drops the program's connection
    window_destroyed,  // XDestroyWindow by another client: the connection stays
};

struct Loss {
    const char* name;
    const char* program;
    Place place;
    Moment moment;
    Cut cut;
    bool old_output;  // an encoder's output path holds a file before the run
};
void PrintTo(const Loss& c, std::ostream* os) {
    *os << c.name;
}

class LostDisplay : public ShownRun<Loss> {
  protected:
    void cut(const std::string& window) {
        switch (GetParam().cut) {
            case Cut::server_ends:
                x_.reset();
                break;
            case Cut::client_killed:
                tool_output(find_tool("xdotool"), {"windowkill", window}, x_->env());
                break;
            case Cut::window_destroyed:
                tool_output(find_tool("xdotool"), {"windowclose", window}, x_->env());
                break;
        }
    }
};

// The names in `dir` that begin with `prefix`.
std::vector<std::string> names_beginning(const TempDir& dir, const std::string& prefix) {
    std::vector<std::string> found;
    if (DIR* d = opendir(dir.path().c_str())) {
        while (const dirent* e = readdir(d)) {
            if (std::string(e->d_name).rfind(prefix, 0) == 0) {
                found.push_back(e->d_name);
            }
        }
        closedir(d);
    }
    return found;
}

TEST_P(LostDisplay, EndsAtOnceSaysWhyAndKeepsOnlyACompleteOutput) {
    const Loss& c = GetParam();
    const std::string program = c.program;
    const bool encoder = program != "pyrview";
    std::string tga = make_image(dir_, "sample");
    ASSERT_FALSE(tga.empty());
    const std::string pyramid = dir_.file("picture.pyr");
    ASSERT_TRUE(encode_quietly("pyrenc", tga, pyramid));
    std::string complete;
    if (encoder) {
        const std::string quiet = dir_.file("quiet.out");
        ASSERT_TRUE(encode_quietly(program, tga, quiet));
        complete = read_file(quiet);
    }
    // The viewer's last picture is the image; an encoder's the rows of its file.
    const Picture last = screen_of(read_indexed_image(encoder ? complete : read_file(tga)));
    const std::string out = dir_.file("shown.out");
    const std::string before = "the file that was there\n";
    if (c.old_output) {
        write_file(out, before);
    }

    const pid_t pid =
        start(encoder ? std::vector<std::string>{tga, out} : std::vector<std::string>{pyramid});
    ASSERT_GT(pid, 0);
    const std::string window = wait_until_shown(last);
    if (HasFailure()) {
        return;
    }
    cut(window);
    const auto cut_at = std::chrono::steady_clock::now();

    // It ends, and does not spin: it takes a fraction of a second, and 20 s leave room for a
    // busy machine while still telling "at once" from "never".
    EXPECT_EQ(exit_status(20), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - cut_at, std::chrono::seconds(20));
    const std::string said = read_file(err());
    EXPECT_EQ(said.rfind(program + ": lost the display (", 0), 0u) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "not one line: " << said;
    if (tmux_) {
        EXPECT_EQ(terminal_problems(*tmux_, dir_.file("stty")), "");
        EXPECT_EQ(tmux_->capture_text().find("Done."), std::string::npos);
    }
    if (encoder) {
        if (c.moment == Moment::waiting) {
            EXPECT_TRUE(read_file(out) == complete) << "the complete output is gone";
        } else if (c.old_output) {
            EXPECT_EQ(read_file(out), before);
        } else {
            EXPECT_FALSE(file_exists(out))
                << "an incomplete output of " << read_file(out).size() << " bytes stayed";
        }
        EXPECT_EQ(names_beginning(dir_, ".shown.out"), std::vector<std::string>{})
            << "a temporary stayed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, LostDisplay,
    ::testing::Values(Loss{"PyrencServerEndsDrawing", "pyrenc", Place::window_alone,
                           Moment::drawing, Cut::server_ends, false},
                      Loss{"PyrencServerEndsDrawingOverAnOldFile", "pyrenc", Place::window_alone,
                           Moment::drawing, Cut::server_ends, true},
                      Loss{"PyrencServerEndsWaiting", "pyrenc", Place::window_alone,
                           Moment::waiting, Cut::server_ends, false},
                      Loss{"PyrencKilledDrawingFromTerminal", "pyrenc", Place::window_from_terminal,
                           Moment::drawing, Cut::client_killed, false},
                      Loss{"PyrencWindowDestroyedWaitingFromTerminal", "pyrenc",
                           Place::window_from_terminal, Moment::waiting, Cut::window_destroyed,
                           true},
                      Loss{"PyrencWindowDestroyedDrawing", "pyrenc", Place::window_alone,
                           Moment::drawing, Cut::window_destroyed, false},
                      Loss{"IlvencKilledDrawing", "ilvenc", Place::window_alone, Moment::drawing,
                           Cut::client_killed, false},
                      Loss{"IlvencServerEndsWaitingFromTerminal", "ilvenc",
                           Place::window_from_terminal, Moment::waiting, Cut::server_ends, false},
                      Loss{"PyrviewWindowDestroyedDrawing", "pyrview", Place::window_alone,
                           Moment::drawing, Cut::window_destroyed, false},
                      Loss{"PyrviewWindowDestroyedWaiting", "pyrview", Place::window_alone,
                           Moment::waiting, Cut::window_destroyed, false},
                      Loss{"PyrviewKilledWaitingFromTerminal", "pyrview",
                           Place::window_from_terminal, Moment::waiting, Cut::client_killed, false},
                      Loss{"PyrviewServerEndsDrawingFromTerminal", "pyrview",
                           Place::window_from_terminal, Moment::drawing, Cut::server_ends, false}),
    [](const ::testing::TestParamInfo<Loss>& p) { return std::string(p.param.name); });

// A display number with no server behind it (no socket, no lock file).
std::string stale_display() {
    for (int n = 250; n < 400; ++n) {
        const std::string number = std::to_string(n);
        if (!file_exists("/tmp/.X11-unix/X" + number) &&
            !file_exists("/tmp/.X" + number + "-lock")) {
            return ":" + number;
        }
    }
    return "";
}

struct Stale {
    const char* name;
    const char* program;
    bool in_terminal;
};
void PrintTo(const Stale& c, std::ostream* os) {
    *os << c.name;
}

class StaleDisplay : public ::testing::TestWithParam<Stale> {};

// DISPLAY names a server that is not there (it ended since the shell was started): the program
// goes on in the terminal, or with nothing shown, and says nothing about it. XDG_RUNTIME_DIR is
// unset as on a machine without a desktop session, where libraries that look for other display
// servers complain.
TEST_P(StaleDisplay, FallsBackQuietly) {
    const Stale& c = GetParam();
    const std::string display = stale_display();
    ASSERT_FALSE(display.empty());
    TempDir dir;
    const std::string tga = make_image(dir, "sample");
    ASSERT_FALSE(tga.empty());
    const std::string pyramid = dir.file("picture.pyr");
    ASSERT_TRUE(encode_quietly("pyrenc", tga, pyramid));
    const bool encoder = std::string(c.program) != "pyrview";
    const std::vector<std::string> args = encoder
                                              ? std::vector<std::string>{tga, dir.file("shown.out")}
                                              : std::vector<std::string>{pyramid};
    if (!c.in_terminal) {
        test_support::RunOptions o;
        o.env = {"DISPLAY=" + display, "XDG_RUNTIME_DIR=", "TERM=xterm-256color"};
        o.timeout_seconds = 20;
        const auto r = test_support::run_program(test_support::bin_path(c.program), args, o);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, encoder ? "Done.\n\n" : "");
        return;
    }
    if (find_tool("tmux").empty()) {
        GTEST_SKIP() << "needs tmux";
    }
    Tmux tmux(TERM_COLS, TERM_ROWS, {"DISPLAY=" + display, "XDG_RUNTIME_DIR=", "COLORTERM="});
    ASSERT_TRUE(tmux.started());
    std::string line = "env -u XDG_RUNTIME_DIR " + test_support::bin_path(c.program);
    for (const std::string& a : args) {
        line += " " + a;
    }
    tmux.type_line(line + " 2> " + dir.file("err") + "; echo \"status:$?\" > " +
                   dir.file("status"));
    EXPECT_TRUE(wait_for([&] { return tmux.format("#{alternate_on}") == "1"; }))
        << "the terminal does not show it: " << tmux.capture_text();
    tmux.keys("q");
    ASSERT_TRUE(wait_for([&] { return !read_file(dir.file("status")).empty(); }, 20));
    EXPECT_EQ(read_file(dir.file("status")), "status:0\n");
    EXPECT_EQ(read_file(dir.file("err")), "");
}

INSTANTIATE_TEST_SUITE_P(Programs, StaleDisplay,
                         ::testing::Values(Stale{"PyrencNoTerminal", "pyrenc", false},
                                           Stale{"PyrviewNoTerminal", "pyrview", false},
                                           Stale{"PyrencInTerminal", "pyrenc", true},
                                           Stale{"PyrviewInTerminal", "pyrview", true}),
                         [](const ::testing::TestParamInfo<Stale>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
