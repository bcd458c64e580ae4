/*
 * Holds the program back while its picture is on show, so that rows appear at the pace Pacer sets.
 * The changed flag and the palette version seen at the last draw decide together whether
 * redraw_if_changed() draws; the subclass's hooks do the drawing and the waiting.
 */
#include "platform/pc/paced_presenter.h"

#include "platform/pc/tty.h"
#include "platform/pc/vga.h"

namespace platform {

void PacedPresenter::rows_written(int, int row_count) {
    if (!showing()) {
        return;
    }
    changed_ = true;
    pacer_.rows_written(row_count, Pacer::Clock::now());
    for (;;) {
        Pacer::Clock::time_point now = Pacer::Clock::now();
        if (changed_ && pacer_.frame_due(now)) {
            redraw();
            pacer_.frame_drawn(Pacer::Clock::now());
        }
        // Drawing may have ended the showing (a window the user closed): no more pacing then.
        if (!showing() || now >= pacer_.due()) {
            return;
        }
        Pacer::Clock::time_point until = pacer_.due();
        if (changed_ && pacer_.next_frame() < until) {
            until = pacer_.next_frame();
        }
        wait_until(until);
    }
}

void PacedPresenter::redraw() {
    // Cleared before draw(), so a change marked while drawing is left for the next frame.
    changed_ = false;
    palette_version_ = vga().palette_version;
    draw();
}

void PacedPresenter::redraw_if_changed() {
    if (changed_ || vga().palette_version != palette_version_) {
        redraw();
    }
}

int PacedPresenter::key_outside_graphics() {
    if (!tty::enter_key_mode("", "")) {
        return 0;
    }
    const int key = tty::read_key();
    tty::leave_key_mode();
    return key;
}

}  // namespace platform
