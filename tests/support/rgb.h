// A colour as 8-bit red, green and blue, as screenshots and terminal cells give it.
#pragma once

#include <cstdlib>
#include <string>

namespace test_support {

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb&) const = default;
};

inline std::string describe(const Rgb& c) {
    std::string text(1, '(');
    text += std::to_string(c.r);
    text += ',';
    text += std::to_string(c.g);
    text += ',';
    text += std::to_string(c.b);
    text += ')';
    return text;
}

// Every component within `tolerance`.
inline bool close_to(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

}  // namespace test_support
