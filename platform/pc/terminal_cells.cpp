/*
 * Turns the adapter's frame into the characters and escape sequences that show it in a terminal,
 * each cell holding two picture rows. compose_cells() scales the frame into a grid of wanted
 * cells, in colours already reduced to what the terminal has; append_changes() compares that grid
 * with the one recorded as shown, appends only the differences and updates the record. Both need
 * the same colour depth. Apart from the grids, place_hint() finds room for a text below or beside
 * the picture.
 */
#include "platform/pc/terminal_cells.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// The six levels of each component in the 256-colour cube (entries 16-231), and the grey ramp
// (entries 232-255: 8, 18, ..., 238).
constexpr int CUBE_LEVELS[6] = {0, 95, 135, 175, 215, 255};
constexpr int CUBE_FIRST = 16;
constexpr int GREY_FIRST = 232;
constexpr int GREY_COUNT = 24;

// The 16 basic colours as the PC's text mode shows them, in SGR order.
constexpr Rgb BASIC_COLOURS[16] = {
    {0, 0, 0},     {170, 0, 0},     {0, 170, 0},    {170, 85, 0},    {0, 0, 170},   {170, 0, 170},
    {0, 170, 170}, {170, 170, 170}, {85, 85, 85},   {255, 85, 85},   {85, 255, 85}, {255, 255, 85},
    {85, 85, 255}, {255, 85, 255},  {85, 255, 255}, {255, 255, 255},
};

int squared_distance(Rgb a, Rgb b) {
    const int dr = a.r - b.r;
    const int dg = a.g - b.g;
    const int db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// The cube level nearest to `v` (the levels are 95 apart from 0, then 40).
int nearest_level(int v) {
    // Each limit is the midpoint of two levels: 47.5 between 0 and 95, 115 between 95 and 135.
    // From there the levels are 40 apart: 154 gives 119 / 40 = 2 (135), 155 gives 3 (175), 255
    // gives 5.
    if (v < 48) {
        return 0;
    }
    if (v < 115) {
        return 1;
    }
    return (v - 35) / 40;
}

bool same_text(const char* a, const char* b) {
    return a != nullptr && strcasecmp(a, b) == 0;
}

}  // namespace

ColourDepth colour_depth(const char* colorterm, const char* term) {
    if (same_text(colorterm, "truecolor") || same_text(colorterm, "24bit")) {
        return ColourDepth::direct;
    }
    if (term != nullptr && std::strstr(term, "256color") != nullptr) {
        return ColourDepth::palette256;
    }
    return ColourDepth::basic16;
}

int nearest_entry(Rgb c, ColourDepth depth) {
    if (depth == ColourDepth::basic16) {
        int best = 0;
        for (int i = 1; i < 16; ++i) {
            if (squared_distance(c, BASIC_COLOURS[i]) < squared_distance(c, BASIC_COLOURS[best])) {
                best = i;
            }
        }
        return best;
    }
    if (depth != ColourDepth::palette256) {
        return -1;
    }
    const int r = nearest_level(c.r);
    const int g = nearest_level(c.g);
    const int b = nearest_level(c.b);
    const int cube = CUBE_FIRST + 36 * r + 6 * g + b;
    // The grey nearest to a colour is the one nearest to the mean of its components.
    const int mean = (c.r + c.g + c.b + 1) / 3;
    // Adding 5 rounds to the nearest step of 10: a mean of 128 gives 125 / 10 = 12, entry 244,
    // which is exactly 128. A mean of 255 gives 25 and is held to the last grey, 23.
    int k = (mean - 8 + 5) / 10;
    k = k < 0 ? 0 : k >= GREY_COUNT ? GREY_COUNT - 1 : k;
    const int grey = GREY_FIRST + k;
    return squared_distance(c, entry_colour(grey, depth)) <
                   squared_distance(c, entry_colour(cube, depth))
               ? grey
               : cube;
}

Rgb entry_colour(int index, ColourDepth depth) {
    if (depth == ColourDepth::basic16) {
        return BASIC_COLOURS[index & 15];
    }
    if (index >= GREY_FIRST) {
        const auto v = static_cast<std::uint8_t>(8 + 10 * (index - GREY_FIRST));
        return {v, v, v};
    }
    if (index >= CUBE_FIRST) {
        // Undoes 36 * r + 6 * g + b: entry 196 leaves 180, so 180 / 36 = 5, 30 % 6 = 0 and 180 % 6
        // = 0, which is {255, 0, 0}.
        const int i = index - CUBE_FIRST;
        return {static_cast<std::uint8_t>(CUBE_LEVELS[i / 36]),
                static_cast<std::uint8_t>(CUBE_LEVELS[i / 6 % 6]),
                static_cast<std::uint8_t>(CUBE_LEVELS[i % 6])};
    }
    return BASIC_COLOURS[index & 15];
}

// Cells hold the colour as the terminal will show it, so two picture colours that come out alike
// compare equal and cost no output.
Rgb terminal_colour(Rgb c, ColourDepth depth) {
    return depth == ColourDepth::direct ? c : entry_colour(nearest_entry(c, depth), depth);
}

void append_colour(std::string& out, int layer, Rgb c, ColourDepth depth) {
    char buf[32];
    int n = 0;
    if (depth == ColourDepth::direct) {
        n = std::snprintf(buf, sizeof buf, "\x1b[%d;2;%u;%u;%um", layer, unsigned{c.r},
                          unsigned{c.g}, unsigned{c.b});
    } else if (depth == ColourDepth::palette256) {
        n = std::snprintf(buf, sizeof buf, "\x1b[%d;5;%dm", layer, nearest_entry(c, depth));
    } else {
        // 30-37 and 40-47, the bright ones 90-97 and 100-107.
        const int i = nearest_entry(c, depth);
        const int base = layer == 38 ? (i < 8 ? 30 : 90) : (i < 8 ? 40 : 100);
        n = std::snprintf(buf, sizeof buf, "\x1b[%dm", base + i % 8);
    }
    out.append(buf, static_cast<std::size_t>(n));
}

// A terminal larger than the limits gets a centred grid: left_ and top_ hold the cells skipped
// before it, which append_changes() adds to each position. Clearing the known flags makes the next
// output write each cell.
void CellGrid::resize(int cols, int rows) {
    cols = std::max(cols, 0);
    rows = std::max(rows, 0);
    cols_ = std::min(cols, MAX_TERMINAL_COLS);
    rows_ = std::min(rows, MAX_TERMINAL_ROWS);
    left_ = (cols - cols_) / 2;
    top_ = (rows - rows_) / 2;
    const std::size_t n = index(0, rows_);
    std::fill(cells_, cells_ + n, Cell{});
    std::fill(known_, known_ + n, false);
}

void CellGrid::forget() {
    std::fill(known_, known_ + index(0, rows_), false);
}

void compose_cells(const std::uint8_t* frame, const Rgb (&colours)[256],
                   const TerminalLayout& layout, CellGrid& grid, ColourDepth depth) {
    // Cells the picture does not cover must be reset too, or a smaller or moved picture would
    // leave parts of the former one.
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
            // Rows 6 and 7 of the picture share the fourth cell row from layout.top, as its top
            // and bottom. With an odd height the last bottom half keeps the cleared colour.
            int row = layout.top + y / 2;
            if (row < 0 || row >= grid.rows()) {
                continue;
            }
            Rgb c = terminal_colour(
                average_colour(frame, colours, xs, source_span(y, layout.height, FRAME_HEIGHT)),
                depth);
            Cell& cell = grid.at(col, row);
            (y % 2 == 0 ? cell.top : cell.bottom) = c;
        }
    }
}

// `shown` must be at least as large as `wanted`. No colour is taken as set by an earlier call: the
// first cell written sends its own, later ones only what differs.
void append_changes(const CellGrid& wanted, CellGrid& shown, bool utf8, std::string& out,
                    ColourDepth depth) {
    bool have_colours = false;
    Rgb fg;
    Rgb bg;
    for (int row = 0; row < wanted.rows(); ++row) {
        bool cursor_here = false;  // the cursor stands at the next cell to write
        for (int col = 0; col < wanted.cols(); ++col) {
            const Cell& want = wanted.at(col, row);
            // Writing a cell moves the cursor on to the next, so a run of changed cells needs one
            // position; a skipped cell or a new row breaks the run.
            if (shown.known(col, row) && shown.at(col, row) == want) {
                cursor_here = false;
                continue;
            }
            if (!cursor_here) {
                char buf[24];
                int n = std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", wanted.top() + row + 1,
                                      wanted.left() + col + 1);
                out.append(buf, static_cast<std::size_t>(n));
                cursor_here = true;
            }
            if (utf8) {
                // The character paints the upper half in the foreground colour and leaves the
                // lower half to the background, so one cell shows both rows.
                if (!have_colours || !(fg == want.top)) {
                    append_colour(out, 38, want.top, depth);
                    fg = want.top;
                }
                if (!have_colours || !(bg == want.bottom)) {
                    append_colour(out, 48, want.bottom, depth);
                    bg = want.bottom;
                }
                out.append("\xE2\x96\x80");
            } else {
                // Without the half block a cell has one colour, the mean of its halves. That mean
                // need not be a palette colour itself: at 256 colours {255, 0, 0} over black gives
                // {128, 0, 0}, shown as {135, 0, 0}.
                const Rgb mix = terminal_colour(
                    {static_cast<std::uint8_t>((want.top.r + want.bottom.r + 1) / 2),
                     static_cast<std::uint8_t>((want.top.g + want.bottom.g + 1) / 2),
                     static_cast<std::uint8_t>((want.top.b + want.bottom.b + 1) / 2)},
                    depth);
                if (!have_colours || !(bg == mix)) {
                    append_colour(out, 48, mix, depth);
                    bg = mix;
                }
                out.push_back(' ');
            }
            have_colours = true;
            // The record changes as the bytes are appended, so it holds only if `out` reaches the
            // terminal; after a loss, forget() makes the next call write everything.
            shown.at(col, row) = want;
            shown.set_known(col, row);
        }
    }
}

namespace {

// The characters of `text`, one per cell: each ASCII byte, or each UTF-8 sequence whole.
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) {
            ++n;
        }
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

std::string joined(const std::vector<std::string>& chars, std::size_t from, std::size_t count) {
    std::string s;
    for (std::size_t i = from; i < from + count && i < chars.size(); ++i) {
        s += chars[i];
    }
    return s;
}

}  // namespace

std::vector<TextLine> place_hint(const std::string& text, int cols, int rows,
                                 const TerminalLayout& layout) {
    std::vector<TextLine> lines;
    const std::vector<std::string> chars = characters(text);
    const int length = static_cast<int>(chars.size());
    if (length == 0 || cols <= 0 || rows <= 0) {
        return lines;
    }
    const int picture_rows = (layout.height + 1) / 2;
    if (layout.top + picture_rows < rows) {
        // A free row below the picture: the hint on the last one.
        if (length <= cols) {
            lines.push_back({(cols - length) / 2, rows - 1, text});
        } else if (cols > 3) {
            lines.push_back(
                {0, rows - 1, joined(chars, 0, static_cast<std::size_t>(cols - 3)) + "..."});
        }
        return lines;
    }
    const int margin = cols - (layout.left + layout.width);
    // The width below is the margin less 2, so HINT_MARGIN must stay above 2 for a word to have
    // room.
    if (margin < HINT_MARGIN) {
        return lines;
    }
    // Word-wrapped into the right margin, a cell of space on each side, from the top.
    const int left = layout.left + layout.width + 1;
    const int width = margin - 2;
    std::vector<std::string> words;
    std::vector<int> word_lengths;
    for (std::size_t i = 0; i < chars.size();) {
        if (chars[i] == " ") {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < chars.size() && chars[end] != " ") {
            ++end;
        }
        // A word longer than the width is cut and its rest dropped, since `i` goes on from `end`;
        // whole, it would run past the margin.
        const std::size_t n = std::min(end - i, static_cast<std::size_t>(width));
        words.push_back(joined(chars, i, n));
        word_lengths.push_back(static_cast<int>(n));
        i = end;
    }
    std::string line;
    int line_length = 0;
    for (std::size_t w = 0; w < words.size(); ++w) {
        // The 1 is the space between words: at width 10, "press any" (9) and "key" (3) make 13, so
        // "key" starts a new line.
        if (line_length > 0 && line_length + 1 + word_lengths[w] > width) {
            lines.push_back({left, static_cast<int>(lines.size()), line});
            line.clear();
            line_length = 0;
        }
        if (line_length > 0) {
            line += ' ';
            ++line_length;
        }
        line += words[w];
        line_length += word_lengths[w];
    }
    if (line_length > 0) {
        lines.push_back({left, static_cast<int>(lines.size()), line});
    }
    if (static_cast<int>(lines.size()) > rows) {
        lines.resize(static_cast<std::size_t>(rows));
    }
    return lines;
}

std::string printable(const std::string& text, bool utf8) {
    std::string out = text;
    for (char& ch : out) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && !utf8)) {
            ch = '?';
        }
    }
    return out;
}

}  // namespace platform
