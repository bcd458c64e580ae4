// The arithmetic of showing the emulated screen: colours through the pixel mask and the 6-bit
// DAC, the 4:3 picture fitted into a window, and the picture mapped onto terminal cells. Plain
// functions of their arguments, shared by the presenters.
#pragma once

#include <cstdint>

#include "platform/pc/vga.h"

namespace platform {

// The 320 x 200 picture is shown as if 320 x 240: pixels 1.2 times as tall as wide.
inline constexpr int SHOWN_WIDTH = 320;
inline constexpr int SHOWN_HEIGHT = 240;

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A 6-bit DAC value (0-63) as an 8-bit intensity: 0 gives 0, 63 gives 255.
constexpr std::uint8_t dac_to_8bit(std::uint8_t v) {
    return static_cast<std::uint8_t>((v * 255 + 31) / 63);
}

// The colour the adapter shows for a pixel holding `index`: the index through the pixel mask,
// then that DAC entry.
Rgb shown_colour(const VgaState& state, std::uint8_t index);

// The colours of all 256 pixel values at once, for drawing a whole frame.
void shown_colours(const VgaState& state, Rgb (&out)[256]);

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The largest 4:3 rectangle inside an area of `w` x `h`, centred (bars left and right, or above
// and below). Never smaller than 1 x 1.
Rect fit_4_3(int w, int h);

struct Scale {
    int x = 1;
    int y = 1;
    friend bool operator==(const Scale&, const Scale&) = default;
};

// The integer multiples (per axis) by which the 320 x 200 frame is first enlarged with
// nearest-neighbour sampling, so that the smooth scaling to a picture of `w` x `h` only ever
// shrinks: the smallest multiples reaching the size, at most `max_texture` pixels.
Scale prescale_factors(int w, int h, int max_texture);

struct Size {
    int w = 0;
    int h = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// The size a window opens at on a screen whose usable area is `w` x `h`: three times 320 x 240,
// or the largest whole multiple that fits, or the largest 4:3 size that fits.
Size initial_window_size(int w, int h);

// Where the picture goes on a terminal of `cols` x `rows` character cells. Each cell shows two
// picture rows with an upper-half block (foreground on top, background below), so the picture
// has width x height "half cells"; `half_cell_aspect` is the height of a half cell divided by
// its width (1 for the usual cells twice as tall as wide).
struct TerminalLayout {
    int left = 0;    // first cell column of the picture
    int top = 0;     // first cell row of the picture
    int width = 0;   // picture width in cells
    int height = 0;  // picture height in half cells (cell rows used: (height + 1) / 2)
    friend bool operator==(const TerminalLayout&, const TerminalLayout&) = default;
};
TerminalLayout terminal_layout(int cols, int rows, double half_cell_aspect = 1.0);

// The source pixels [begin, end) that picture cell `i` of `count` covers along an axis of
// `source_size` pixels; never empty.
struct Span {
    int begin = 0;
    int end = 0;
    friend bool operator==(const Span&, const Span&) = default;
};
Span source_span(int i, int count, int source_size);

// The average colour of frame pixels [x.begin, x.end) x [y.begin, y.end), through `colours`.
Rgb average_colour(const std::uint8_t* frame, const Rgb (&colours)[256], Span x, Span y);

}  // namespace platform
