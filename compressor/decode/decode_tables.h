// The lookup tables that turn the bit stream back into bytes, built once from a header that
// passed check_codes, with the decoding loops for those codes and this processor chosen then.
#pragma once

#include <cstdint>

#include "compressor/common/byte_map.h"
#include "compressor/common/cpu_features.h"
#include "compressor/common/file_format.h"

namespace compressor {

struct DecodeTables;

// Decodes from bit `pos` of `buffer` until the first code boundary at or after `limit`, or until
// `out` reaches `out_end`, whichever comes first; `pos` and `out` end where it stopped. Every
// boundary near `limit` is visited, so the stop is exact. `out_end` must leave 4 writable bytes
// behind it, and the buffer must hold 64 bytes past `limit`.
using SpanDecoder = void (*)(const DecodeTables& tables, const std::uint8_t* buffer,
                             std::uint64_t& pos, std::uint64_t limit, std::uint8_t*& out,
                             const std::uint8_t* out_end);

// `fast` maps the next FAST_BITS (16) bits to up to three whole codes, always at least one as
// no code is longer; `slow` maps them to the first code alone.
inline constexpr unsigned FAST_BITS = 16;
inline constexpr unsigned SHORT_FAST_BITS = 12;

// An entry of `fast` or `short_fast`: bits 0-23 the symbols, first in the lowest byte, so that
// the entry stored as it is puts them in place; bits 24-28 the bits consumed (0 to 16), bit 29
// zero, bits 30-31 the symbol count. entry >> 24 is then the bits consumed in its low 6 bits
// (all a shift by it looks at), and the low 6 bits of a sum of up to three such values are the
// sum of the bits consumed.
[[gnu::always_inline]] inline unsigned entry_count(std::uint32_t e) {
    return e >> 30;
}
[[gnu::always_inline]] inline unsigned entry_bits(std::uint32_t e) {
    return (e >> 24) & 31u;
}
[[gnu::always_inline]] inline unsigned entry_symbol(std::uint32_t e, unsigned k) {
    return (e >> (8 * k)) & 0xFFu;
}

struct DecodeTables {
    // Up to three whole codes for the next FAST_BITS bits (an entry as above).
    std::uint32_t fast[1u << FAST_BITS];
    // Low byte: the symbol; high byte: the code length.
    std::uint16_t slow[1u << 16];
    // For codes mostly of a few bits (use_short): as `fast` for the next SHORT_FAST_BITS bits,
    // small enough to stay in the first-level cache; 0 where the first code is longer (then
    // `slow` gives it).
    std::uint32_t short_fast[1u << SHORT_FAST_BITS];
    bool use_short;
    bool has_codes;
    // The shortest code's length (1 when there are no codes): no more symbols than bits over it.
    unsigned shortest;
    // Every byte value has an 8-bit code: each stream byte is one output byte, byte_symbols[b].
    bool all_bytes;
    std::uint8_t byte_symbols[256];
    // The loops chosen for these tables: decode_span one lane at a time, decode_lanes with
    // several lanes side by side (same contract; it falls back to one lane where they do not
    // fall into step), and the byte map for all_bytes.
    SpanDecoder decode_span;
    SpanDecoder decode_lanes;
    ByteMapKernel map_bytes;
};

void build_decode_tables(const StreamHeader& header, DecodeTables& tables,
                         const CpuFeatures& features);

}  // namespace compressor
