// The presenters behind make_presenter(); only presenter.cpp makes them.
#pragma once

#include <chrono>
#include <memory>

#include "platform/pc/presenter.h"

namespace platform {

// The end of a wait of `timeout_ms` milliseconds (-1: none) begun when it was made.
class Deadline {
  public:
    explicit Deadline(int timeout_ms)
        : unlimited_(timeout_ms < 0),
          end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms)) {}
    // Milliseconds left, rounded up (-1 for no limit, 0 once it has come).
    int left() const {
        if (unlimited_) {
            return -1;
        }
        const auto ms =
            std::chrono::ceil<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
        return ms.count() > 0 ? static_cast<int>(ms.count()) : 0;
    }
    // At most `ms`, and no more than is left.
    int slice(int ms) const {
        const int l = left();
        return l < 0 || l > ms ? ms : l;
    }
    bool passed() const { return left() == 0; }

  private:
    bool unlimited_;
    std::chrono::steady_clock::time_point end_;
};

// Waits for `fd` (or the terminal keys come from, for KEYBOARD) to be readable, up to the
// deadline, with nothing else to look after.
Waited wait_plainly(int fd, const Deadline& deadline);

// Whether poll() found the descriptor readable, at its end or failed: a read would not wait.
bool readable(short revents);

// A window on the display server; nullptr when SDL cannot open one there.
std::unique_ptr<Presenter> make_window_presenter();

// The terminal on standard input and output; nullptr when it is not a terminal.
std::unique_ptr<Presenter> make_terminal_presenter();

}  // namespace platform
