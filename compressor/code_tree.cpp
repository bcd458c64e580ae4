/*
 * Turns byte counts into a prefix code through tables shared by all steps, so the steps run in a
 * fixed order: count_frequencies, build_heap, build_code_tree, make_code_table. Counting fills the
 * leaf counts, the heap orders node numbers by those counts, and each join adds an internal node's
 * count and two signed parent links. The last step reads the links from leaf to root to get each
 * code. Nothing here is locked, so one run at a time may use the tables.
 */
#include "compressor/code_tree.h"

#include <cstring>

#include "compressor/block_io.h"
#include "compressor/file_format.h"

namespace compressor {

FrequencyTable frequency_table{};
NodeHeap node_heap{};
std::uint16_t heap_count = 0;
ParentLinks parent_links{};
CodeTable code_table{};
CodeLengths code_lengths{};

// Needed before a further run: count_block adds to the counts already there, and a lone leaf gets
// length 0 only because its parent link is still zero.
void clear_tables() {
    frequency_table.fill(0);
    node_heap.fill(0);
    heap_count = 0;
    parent_links.fill(0);
    code_table.fill(0);
    code_lengths.fill(0);
}

void count_block(const std::uint8_t* data, std::size_t size) {
    // Eight interleaved histograms, so that runs of one byte value do not serialise on one
    // counter. 32-bit counters suffice: a block is far below 4 GiB.
    static std::uint32_t partial[8][256];
    std::memset(partial, 0, sizeof partial);
    std::size_t i = 0;
    // Each pass counts two 8-byte words, byte k of either going to histogram k. Which byte lands
    // in which histogram does not matter, since the histograms are summed at the end.
    for (; i + 16 <= size; i += 16) {
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        std::memcpy(&a, data + i, 8);
        std::memcpy(&b, data + i + 8, 8);
        for (int k = 0; k < 8; ++k) {
            ++partial[k][(a >> (8 * k)) & 0xFF];
        }
        for (int k = 0; k < 8; ++k) {
            ++partial[k][(b >> (8 * k)) & 0xFF];
        }
    }
    for (; i < size; ++i) {
        ++partial[0][data[i]];
    }
    for (int v = 0; v < 256; ++v) {
        std::int64_t sum = 0;
        for (int k = 0; k < 8; ++k) {
            sum += partial[k][v];
        }
        frequency_table[static_cast<std::size_t>(v)] += sum;
    }
}

bool count_frequencies(std::FILE* input) {
    const int fd = begin_direct_reads(input);
    std::uint64_t left = raw_length;
    while (left > 0) {
        std::size_t want =
            left < INPUT_BLOCK_SIZE ? static_cast<std::size_t>(left) : INPUT_BLOCK_SIZE;
        std::size_t got = read_block(input, fd, input_block, want);
        // A short read is still counted before the failure is returned, so after false the counts
        // cover only part of the input.
        count_block(input_block, got);
        if (got != want) {
            return false;
        }
        left -= got;
    }
    return true;
}

namespace {

std::int64_t count_of_slot(std::uint32_t slot) {
    return frequency_table[node_heap[slot] & 0xFFFF];
}

}  // namespace

void sift_down(std::uint16_t k) {
    const std::uint32_t held = node_heap[k];
    const std::int64_t held_count = frequency_table[held & 0xFFFF];
    std::uint32_t slot = k;
    while (heap_count / 2u >= slot) {
        std::uint32_t j = 2 * slot;
        // The test j < heap_count keeps slot j + 1 inside the heap when the last parent has only a
        // left child.
        if (j < heap_count && count_of_slot(j + 1) <= count_of_slot(j)) {
            j = j + 1;
        }
        if (held_count >= count_of_slot(j)) {
            node_heap[slot] = node_heap[j];
            slot = j;
        } else {
            break;
        }
    }
    node_heap[slot] = held;
}

void build_heap() {
    heap_count = 0;
    for (std::uint32_t b = 0; b < 256; ++b) {
        if (frequency_table[b] != 0) {
            ++heap_count;
            node_heap[heap_count] = b;
        }
    }
    // Slots are handled from the last to the first, so both subtrees of a slot are in order before
    // it is sifted.
    for (std::uint16_t k = heap_count; k >= 1; --k) {
        sift_down(k);
    }
}

void build_code_tree() {
    // An empty input leaves the heap empty; there is nothing to join.
    while (heap_count > 1) {
        const std::uint32_t a = node_heap[1] & 0xFFFF;
        node_heap[1] = node_heap[heap_count];
        --heap_count;
        sift_down(1);
        const std::uint32_t b = node_heap[1] & 0xFFFF;
        // The heap has just shrunk, so numbers fall by one per join and the last is 256. With
        // counts c=1, b=2, a=5, c and b join as 257 (count 3), then 257 and a join as 256.
        const std::uint32_t n = heap_count + 255u;
        frequency_table[n] = frequency_table[b] + frequency_table[a];
        parent_links[a] = static_cast<std::int16_t>(n);
        parent_links[b] = static_cast<std::int16_t>(-static_cast<std::int32_t>(n));
        // The new node takes the slot of b, which removes b from the heap without a second shrink.
        node_heap[1] = n;
        sift_down(1);
    }
    parent_links[256] = 0;
}

int make_code_table() {
    for (std::size_t i = 0; i < 256; ++i) {
        if (frequency_table[i] == 0) {
            code_lengths[i] = 0;
            code_table[i] = 0;
            continue;
        }
        std::uint16_t code = 0;
        // The leaf's own branch is met first and gets the lowest bit. In the example above, b has
        // links -257 and then +256, giving code 01 of length 2.
        std::uint16_t bit = 1;
        std::uint16_t length = 0;
        std::int32_t p = parent_links[i];
        while (p != 0) {
            if (p < 0) {
                code = static_cast<std::uint16_t>(code + bit);
                p = -p;
            }
            p = parent_links[static_cast<std::size_t>(p)];
            bit = static_cast<std::uint16_t>(bit * 2u);
            ++length;
        }
        code_table[i] = code;
        // Past 16 steps the 16-bit code and bit values have lost their high bits, so the length
        // alone decides whether the code is usable.
        if (length > MAX_CODE_LENGTH) {
            return 0;
        }
        code_lengths[i] = static_cast<std::uint8_t>(length);
    }
    return 1;
}

}  // namespace compressor
