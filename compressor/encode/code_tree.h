// The construction of the static Huffman code over the 256 byte values, on the encoder's
// tables: heap of nodes, code tree as parent links, code table.
#pragma once

#include <cstdint>

#include "compressor/common/failure.h"
#include "compressor/encode/counting.h"
#include "compressor/encode/encoder.h"

namespace compressor {

// Adds counted byte values to frequency_table (leaves only).
void add_counts(Encoder& encoder, const ByteCounts& counts);

// Restores heap order for the entry in slot k (1 <= k <= heap_count), the slots below it being
// in heap order. On equal counts the right child is chosen, and the child moves up.
void sift_down(Encoder& encoder, std::uint16_t k);

// Fills node_heap with the leaves of the byte values that occur, in ascending byte order, and
// brings it into heap order.
void build_heap(Encoder& encoder);

// Joins the two smallest nodes until only the root (256) is left; fills parent_links and the
// internal nodes' counts. With an empty heap (empty input) no node is made.
void build_code_tree(Encoder& encoder);

// Fills code_table and code_lengths by walking from each leaf to the root. Fails with
// code_too_long at the first present byte value whose code would be longer than MAX_CODE_LENGTH
// bits.
CompressorFailure make_code_table(Encoder& encoder);

}  // namespace compressor
