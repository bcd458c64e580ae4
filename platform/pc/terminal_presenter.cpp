// The terminal presenter: the picture on the alternate screen in the colours the terminal has,
// two picture rows per character cell, a hint beside it where there is room, keys from the same
// terminal.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc/display.h"
#include "platform/pc/paced_presenter.h"
#include "platform/pc/presenters.h"
#include "platform/pc/terminal_cells.h"
#include "platform/pc/tty.h"

namespace platform {

namespace {

// Alternate screen, cursor hidden (then a black screen); and back: colours reset, cursor shown,
// main screen.
constexpr const char* ENTER_SCREEN = "\x1b[?1049h\x1b[?25l";
constexpr const char* LEAVE_SCREEN = "\x1b[0m\x1b[?25h\x1b[?1049l";

constexpr Rgb HINT_COLOUR{170, 170, 170};

// How often a wait for a key looks again while the program is stopped in the background.
constexpr int SUSPENDED_LOOK_MS = 100;

bool locale_is_utf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') {
            std::string s(v);
            for (char& c : s) {
                c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            }
            return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
        }
    }
    return false;
}

class TerminalPresenter final : public PacedPresenter {
  public:
    TerminalPresenter()
        : utf8_(locale_is_utf8()),
          depth_(colour_depth(std::getenv("COLORTERM"), std::getenv("TERM"))) {
        clear_ = "\x1b[0m";
        append_colour(clear_, 48, Rgb{}, depth_);
        clear_ += "\x1b[2J";
    }
    ~TerminalPresenter() override { leave_graphics(); }

    void enter_graphics() override {
        if (showing_) {
            mark_changed();
            return;
        }
        const std::string enter = ENTER_SCREEN + clear_;
        if (!tty::enter_key_mode(enter.c_str(), LEAVE_SCREEN)) {
            return;
        }
        hint_ = printable(shown_title(true), utf8_);
        showing_ = true;
        measure();
        redraw();
    }

    void leave_graphics() override {
        if (!showing_) {
            return;
        }
        showing_ = false;
        tty::leave_key_mode();
    }

    int wait_key() override {
        if (!showing_) {
            return key_outside_graphics();
        }
        for (;;) {
            refresh();
            if (tty::key_waiting(-1)) {
                if (tty::suspended()) {
                    continue;
                }
                return tty::read_key();
            }
        }
    }

    bool key_pending() override {
        if (!showing_) {
            return isatty(tty::key_fd()) == 0 || tty::key_waiting(0);
        }
        refresh();
        return tty::key_waiting(0);
    }

    Waited wait_for_input(int fd, int timeout_ms) override {
        const Deadline deadline(timeout_ms);
        if (!showing_) {
            return wait_plainly(fd, deadline);
        }
        const int watched = fd == KEYBOARD ? tty::key_fd() : fd;
        for (;;) {
            refresh();
            // The input, and the news of a resize or of a return from Ctrl-Z.
            pollfd p[2] = {{watched, POLLIN, 0}, {tty::notify_fd(), POLLIN, 0}};
            const int n = poll(p, tty::notify_fd() >= 0 ? 2 : 1, deadline.left());
            if (n > 0 && readable(p[0].revents)) {
                // Stopped and sent to the background, the keys typed are another program's.
                if (fd != KEYBOARD || !tty::suspended()) {
                    return Waited::input;
                }
                wait_plainly(tty::notify_fd(), Deadline(deadline.slice(SUSPENDED_LOOK_MS)));
            } else if (n < 0 && errno != EINTR) {
                return Waited::input;
            }
            if (deadline.passed()) {
                return Waited::time_up;
            }
        }
    }

  private:
    // Redraws what changed, and after a resize or a return from Ctrl-Z everything.
    void refresh() {
        unsigned what = tty::take_notifications();
        if ((what & (tty::RESIZED | tty::RESUMED)) != 0 && showing_) {
            measure();
            tty::write_all(STDOUT_FILENO, clear_.data(), clear_.size());
            mark_changed();
        }
        redraw_if_changed();
    }

    bool showing() const override { return showing_; }

    void wait_until(Pacer::Clock::time_point until) override {
        auto left = until - Pacer::Clock::now();
        if (left <= Pacer::Clock::duration::zero()) {
            return;
        }
        int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
        if (tty::notify_fd() >= 0) {
            pollfd p{tty::notify_fd(), POLLIN, 0};
            if (poll(&p, 1, ms) > 0) {
                refresh();
            }
        } else {
            std::this_thread::sleep_for(left);
        }
    }

    void measure() {
        winsize ws{};
        int cols = 80;
        int rows = 24;
        double aspect = 1.0;
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
            cols = ws.ws_col;
            rows = ws.ws_row;
            if (ws.ws_xpixel > 0 && ws.ws_ypixel > 0) {
                // Half a cell's height over a cell's width, from the terminal's pixel size.
                aspect = (static_cast<double>(ws.ws_ypixel) / rows / 2.0) /
                         (static_cast<double>(ws.ws_xpixel) / cols);
            }
        }
        // A terminal of any size draws on a grid of at most MAX_TERMINAL_COLS x
        // MAX_TERMINAL_ROWS cells, centred in it; the layout and the hint are the grid's.
        wanted_.resize(cols, rows);
        shown_.resize(cols, rows);
        layout_ = terminal_layout(wanted_.cols(), wanted_.rows(), aspect);
        hint_lines_ = place_hint(hint_, wanted_.cols(), wanted_.rows(), layout_);
        hint_shown_ = false;
    }

    void draw() override {
        if (!showing_ || tty::suspended()) {
            return;
        }
        const VgaState& state = vga();
        shown_colours(state, colours_);
        compose_cells(state.frame, colours_, layout_, wanted_, depth_);
        out_.clear();
        append_changes(wanted_, shown_, utf8_, out_, depth_);
        if (!hint_shown_) {
            // Outside the picture, where the cells stay black: written once after each clear.
            for (const TextLine& line : hint_lines_) {
                char move[24];
                int n = std::snprintf(move, sizeof move, "\x1b[%d;%dH",
                                      wanted_.top() + line.row + 1, wanted_.left() + line.col + 1);
                out_.append(move, static_cast<std::size_t>(n));
                append_colour(out_, 38, HINT_COLOUR, depth_);
                append_colour(out_, 48, Rgb{}, depth_);
                out_ += line.text;
            }
            hint_shown_ = true;
        }
        if (!out_.empty()) {
            tty::write_all(STDOUT_FILENO, out_.data(), out_.size());
        }
    }

    bool utf8_;
    ColourDepth depth_;
    std::string clear_;  // colours reset, a black screen
    std::string hint_;
    std::vector<TextLine> hint_lines_;
    bool hint_shown_ = false;
    bool showing_ = false;
    TerminalLayout layout_;
    CellGrid wanted_;
    CellGrid shown_;
    Rgb colours_[256];
    std::string out_;
};

}  // namespace

std::unique_ptr<Presenter> make_terminal_presenter() {
    if (isatty(tty::key_fd()) == 0 || isatty(STDOUT_FILENO) == 0) {
        return nullptr;
    }
    return std::make_unique<TerminalPresenter>();
}

}  // namespace platform
