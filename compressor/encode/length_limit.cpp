#include "compressor/encode/length_limit.h"

#include <algorithm>
#include <cstddef>

namespace compressor {

namespace {

// Package-merge over MAX_CODE_LENGTH levels. Level MAX_CODE_LENGTH holds the leaves in
// ascending count; each level above holds the leaves merged with the packages of the level
// below (each package the sum of two neighbours there, the leftover last item dropped), a
// leaf ahead of a package of equal count. Taking the first 2n - 2 items of the top level, and
// at each level below twice as many items as packages were taken above it, a leaf's code
// length is the number of levels at which it is among the items taken. At every level the
// leaves taken are the smallest ones, so one count of leaves per level says it all.
constexpr std::size_t MAX_ITEMS = 2 * 256;

struct Levels {
    std::uint64_t weight[MAX_CODE_LENGTH][MAX_ITEMS];
    bool is_leaf[MAX_CODE_LENGTH][MAX_ITEMS];
    std::size_t size[MAX_CODE_LENGTH];
};

}  // namespace

void make_limited_code_table(const std::int64_t* leaf_counts, CodeTable& codes,
                             CodeLengths& lengths) {
    codes.fill(0);
    lengths.fill(0);
    // The byte values present, in ascending count, equal counts in ascending byte order.
    std::uint8_t order[256];
    std::size_t n = 0;
    for (std::size_t v = 0; v < 256; ++v) {
        if (leaf_counts[v] > 0) {
            order[n++] = static_cast<std::uint8_t>(v);
        }
    }
    if (n < 2) {
        return;  // one value or none: no bits at all
    }
    std::stable_sort(order, order + n, [leaf_counts](std::uint8_t a, std::uint8_t b) {
        return leaf_counts[a] < leaf_counts[b];
    });
    std::uint64_t leaf_weight[256];
    for (std::size_t i = 0; i < n; ++i) {
        leaf_weight[i] = static_cast<std::uint64_t>(leaf_counts[order[i]]);
    }

    static thread_local Levels levels;
    constexpr int deepest = MAX_CODE_LENGTH - 1;
    for (std::size_t i = 0; i < n; ++i) {
        levels.weight[deepest][i] = leaf_weight[i];
        levels.is_leaf[deepest][i] = true;
    }
    levels.size[deepest] = n;
    for (int level = deepest - 1; level >= 0; --level) {
        const std::uint64_t* below = levels.weight[level + 1];
        const std::size_t packages = levels.size[level + 1] / 2;
        std::size_t leaf = 0;
        std::size_t package = 0;
        std::size_t out = 0;
        while (leaf < n || package < packages) {
            const bool take_leaf =
                package == packages ||
                (leaf < n && leaf_weight[leaf] <= below[2 * package] + below[2 * package + 1]);
            if (take_leaf) {
                levels.weight[level][out] = leaf_weight[leaf++];
                levels.is_leaf[level][out] = true;
            } else {
                levels.weight[level][out] = below[2 * package] + below[2 * package + 1];
                levels.is_leaf[level][out] = false;
                ++package;
            }
            ++out;
        }
        levels.size[level] = out;
    }

    std::uint8_t length_of[256] = {};
    std::size_t taken = 2 * n - 2;
    for (int level = 0; level <= deepest && taken > 0; ++level) {
        std::size_t leaves = 0;
        for (std::size_t i = 0; i < taken; ++i) {
            leaves += levels.is_leaf[level][i] ? 1 : 0;
        }
        for (std::size_t i = 0; i < leaves; ++i) {
            ++length_of[i];
        }
        taken = 2 * (taken - leaves);
    }

    for (std::size_t i = 0; i < n; ++i) {
        lengths[order[i]] = length_of[i];
    }
    // Canonical codes: shorter codes first, equal lengths in ascending byte order.
    std::uint32_t code = 0;
    for (unsigned length = 1; length <= MAX_CODE_LENGTH; ++length) {
        for (std::size_t v = 0; v < 256; ++v) {
            if (lengths[v] == length) {
                codes[v] = static_cast<std::uint16_t>(code++);
            }
        }
        code <<= 1;
    }
}

UnlimitedCode measure_unlimited_code(const std::int64_t* leaf_counts,
                                     const std::int16_t* parent_links) {
    UnlimitedCode result{0, 0};
    for (std::size_t v = 0; v < 256; ++v) {
        if (leaf_counts[v] <= 0) {
            continue;
        }
        unsigned length = 0;
        for (std::int32_t p = parent_links[v]; p != 0 && length < 512; ++length) {
            p = parent_links[static_cast<std::size_t>(p < 0 ? -p : p)];
        }
        result.longest = std::max(result.longest, length);
        result.bits += static_cast<std::uint64_t>(leaf_counts[v]) * length;
    }
    return result;
}

}  // namespace compressor
