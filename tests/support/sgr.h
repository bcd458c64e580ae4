// A terminal's text with its colour sequences (SGR, as tmux capture-pane -e gives them) read
// back into character cells with their colours: 24-bit, or palette entries.
#pragma once

#include <string>
#include <vector>

#include "tests/support/rgb.h"

namespace test_support {

// One character cell of a captured pane: the character (UTF-8) and its colours; colours not set
// by a 24-bit SGR sequence are {-1, -1, -1}. A colour set from a palette instead (38;5;n and
// 48;5;n, or the basic 30-37, 90-97, 40-47 and 100-107 as entries 0-15) is its entry, else -1.
struct Cell {
    std::string ch;
    Rgb fg{-1, -1, -1};
    Rgb bg{-1, -1, -1};
    int fg_entry = -1;
    int bg_entry = -1;
};
using CellRows = std::vector<std::vector<Cell>>;
CellRows parse_capture(const std::string& capture);

}  // namespace test_support
