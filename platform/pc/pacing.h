// The pace at which a presenter lets a program draw: about a second for a full screen of 200
// rows, with redraws gathered into frames of about 60 per second. Times are passed in, so the
// arithmetic can be followed without a clock.
#pragma once

#include <algorithm>
#include <chrono>

namespace platform {

class Pacer {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration ROW_TIME = std::chrono::milliseconds(5);
    static constexpr Clock::duration FRAME_TIME = std::chrono::microseconds(16667);
    // How far behind the program may fall (a slow read, a redraw) and still have rows counted
    // from where they were due rather than from now; beyond that the lost time is forgiven, so
    // rows never rush to catch up.
    static constexpr Clock::duration SLACK = std::chrono::milliseconds(20);

    // `count` rows were written at `now`: the program may go on once due() has come.
    void rows_written(int count, Clock::time_point now) {
        if (due_ < now - SLACK) {
            due_ = now;
        }
        due_ += ROW_TIME * std::max(count, 0);
    }
    Clock::time_point due() const { return due_; }

    // Whether a frame may be drawn at `now`, and noting that one was.
    bool frame_due(Clock::time_point now) const { return now >= next_frame_; }
    void frame_drawn(Clock::time_point now) { next_frame_ = now + FRAME_TIME; }
    Clock::time_point next_frame() const { return next_frame_; }

  private:
    Clock::time_point due_{};
    Clock::time_point next_frame_{};
};

}  // namespace platform
