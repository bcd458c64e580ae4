// What the window and the terminal presenters share: the pacing of a program's drawing and the
// drawing of frames, in one loop behind two hooks (draw the picture; wait for what may come
// meanwhile), and the key taken from the terminal while nothing is shown.
#pragma once

#include <cstdint>

#include "platform/pc/pacing.h"
#include "platform/pc/presenter.h"

namespace platform {

class PacedPresenter : public Presenter {
  public:
    // Marks the picture as changed, then holds the program until the rows are due, drawing a
    // frame whenever one is due meanwhile. Returns at once while nothing is shown.
    void rows_written(int first_row, int row_count) final;

  protected:
    // Whether the picture is on show: only then is the program paced.
    virtual bool showing() const = 0;
    // Shows the adapter's frame through its palette as they are now.
    virtual void draw() = 0;
    // Waits until `until` at most, handling what comes meanwhile (events, a resize); may return
    // earlier.
    virtual void wait_until(Pacer::Clock::time_point until) = 0;

    // Something changed that the picture does not show yet.
    void mark_changed() { changed_ = true; }
    // Draws now.
    void redraw();
    // Draws when the frame or the palette changed since the last draw.
    void redraw_if_changed();

    // Text mode: one key from the terminal, taken without echo; 0 when there is none to take it
    // from (standard input is not a terminal of ours, or it is gone).
    static int key_outside_graphics();

  private:
    Pacer pacer_;
    bool changed_ = false;
    std::uint32_t palette_version_ = 0;
};

}  // namespace platform
