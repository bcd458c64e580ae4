// The picture as terminal cells: an upper-half block per cell, foreground the upper picture row,
// background the lower one, and the escape sequences that bring a terminal from one such grid
// to the next by writing only the cells that changed; in the colours the terminal has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/display.h"

namespace platform {

// The colours a terminal can show: any 24-bit colour, the 256-colour palette (of which the
// 6 x 6 x 6 cube and the grey ramp are used, entries 16-255), or the 16 basic colours.
enum class ColourDepth { direct, palette256, basic16 };

// The depth a terminal tells by its own signals: 24-bit where COLORTERM is "truecolor" or
// "24bit"; the 256-colour palette where TERM names a 256-colour terminal ("xterm-256color",
// "tmux-256color"); else the 16 basic colours ("linux", "xterm", "screen", none). Null for an
// unset variable.
ColourDepth colour_depth(const char* colorterm, const char* term);

// The palette entry of a terminal of `depth` that comes nearest to `c` (16-255, or 0-15 for
// the basic colours in their SGR order: black, red, green, yellow, blue, magenta, cyan, white,
// then the bright ones); -1 for a direct-colour terminal.
int nearest_entry(Rgb c, ColourDepth depth);

// The colour of entry `index` of that palette.
Rgb entry_colour(int index, ColourDepth depth);

// The colour a terminal of `depth` shows for `c`: `c` itself, or its nearest entry's colour.
Rgb terminal_colour(Rgb c, ColourDepth depth);

// Appends the SGR sequence that sets the foreground (`layer` 38) or background (48) to `c` as a
// terminal of `depth` shows it.
void append_colour(std::string& out, int layer, Rgb c, ColourDepth depth);

struct Cell {
    Rgb top;
    Rgb bottom;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// The largest part of a terminal the picture is drawn on, in cells: 512 columns and 200 rows
// hold a 4:3 picture 512 cells wide (1.6 cells for each of the 320 pixels across) and a row for
// the hint. A larger terminal shows it centred, black around it: it gains no detail beyond that.
inline constexpr int MAX_TERMINAL_COLS = 512;
inline constexpr int MAX_TERMINAL_ROWS = 200;

// The cells of the part of a terminal the picture is drawn on; fixed storage, whatever size the
// terminal reports.
class CellGrid {
  public:
    // For a terminal of `cols` x `rows` cells (any size it may report): at most
    // MAX_TERMINAL_COLS x MAX_TERMINAL_ROWS of them, centred; every cell unknown.
    void resize(int cols, int rows);
    int cols() const { return cols_; }
    int rows() const { return rows_; }
    // The terminal's cell column and row (from 0) of the grid's first cell.
    int left() const { return left_; }
    int top() const { return top_; }
    Cell& at(int col, int row) { return cells_[index(col, row)]; }
    const Cell& at(int col, int row) const { return cells_[index(col, row)]; }
    // Marks every cell as unknown, so that the next update writes them all.
    void forget();
    bool known(int col, int row) const { return known_[index(col, row)]; }
    void set_known(int col, int row) { known_[index(col, row)] = true; }

  private:
    static constexpr std::size_t CAPACITY =
        std::size_t{MAX_TERMINAL_COLS} * std::size_t{MAX_TERMINAL_ROWS};
    std::size_t index(int col, int row) const {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) +
               static_cast<std::size_t>(col);
    }

    int cols_ = 0;
    int rows_ = 0;
    int left_ = 0;
    int top_ = 0;
    Cell cells_[CAPACITY];
    bool known_[CAPACITY] = {};
};

// Fills `grid` (already sized to the terminal) with the frame laid out by `layout`: black
// outside the picture, each half cell the average colour of the frame pixels it covers, as a
// terminal of `depth` shows it.
void compose_cells(const std::uint8_t* frame, const Rgb (&colours)[256],
                   const TerminalLayout& layout, CellGrid& grid,
                   ColourDepth depth = ColourDepth::direct);

// Appends to `out` what turns the terminal showing `shown` into `wanted` (same size and place):
// a cursor move to each run of changed cells, colours only when they change, an upper-half block
// per cell (or a space in the colour between the two halves when the terminal takes no UTF-8).
// Updates `shown`.
void append_changes(const CellGrid& wanted, CellGrid& shown, bool utf8, std::string& out,
                    ColourDepth depth = ColourDepth::direct);

// A line of text at a cell position.
struct TextLine {
    int col = 0;
    int row = 0;
    std::string text;
    friend bool operator==(const TextLine&, const TextLine&) = default;
};

// Where a hint of one line goes on a terminal of `cols` x `rows` showing the picture at
// `layout`, so that it covers none of the picture: centred on the last row when a row below
// the picture is free (cut short with "..." when too long); else word-wrapped in the margin
// right of the picture when that is at least HINT_MARGIN cells wide (a cell of space each side;
// a word too long for it cut); else nowhere. `text` is printable ASCII or UTF-8, one cell per
// character.
inline constexpr int HINT_MARGIN = 12;
std::vector<TextLine> place_hint(const std::string& text, int cols, int rows,
                                 const TerminalLayout& layout);

// `text` made fit to print on a terminal: control characters, and with `utf8` false every byte
// beyond ASCII, become '?'.
std::string printable(const std::string& text, bool utf8);

}  // namespace platform
