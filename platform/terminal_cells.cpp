/*
 * Turns a paletted frame into coloured half-block cells and writes the difference from what the
 * terminal shows as escape sequences. compose_cells() fills the wanted grid; append_changes()
 * compares it with the shown grid, whose known flags say which cells can be relied on. resize()
 * and forget() clear those flags, so the next update writes the whole grid. Both grids need the
 * same size, as at() checks no bounds.
 */
#include "platform/terminal_cells.h"

#include <cstdio>

namespace platform {

void CellGrid::resize(int cols, int rows) {
    cols_ = cols;
    rows_ = rows;
    cells_.assign(static_cast<std::size_t>(cols * rows), Cell{});
    known_.assign(static_cast<std::size_t>(cols * rows), false);
}

void CellGrid::forget() {
    known_.assign(known_.size(), false);
}

void compose_cells(const std::uint8_t* frame, const Rgb (&colours)[256],
                   const TerminalLayout& layout, CellGrid& grid) {
    // Clears first: the loops below touch only cells under the picture, and the grid may hold an
    // earlier frame.
    for (int row = 0; row < grid.rows(); ++row) {
        for (int col = 0; col < grid.cols(); ++col) {
            grid.at(col, row) = Cell{};
        }
    }
    for (int x = 0; x < layout.width; ++x) {
        int col = layout.left + x;
        if (col < 0 || col >= grid.cols()) {
            continue;
        }
        Span xs = source_span(x, layout.width, FRAME_WIDTH);
        for (int y = 0; y < layout.height; ++y) {
            // layout.top counts whole cells but y counts half cells: with top 17, y 0 and 1 fill
            // row 17, y 2 and 3 row 18.
            int row = layout.top + y / 2;
            if (row < 0 || row >= grid.rows()) {
                continue;
            }
            Rgb c = average_colour(frame, colours, xs, source_span(y, layout.height, FRAME_HEIGHT));
            Cell& cell = grid.at(col, row);
            (y % 2 == 0 ? cell.top : cell.bottom) = c;
        }
    }
}

namespace {

void append_colour(std::string& out, int layer, const Rgb& c) {
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "\x1b[%d;2;%u;%u;%um", layer, unsigned{c.r},
                          unsigned{c.g}, unsigned{c.b});
    out.append(buf, static_cast<std::size_t>(n));
}

}  // namespace

void append_changes(const CellGrid& wanted, CellGrid& shown, bool utf8, std::string& out) {
    // Starts false on each call, so the output does not depend on the colours the terminal was
    // left with.
    bool have_colours = false;
    Rgb fg;
    Rgb bg;
    for (int row = 0; row < wanted.rows(); ++row) {
        // Reset for each row, so nothing relies on where the cursor goes after the last column.
        bool cursor_here = false;  // the cursor stands at the next cell to write
        for (int col = 0; col < wanted.cols(); ++col) {
            const Cell& want = wanted.at(col, row);
            if (shown.known(col, row) && shown.at(col, row) == want) {
                cursor_here = false;
                continue;
            }
            if (!cursor_here) {
                char buf[24];
                int n = std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row + 1, col + 1);
                out.append(buf, static_cast<std::size_t>(n));
                cursor_here = true;
            }
            if (utf8) {
                if (!have_colours || !(fg == want.top)) {
                    append_colour(out, 38, want.top);
                    fg = want.top;
                }
                if (!have_colours || !(bg == want.bottom)) {
                    append_colour(out, 48, want.bottom);
                    bg = want.bottom;
                }
                out.append("\xE2\x96\x80");
            } else {
                // A space shows only its background, so it gets the rounded mean of both halves:
                // 10 and 30 give (10 + 30 + 1) / 2 = 20.
                Rgb mix{static_cast<std::uint8_t>((want.top.r + want.bottom.r + 1) / 2),
                        static_cast<std::uint8_t>((want.top.g + want.bottom.g + 1) / 2),
                        static_cast<std::uint8_t>((want.top.b + want.bottom.b + 1) / 2)};
                if (!have_colours || !(bg == mix)) {
                    append_colour(out, 48, mix);
                    bg = mix;
                }
                out.push_back(' ');
            }
            have_colours = true;
            shown.at(col, row) = want;
            shown.set_known(col, row);
        }
    }
}

}  // namespace platform
