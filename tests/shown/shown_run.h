// An image program run where a person watches it, for tests that cut it short: in a terminal
// (tmux), in a window started from a shell in a terminal, or in a window with no terminal at
// all; started, waited for until it shows its picture, and its exit status taken.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/shown/picture_check.h"
#include "tests/support/display_harness.h"
#include "tests/support/process.h"

namespace shown_test {

enum class Place {
    terminal,              // the terminal presenter, in tmux
    window_from_terminal,  // a window, started from a shell in tmux
    window_alone,          // a window, standard input /dev/null
};
enum class Moment {
    drawing,  // as soon as the picture is there: the program is still drawing
    waiting,  // once the last picture is complete: the program waits for the key
};

// `Case` has the members `program`, `place` and `moment`.
template <class Case>
class ShownRun : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        const Case& c = this->GetParam();
        if (c.place != Place::window_alone && find_tool("tmux").empty()) {
            GTEST_SKIP() << "needs tmux";
        }
        if (c.place != Place::terminal) {
            std::string missing = missing_window_tools();
            if (!missing.empty()) {
                GTEST_SKIP() << "needs " << missing;
            }
            x_ = std::make_unique<XServer>(dir_);
            ASSERT_FALSE(x_->display().empty()) << read_file(dir_.file("xvfb.log"));
        }
        if (c.place != Place::window_alone) {
            std::vector<std::string> env = TRUECOLOR;
            if (x_) {
                const std::vector<std::string> display = x_->env();
                env.insert(env.end(), display.begin(), display.end());
            }
            tmux_ = std::make_unique<Tmux>(TERM_COLS, TERM_ROWS, env);
            ASSERT_TRUE(tmux_->started());
        }
    }

    // Starts the program with `args` (the first names the file it shows); its pid, or -1.
    // Standard error goes to the file err() (with no terminal, standard output too).
    pid_t start(const std::vector<std::string>& args) {
        const Case& c = this->GetParam();
        const std::string program = test_support::bin_path(c.program);
        title_ = window_title(c.program, args[0]);
        if (!tmux_) {
            alone_ = std::make_unique<Background>(program, args, x_->env(), err());
            return alone_->started() ? alone_->pid() : -1;
        }
        std::string line = "sh -c 'echo $$ > " + dir_.file("pid") + "; exec " + program;
        for (const std::string& a : args) {
            line += " " + a;
        }
        // Nothing after it on this line: the shell drops the rest of a line whose command ended
        // by Ctrl-C.
        tmux_->type_line(line + " 2> " + err() + "'");
        if (!wait_for([&] { return !read_file(dir_.file("pid")).empty(); })) {
            return -1;
        }
        return static_cast<pid_t>(std::stol(read_file(dir_.file("pid"))));
    }

    // Waits until the program shows its picture, or (for Moment::waiting) its last picture,
    // `last`; gives the window's id (empty in a terminal).
    std::string wait_until_shown(const Picture& last) {
        const Case& c = this->GetParam();
        std::string problems;
        if (c.place == Place::terminal) {
            if (c.moment == Moment::drawing) {
                EXPECT_TRUE(wait_for([&] { return tmux_->format("#{alternate_on}") == "1"; }))
                    << tmux_->capture_text();
            } else {
                EXPECT_TRUE(wait_for_terminal_picture(*tmux_, last, 30, problems)) << problems;
            }
            return "";
        }
        std::string id = x_->window_id(title_);
        EXPECT_FALSE(id.empty()) << "no window; " << read_file(err());
        if (!id.empty() && c.moment == Moment::waiting) {
            Screenshot shot;
            EXPECT_TRUE(wait_for_window_picture(*x_, id, title_, dir_, last, 30, shot, problems))
                << problems;
        }
        return id;
    }

    // The exit status as the shell or the test saw it within `seconds`, or -1.
    int exit_status(double seconds = 10) {
        if (alone_) {
            return alone_->wait_exit(seconds);
        }
        if (!wait_for([&] { return tmux_->shell_in_front(); }, seconds)) {
            return -1;
        }
        tmux_->type_line("echo \"status:$?\" > " + dir_.file("status"));
        if (!wait_for([&] { return !read_file(dir_.file("status")).empty(); })) {
            return -1;
        }
        std::string s = trimmed(read_file(dir_.file("status")));
        return std::stoi(s.substr(s.find(':') + 1));
    }

    std::string err() const { return dir_.file("err"); }

    TempDir dir_;
    std::string title_;  // of the program's window
    std::unique_ptr<XServer> x_;
    std::unique_ptr<Tmux> tmux_;
    std::unique_ptr<Background> alone_;
};

}  // namespace shown_test
