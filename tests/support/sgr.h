// A terminal's text with its colour sequences (SGR, as tmux capture-pane -e gives them) read
// back into character cells with their 24-bit colours.
#pragma once

#include <string>
#include <vector>

#include "tests/support/rgb.h"

namespace test_support {

// One character cell of a captured pane: the character (UTF-8) and its colours; colours not set
// by a 24-bit SGR sequence are {-1, -1, -1}.
struct Cell {
    std::string ch;
    Rgb fg{-1, -1, -1};
    Rgb bg{-1, -1, -1};
};
using CellRows = std::vector<std::vector<Cell>>;
CellRows parse_capture(const std::string& capture);

}  // namespace test_support
