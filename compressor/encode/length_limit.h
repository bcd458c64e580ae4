// The code for an input whose Huffman code would need more than MAX_CODE_LENGTH bits: of all
// prefix codes whose lengths fit, the one that packs the input into the fewest bits.
#pragma once

#include <cstdint>

#include "compressor/common/tables.h"

namespace compressor {

// Fills `lengths` with code lengths of at most MAX_CODE_LENGTH bits that give the fewest code
// bits for these counts (256 leaf counts, 0 for absent byte values), and `codes` with a
// canonical code of those lengths: shorter codes first, equal lengths in ascending byte order.
// With two or more byte values present the code is complete. Absent values get 0 and 0.
void make_limited_code_table(const std::int64_t* leaf_counts, CodeTable& codes,
                             CodeLengths& lengths);

// The code lengths an unlimited Huffman code would give, from the parent links of its tree
// (0 for a leaf without a parent), and the code bits of the input under them.
struct UnlimitedCode {
    unsigned longest;
    std::uint64_t bits;
};
UnlimitedCode measure_unlimited_code(const std::int64_t* leaf_counts,
                                     const std::int16_t* parent_links);

}  // namespace compressor
