// The compressor's tables and the construction of the static Huffman code over the 256 byte
// values: frequency count, heap of nodes, code tree as parent links, code table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace compressor {

inline constexpr int MAX_CODE_LENGTH = 16;

// Counts by node number: leaves 0..255, internal nodes 256..510, entry 511 unused. Counts are
// 64-bit so that no sum can overflow; for inputs below 2 GiB they equal the 32-bit counts.
using FrequencyTable = std::array<std::int64_t, 512>;
// 1-based min-heap of node numbers (low 16 bits; the high half stays 0); slot 0 is unused.
using NodeHeap = std::array<std::uint32_t, 257>;
// Parent of each node: 0 none, +p parent p over branch bit 0, -p parent p over branch bit 1.
using ParentLinks = std::array<std::int16_t, 512>;
// Code of each byte value, root branch in bit L-1, leaf branch in bit 0.
using CodeTable = std::array<std::uint16_t, 256>;
// Code length of each byte value, 0 to MAX_CODE_LENGTH; 0 for absent values.
using CodeLengths = std::array<std::uint8_t, 256>;

// The program-wide tables, filled once per run.
extern FrequencyTable frequency_table;
extern NodeHeap node_heap;
extern std::uint16_t heap_count;
extern ParentLinks parent_links;
extern CodeTable code_table;
extern CodeLengths code_lengths;

// Sets every table to zero, as at program start (so a process can run several compressions).
void clear_tables();

// Adds the byte counts of `size` bytes to frequency_table (leaves only).
void count_block(const std::uint8_t* data, std::size_t size);

// Reads exactly raw_length bytes from where `input` stands and counts them. False when the
// input delivers fewer bytes (a read error or a file that shrank).
bool count_frequencies(std::FILE* input);

// Restores heap order for the entry in slot k (1 <= k <= heap_count), the slots below it being
// in heap order. On equal counts the right child is chosen, and the child moves up.
void sift_down(std::uint16_t k);

// Fills node_heap with the leaves of the byte values that occur, in ascending byte order, and
// brings it into heap order.
void build_heap();

// Joins the two smallest nodes until only the root (256) is left; fills parent_links and the
// internal nodes' counts. With an empty heap (empty input) no node is made.
void build_code_tree();

// Fills code_table and code_lengths by walking from each leaf to the root. Returns 1 when every
// present byte value got a code of at most MAX_CODE_LENGTH bits, 0 at the first one that did not.
int make_code_table();

}  // namespace compressor
