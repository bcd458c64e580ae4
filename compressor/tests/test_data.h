// Inputs shared by the compressor's tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "compressor/code_tree.h"
#include "compressor/cpu_features.h"
#include "compressor/file_format.h"
#include "tests/support/random_bytes.h"

namespace compressor_test {

// The first n Fibonacci numbers 1, 1, 2, 3, 5, ...
inline std::vector<std::uint64_t> fibonacci(int n) {
    std::vector<std::uint64_t> f;
    std::uint64_t a = 1;
    std::uint64_t b = 1;
    for (int i = 0; i < n; ++i) {
        f.push_back(a);
        const std::uint64_t c = a + b;
        a = b;
        b = c;
    }
    return f;
}

// Bytes 'A', 'B', ... with the first n Fibonacci numbers as counts, interleaved.
inline std::string fibonacci_input(int n) {
    const auto counts = fibonacci(n);
    std::string s;
    std::vector<std::uint64_t> left = counts;
    bool more = true;
    while (more) {
        more = false;
        for (std::size_t v = 0; v < left.size(); ++v) {
            if (left[v] > 0) {
                s.push_back(static_cast<char>('A' + v));
                --left[v];
                more = true;
            }
        }
    }
    return s;
}

using test_support::random_bytes;

// Bytes from a small alphabet with very unequal frequencies (codes of many lengths).
inline std::string skewed_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) {
        const auto r = static_cast<unsigned>(rng());
        unsigned v = 0;
        while (v < 12 && (r >> v & 1u) != 0) {
            ++v;
        }
        c = static_cast<char>(v * 19 + 3);
    }
    return s;
}

// Words of English-like text.
inline std::string text_bytes(std::size_t n, unsigned seed) {
    static const char* words[] = {"the ",   "huffman ", "code ", "of ",  "a ",       "file ", "is ",
                                  "built ", "from ",    "its ",  "own ", "counts. ", "\n"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        s += words[rng() % 13];
    }
    s.resize(n);
    return s;
}

// n bytes drawn uniformly from `values` distinct byte values 0..values-1.
inline std::string alphabet_bytes(std::size_t n, unsigned values, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) {
        c = static_cast<char>(rng() % values);
    }
    return s;
}

// A file header with the given (value, code, length) entries and raw_length.
inline std::string header_with(std::uint32_t raw,
                               const std::vector<std::array<unsigned, 3>>& codes) {
    std::string h(compressor::HEADER_SIZE, '\0');
    for (int k = 0; k < 4; ++k) {
        h[static_cast<std::size_t>(k)] = static_cast<char>(raw >> (8 * k));
    }
    for (const auto& [value, code, length] : codes) {
        h[4 + 2 * value] = static_cast<char>(code & 0xFF);
        h[5 + 2 * value] = static_cast<char>(code >> 8);
        h[516 + value] = static_cast<char>(length);
    }
    return h;
}

// Runs the whole code construction on `input` and returns what make_code_table returned.
inline int construct(const std::string& input) {
    using namespace compressor;
    clear_tables();
    raw_length = static_cast<std::uint32_t>(input.size());
    count_block(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    build_heap();
    build_code_tree();
    return make_code_table();
}

// Runs `body` once with the loops that use the processor's features and once with the portable
// loops, so both forms are checked on any machine.
template <class Body>
void with_each_code_path(Body body) {
    for (bool portable : {false, true}) {
        SCOPED_TRACE(portable ? "portable loops" : "the processor's loops");
        compressor::use_portable_paths(portable);
        body();
    }
    compressor::use_portable_paths(false);
}

}  // namespace compressor_test
