// Ctrl-C and SIGTERM while an image program shows its picture, in a terminal (tmux), in a
// window started from a terminal, and in a window with no terminal at all: the program ends by
// that signal, the terminal is put back, the window goes, and an encoder's output is either
// the complete file or none.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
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
using test_support::bin_path;
using test_support::file_exists;
using test_support::read_file;
using test_support::TempDir;

struct Interruption {
    const char* name;
    const char* program;
    Place place;
    int signal;
    bool ctrl_c;  // typed into the terminal; otherwise kill() with `signal`
    Moment moment;
};
void PrintTo(const Interruption& c, std::ostream* os) {
    *os << c.name;
}

class InterruptedWhileShown : public ShownRun<Interruption> {
  protected:
    void interrupt(pid_t pid) {
        if (GetParam().ctrl_c) {
            tmux_->keys("C-c");
        } else {
            kill(pid, GetParam().signal);
        }
    }

    void run(bool check_incomplete_output) {
        const Interruption& c = GetParam();
        const bool encoder = std::string(c.program) == "pyrenc";
        std::string tga = make_image(dir_, "sample");
        ASSERT_FALSE(tga.empty());
        std::string quiet = dir_.file("quiet.pyr");
        ASSERT_TRUE(encode_quietly("pyrenc", tga, quiet));
        const std::string complete = read_file(quiet);
        // The viewer's last picture is the image; the encoder's the rows of its file.
        const Picture last = screen_of(read_indexed_image(read_file(encoder ? quiet : tga)));
        std::string out = dir_.file("shown.pyr");

        pid_t pid =
            start(encoder ? std::vector<std::string>{tga, out} : std::vector<std::string>{quiet});
        ASSERT_GT(pid, 0);
        wait_until_shown(last);
        if (HasFailure()) {
            return;
        }
        interrupt(pid);

        EXPECT_EQ(exit_status(), 128 + c.signal);
        if (x_) {
            EXPECT_TRUE(wait_for([&] { return !x_->has_window(title_); }, 20))
                << "the window stayed";
        }
        if (tmux_) {
            EXPECT_EQ(terminal_problems(*tmux_, dir_.file("stty")), "");
        }
        // Both files are closed before the key wait: the complete output stays.
        if (encoder && c.moment == Moment::waiting) {
            EXPECT_TRUE(read_file(out) == complete) << "the complete output is gone";
        }
        if (check_incomplete_output) {
            EXPECT_TRUE(!file_exists(out) || read_file(out) == complete)
                << "an incomplete output of " << read_file(out).size() << " bytes stayed";
        }
    }
};

TEST_P(InterruptedWhileShown, EndsAndPutsTheDisplayBack) {
    run(false);
}

// An encoder stopped while it draws has written nothing but the header and colour map, and not
// even those reach the file (they wait in the stream's buffer). An empty or partial file is a
// failure that looks like an output, so it must not stay.
class EncoderInterruptedWhileDrawing : public InterruptedWhileShown {};

TEST_P(EncoderInterruptedWhileDrawing, LeavesNoIncompleteOutput) {
    run(true);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptedWhileShown,
    ::testing::Values(Interruption{"ViewerTerminalCtrlCDrawing", "pyrview", Place::terminal, SIGINT,
                                   true, Moment::drawing},
                      Interruption{"ViewerTerminalSigtermWaiting", "pyrview", Place::terminal,
                                   SIGTERM, false, Moment::waiting},
                      Interruption{"ViewerWindowCtrlCDrawing", "pyrview",
                                   Place::window_from_terminal, SIGINT, true, Moment::drawing},
                      Interruption{"ViewerWindowSigtermWaiting", "pyrview",
                                   Place::window_from_terminal, SIGTERM, false, Moment::waiting},
                      Interruption{"ViewerWindowAloneSigintDrawing", "pyrview", Place::window_alone,
                                   SIGINT, false, Moment::drawing},
                      Interruption{"ViewerWindowAloneSigtermWaiting", "pyrview",
                                   Place::window_alone, SIGTERM, false, Moment::waiting},
                      Interruption{"EncoderTerminalCtrlCWaiting", "pyrenc", Place::terminal, SIGINT,
                                   true, Moment::waiting},
                      Interruption{"EncoderWindowSigtermWaiting", "pyrenc",
                                   Place::window_from_terminal, SIGTERM, false, Moment::waiting},
                      Interruption{"EncoderWindowAloneSigtermWaiting", "pyrenc",
                                   Place::window_alone, SIGTERM, false, Moment::waiting}),
    [](const ::testing::TestParamInfo<Interruption>& p) { return std::string(p.param.name); });

const Interruption ENCODER_WHILE_DRAWING[] = {
    {"TerminalCtrlC", "pyrenc", Place::terminal, SIGINT, true, Moment::drawing},
    {"TerminalSigterm", "pyrenc", Place::terminal, SIGTERM, false, Moment::drawing},
    {"WindowCtrlC", "pyrenc", Place::window_from_terminal, SIGINT, true, Moment::drawing},
    {"WindowAloneSigint", "pyrenc", Place::window_alone, SIGINT, false, Moment::drawing},
    {"WindowAloneSigterm", "pyrenc", Place::window_alone, SIGTERM, false, Moment::drawing},
};

// These end and put the display back like the others.
INSTANTIATE_TEST_SUITE_P(EncoderWhileDrawing, InterruptedWhileShown,
                         ::testing::ValuesIn(ENCODER_WHILE_DRAWING),
                         [](const ::testing::TestParamInfo<Interruption>& p) {
                             return std::string(p.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Signals, EncoderInterruptedWhileDrawing,
                         ::testing::ValuesIn(ENCODER_WHILE_DRAWING),
                         [](const ::testing::TestParamInfo<Interruption>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
