// Reproducible random test inputs.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace test_support {

// `n` bytes, every value equally likely, the same for the same `seed`.
inline std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) {
        c = static_cast<char>(rng() & 0xFF);
    }
    return s;
}

}  // namespace test_support
