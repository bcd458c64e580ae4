#include "compressor/encode/encoder.h"

namespace compressor {

void reset(Encoder& e) {
    e.frequency_table.fill(0);
    e.node_heap.fill(0);
    e.heap_count = 0;
    e.parent_links.fill(0);
    e.code_table.fill(0);
    e.code_lengths.fill(0);
    e.raw_length = 0;
    e.compressed_length = 0;
    e.unit_size = 0;
    e.units_per_range = 1;
}

}  // namespace compressor
