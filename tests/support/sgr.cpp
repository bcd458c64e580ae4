/*
 * Turns captured terminal text into rows of cells by walking each line byte by byte. A colour
 * sequence yields no cell but changes the current colours, and each character then takes a copy of
 * them. Those colours live outside the line loop, so lines must be read in order from the top. For
 * each layer, setting a 24-bit colour clears the palette entry and the other way round, so at most
 * one of the two is set.
 */
#include "tests/support/sgr.h"

#include <cstdlib>
#include <sstream>

namespace test_support {

CellRows parse_capture(const std::string& capture) {
    CellRows rows;
    std::stringstream lines(capture);
    std::string line;
    Rgb fg{-1, -1, -1};  // colours carry on from one line to the next
    Rgb bg{-1, -1, -1};
    int fg_entry = -1;
    int bg_entry = -1;
    while (std::getline(lines, line)) {
        std::vector<Cell> cells;
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
                std::size_t end = line.find('m', i);
                // An unterminated sequence drops the rest of the line, but the cells already read
                // still form its row.
                if (end == std::string::npos) {
                    break;
                }
                std::vector<int> params;
                std::stringstream ps(line.substr(i + 2, end - i - 2));
                std::string p;
                while (std::getline(ps, p, ';')) {
                    params.push_back(p.empty() ? 0 : std::atoi(p.c_str()));
                }
                // A bare ESC[m has no parameters and means reset, the same as 0.
                if (params.empty()) {
                    params.push_back(0);
                }
                // A palette entry for the foreground (38) or background (48) layer.
                auto set_entry = [&](int layer, int entry) {
                    (layer == 38 ? fg : bg) = Rgb{-1, -1, -1};
                    (layer == 38 ? fg_entry : bg_entry) = entry;
                };
                for (std::size_t k = 0; k < params.size(); ++k) {
                    const int code = params[k];
                    if (code == 0) {
                        fg = bg = Rgb{-1, -1, -1};
                        fg_entry = bg_entry = -1;
                    } else if (code == 39) {
                        set_entry(38, -1);
                    } else if (code == 49) {
                        set_entry(48, -1);
                    } else if ((code == 38 || code == 48) && k + 2 < params.size() &&
                               params[k + 1] == 5) {
                        set_entry(code, params[k + 2]);
                        // Skips the operands so they aren't read as codes: in 38;5;31 the 31 is a
                        // palette entry, not a basic foreground colour.
                        k += 2;
                    } else if ((code == 38 || code == 48) && k + 4 < params.size() &&
                               params[k + 1] == 2) {
                        Rgb c{params[k + 2], params[k + 3], params[k + 4]};
                        (code == 38 ? fg : bg) = c;
                        (code == 38 ? fg_entry : bg_entry) = -1;
                        k += 4;
                    } else if (code >= 30 && code <= 37) {
                        set_entry(38, code - 30);
                    } else if (code >= 90 && code <= 97) {
                        // The bright colours follow the basic eight, so 90 becomes entry 8 and 97
                        // entry 15.
                        set_entry(38, code - 90 + 8);
                    } else if (code >= 40 && code <= 47) {
                        set_entry(48, code - 40);
                    } else if (code >= 100 && code <= 107) {
                        set_entry(48, code - 100 + 8);
                    }
                }
                i = end + 1;
                continue;
            }
            unsigned char c = static_cast<unsigned char>(line[i]);
            // The lead byte gives the length of the UTF-8 character: 0xE2 means 3 bytes. Near the
            // end of the line substr takes just what is left.
            std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            cells.push_back(Cell{line.substr(i, n), fg, bg, fg_entry, bg_entry});
            i += n;
        }
        // An empty line adds an empty row too, so row indexes match line numbers.
        rows.push_back(cells);
    }
    return rows;
}

}  // namespace test_support
