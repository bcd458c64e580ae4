/*
 * Turns pixel values into colours and sizes into layouts, keeping no state between calls. For a
 * terminal, terminal_layout() sizes the picture in cells, source_span() maps a cell back to frame
 * pixels, and average_colour() blends those through a table such as shown_colours() fills. For a
 * window, initial_window_size() falls back on fit_4_3(), and prescale_factors() sets the
 * enlargement done before smooth scaling.
 */
#include "platform/pc/display.h"

#include <algorithm>
#include <cmath>

namespace platform {

Rgb shown_colour(const VgaState& state, std::uint8_t index) {
    // With a mask of 0x0F, index 0x12 shows entry 2.
    const std::uint8_t* e = state.dac[index & state.pixel_mask];
    return {dac_to_8bit(e[0]), dac_to_8bit(e[1]), dac_to_8bit(e[2])};
}

void shown_colours(const VgaState& state, Rgb (&out)[256]) {
    for (int i = 0; i < 256; ++i) {
        out[i] = shown_colour(state, static_cast<std::uint8_t>(i));
    }
}

Rect fit_4_3(int w, int h) {
    w = std::max(w, 1);
    h = std::max(h, 1);
    Rect r;
    // Cross-multiplied to compare w/h with 4/3 without fractions. For 640 x 400, 1920 > 1600, so
    // the height limits: 533 x 400 at x = 53.
    if (static_cast<long>(w) * 3 <= static_cast<long>(h) * 4) {
        r.w = w;
        r.h = std::max(1, (w * 3 + 2) / 4);
    } else {
        r.h = h;
        r.w = std::max(1, (h * 4 + 1) / 3);
    }
    r.w = std::min(r.w, w);
    r.h = std::min(r.h, h);
    r.x = (w - r.w) / 2;
    r.y = (h - r.h) / 2;
    return r;
}

Scale prescale_factors(int w, int h, int max_texture) {
    auto factor = [max_texture](int size, int source) {
        // Rounds up: 1000 over a source of 320 gives 4, which a max_texture of 1024 then cuts to
        // 3.
        int k = (std::max(size, 1) + source - 1) / source;
        int most = std::max(1, max_texture / source);
        return std::clamp(k, 1, most);
    };
    return {factor(w, FRAME_WIDTH), factor(h, FRAME_HEIGHT)};
}

Size initial_window_size(int w, int h) {
    for (int k = 3; k >= 1; --k) {
        if (SHOWN_WIDTH * k <= w && SHOWN_HEIGHT * k <= h) {
            return {SHOWN_WIDTH * k, SHOWN_HEIGHT * k};
        }
    }
    Rect r = fit_4_3(w, h);
    return {r.w, r.h};
}

TerminalLayout terminal_layout(int cols, int rows, double half_cell_aspect) {
    TerminalLayout t;
    cols = std::max(cols, 1);
    rows = std::max(rows, 1);
    // Negated so that NaN is caught as well as zero and negative values.
    if (!(half_cell_aspect > 0.0)) {
        half_cell_aspect = 1.0;
    }
    int half_rows = rows * 2;
    // Width in cells of a 4:3 picture `half_rows` half cells tall.
    double width_for_height = half_rows * half_cell_aspect * 4.0 / 3.0;
    // For 80 x 24 cells and aspect 1, 48 half rows want 64 columns: left is 8, top 0. With 40
    // columns the width limits instead: 30 half rows, top 4.
    if (width_for_height <= cols) {
        t.height = half_rows;
        t.width = std::max(1, static_cast<int>(std::lround(width_for_height)));
    } else {
        t.width = cols;
        t.height = std::clamp(static_cast<int>(std::lround(cols * 3.0 / 4.0 / half_cell_aspect)), 1,
                              half_rows);
    }
    t.left = (cols - t.width) / 2;
    t.top = (rows - (t.height + 1) / 2) / 2;
    return t;
}

Span source_span(int i, int count, int source_size) {
    Span s;
    s.begin = static_cast<int>(static_cast<long>(i) * source_size / count);
    // The same formula as the next cell's begin, so spans meet without gaps when shrinking.
    s.end = static_cast<int>(static_cast<long>(i + 1) * source_size / count);
    s.begin = std::clamp(s.begin, 0, source_size - 1);
    // With more cells than pixels a span can come out empty; it then takes one pixel, which
    // neighbouring cells repeat.
    s.end = std::clamp(s.end, s.begin + 1, source_size);
    return s;
}

Rgb average_colour(const std::uint8_t* frame, const Rgb (&colours)[256], Span x, Span y) {
    unsigned r = 0;
    unsigned g = 0;
    unsigned b = 0;
    for (int row = y.begin; row < y.end; ++row) {
        const std::uint8_t* p = frame + row * FRAME_WIDTH;
        for (int col = x.begin; col < x.end; ++col) {
            const Rgb& c = colours[p[col]];
            r += c.r;
            g += c.g;
            b += c.b;
        }
    }
    unsigned n = static_cast<unsigned>((x.end - x.begin) * (y.end - y.begin));
    // Adding n / 2 rounds to nearest; n is not zero as long as both spans hold a pixel.
    return {static_cast<std::uint8_t>((r + n / 2) / n), static_cast<std::uint8_t>((g + n / 2) / n),
            static_cast<std::uint8_t>((b + n / 2) / n)};
}

}  // namespace platform
