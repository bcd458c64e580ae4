// The picture as terminal cells: an upper-half block per cell, foreground the upper picture row,
// background the lower one, and the escape sequences that bring a terminal from one such grid
// to the next by writing only the cells that changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display.h"

namespace platform {

struct Cell {
    Rgb top;
    Rgb bottom;
    friend bool operator==(const Cell&, const Cell&) = default;
};

class CellGrid {
  public:
    void resize(int cols, int rows);
    int cols() const { return cols_; }
    int rows() const { return rows_; }
    Cell& at(int col, int row) { return cells_[static_cast<std::size_t>(row * cols_ + col)]; }
    const Cell& at(int col, int row) const {
        return cells_[static_cast<std::size_t>(row * cols_ + col)];
    }
    // Marks every cell as unknown, so that the next update writes them all.
    void forget();
    bool known(int col, int row) const {
        return known_[static_cast<std::size_t>(row * cols_ + col)];
    }
    void set_known(int col, int row) { known_[static_cast<std::size_t>(row * cols_ + col)] = true; }

  private:
    int cols_ = 0;
    int rows_ = 0;
    std::vector<Cell> cells_;
    std::vector<bool> known_;
};

// Fills `grid` (already sized to the terminal) with the frame laid out by `layout`: black
// outside the picture, each half cell the average colour of the frame pixels it covers.
void compose_cells(const std::uint8_t* frame, const Rgb (&colours)[256],
                   const TerminalLayout& layout, CellGrid& grid);

// Appends to `out` what turns the terminal showing `shown` into `wanted` (same size): a cursor
// move to each run of changed cells, colours only when they change, an upper-half block per
// cell (or a space in the lower colour when the terminal takes no UTF-8). Updates `shown`.
void append_changes(const CellGrid& wanted, CellGrid& shown, bool utf8, std::string& out);

}  // namespace platform
