/*
 * Turns byte counts into Huffman codes. A min-heap of node numbers, ordered by their counts in
 * frequency_table, shrinks as its two smallest entries are joined, and each code is then read off
 * the parent links. Counting, build_heap, build_code_tree and make_code_table must run in that
 * order, since each reads what the one before left in the Encoder. Numbers below 256 are leaves,
 * the rest joined nodes.
 */
#include "compressor/encode/code_tree.h"

namespace compressor {

void add_counts(Encoder& e, const ByteCounts& counts) {
    for (std::size_t v = 0; v < 256; ++v) {
        e.frequency_table[v] += counts.totals[v];
    }
}

namespace {

std::int64_t count_of_slot(const Encoder& e, std::uint32_t slot) {
    return e.frequency_table[e.node_heap[slot] & 0xFFFF];
}

}  // namespace

void sift_down(Encoder& e, std::uint16_t k) {
    const std::uint32_t held = e.node_heap[k];
    const std::int64_t held_count = e.frequency_table[held & 0xFFFF];
    std::uint32_t slot = k;
    // Runs while slot has a left child: with heap_count 5, slot 2 has children 4 and 5, slot 3 has
    // none.
    while (e.heap_count / 2u >= slot) {
        std::uint32_t j = 2 * slot;
        if (j < e.heap_count && count_of_slot(e, j + 1) <= count_of_slot(e, j)) {
            j = j + 1;
        }
        if (held_count >= count_of_slot(e, j)) {
            e.node_heap[slot] = e.node_heap[j];
            slot = j;
        } else {
            break;
        }
    }
    e.node_heap[slot] = held;
}

void build_heap(Encoder& e) {
    e.heap_count = 0;
    for (std::uint32_t b = 0; b < 256; ++b) {
        if (e.frequency_table[b] != 0) {
            ++e.heap_count;
            e.node_heap[e.heap_count] = b;
        }
    }
    for (std::uint16_t k = e.heap_count; k >= 1; --k) {
        sift_down(e, k);
    }
}

void build_code_tree(Encoder& e) {
    // An empty input leaves the heap empty; there is nothing to join.
    while (e.heap_count > 1) {
        const std::uint32_t a = e.node_heap[1] & 0xFFFF;
        e.node_heap[1] = e.node_heap[e.heap_count];
        --e.heap_count;
        sift_down(e, 1);
        const std::uint32_t b = e.node_heap[1] & 0xFFFF;
        // Numbers count down to the root: three leaves give 257 first, heap_count being 2 by now,
        // then 256.
        const std::uint32_t n = e.heap_count + 255u;
        e.frequency_table[n] = e.frequency_table[b] + e.frequency_table[a];
        // The link's sign holds the code bit: positive for 0, negative for 1.
        e.parent_links[a] = static_cast<std::int16_t>(n);
        e.parent_links[b] = static_cast<std::int16_t>(-static_cast<std::int32_t>(n));
        e.node_heap[1] = n;
        sift_down(e, 1);
    }
    e.parent_links[256] = 0;
}

CompressorFailure make_code_table(Encoder& e) {
    for (std::size_t i = 0; i < 256; ++i) {
        if (e.frequency_table[i] == 0) {
            e.code_lengths[i] = 0;
            e.code_table[i] = 0;
            continue;
        }
        std::uint16_t code = 0;
        // The walk starts at the leaf, so its own link gives the lowest bit: links -257, 256, 0
        // give code 01, length 2.
        std::uint16_t bit = 1;
        std::uint16_t length = 0;
        std::int32_t p = e.parent_links[i];
        while (p != 0) {
            if (p < 0) {
                code = static_cast<std::uint16_t>(code + bit);
                p = -p;
            }
            p = e.parent_links[static_cast<std::size_t>(p)];
            bit = static_cast<std::uint16_t>(bit * 2u);
            ++length;
        }
        e.code_table[i] = code;
        if (length > MAX_CODE_LENGTH) {
            return {What::code_too_long, 0};
        }
        e.code_lengths[i] = static_cast<std::uint8_t>(length);
    }
    return SUCCEEDED;
}

}  // namespace compressor
