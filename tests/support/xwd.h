// Pictures in the X window dump format, as the xwd tool writes them, decoded into rows of
// colours.
#pragma once

#include <string>

#include "tests/support/rgb.h"

namespace test_support {

struct Screenshot {
    int w = 0;
    int h = 0;
    std::string rgb;    // w * h * 3 bytes, rows from the top
    std::string error;  // what the tools said when there is no picture
    bool empty() const { return w == 0 || h == 0; }
    Rgb at(int x, int y) const;
    bool operator==(const Screenshot& o) const { return w == o.w && h == o.h && rgb == o.rgb; }
};

// An xwd file of a true-colour picture with 8 bits per component (what Xvfb at depth 24 gives)
// as a screenshot; empty with a reason when it is something else.
Screenshot decode_xwd(const std::string& xwd);

}  // namespace test_support
