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
    while (std::getline(lines, line)) {
        std::vector<Cell> cells;
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
                std::size_t end = line.find('m', i);
                if (end == std::string::npos) {
                    break;
                }
                std::vector<int> params;
                std::stringstream ps(line.substr(i + 2, end - i - 2));
                std::string p;
                while (std::getline(ps, p, ';')) {
                    params.push_back(p.empty() ? 0 : std::atoi(p.c_str()));
                }
                if (params.empty()) {
                    params.push_back(0);
                }
                for (std::size_t k = 0; k < params.size(); ++k) {
                    if (params[k] == 0) {
                        fg = bg = Rgb{-1, -1, -1};
                    } else if (params[k] == 39) {
                        fg = Rgb{-1, -1, -1};
                    } else if (params[k] == 49) {
                        bg = Rgb{-1, -1, -1};
                    } else if ((params[k] == 38 || params[k] == 48) && k + 1 < params.size() &&
                               params[k + 1] == 5) {
                        k += 2;  // a 256-colour index: not a 24-bit colour
                    } else if ((params[k] == 38 || params[k] == 48) && k + 4 < params.size() &&
                               params[k + 1] == 2) {
                        Rgb c{params[k + 2], params[k + 3], params[k + 4]};
                        (params[k] == 38 ? fg : bg) = c;
                        k += 4;
                    }
                }
                i = end + 1;
                continue;
            }
            unsigned char c = static_cast<unsigned char>(line[i]);
            std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            cells.push_back(Cell{line.substr(i, n), fg, bg});
            i += n;
        }
        rows.push_back(cells);
    }
    return rows;
}

}  // namespace test_support
