#include "compressor/decode/decode_tables.h"

#include <cstring>

#include "compressor/decode/decode_lanes.h"

namespace compressor {

namespace {

// Fills `table` (2^bits entries) with up to three whole codes for each prefix of `bits` bits,
// from the `slow` table; 0 where not even the first code fits.
void fill_multi_table(DecodeTables& tables, std::uint32_t* table, unsigned bits) {
    for (std::uint32_t prefix = 0; prefix < (1u << bits); ++prefix) {
        std::uint32_t window = prefix << (32 - bits);
        unsigned left = bits;
        unsigned symbols = 0;
        std::uint32_t entry = 0;
        while (symbols < 3) {
            const std::uint16_t s = tables.slow[window >> 16];
            const unsigned length = s >> 8u;
            if (length == 0 || length > left) {
                break;
            }
            entry |= static_cast<std::uint32_t>(s & 0xFFu) << (8 * symbols);
            window <<= length;
            left -= length;
            ++symbols;
        }
        if (symbols != 0) {
            entry |= (symbols << 30) | ((bits - left) << 24);
        }
        table[prefix] = entry;
    }
}

}  // namespace

void build_decode_tables(const StreamHeader& header, DecodeTables& tables,
                         const CpuFeatures& features) {
    std::memset(tables.slow, 0, sizeof tables.slow);
    tables.has_codes = false;
    tables.all_bytes = true;
    tables.shortest = MAX_CODE_LENGTH;
    for (std::size_t i = 0; i < 256; ++i) {
        tables.all_bytes = tables.all_bytes && header.lengths[i] == 8;
        tables.byte_symbols[header.codes[i] & 0xFFu] = static_cast<std::uint8_t>(i);
    }
    for (std::size_t i = 0; i < 256; ++i) {
        const unsigned length = header.lengths[i];
        if (length == 0) {
            continue;
        }
        tables.has_codes = true;
        tables.shortest = length < tables.shortest ? length : tables.shortest;
        const std::uint32_t start = static_cast<std::uint32_t>(header.codes[i]) << (16 - length);
        const std::uint32_t end = start + (1u << (16 - length));
        const auto entry = static_cast<std::uint16_t>(i | length << 8);
        for (std::uint32_t x = start; x < end; ++x) {
            tables.slow[x] = entry;
        }
    }
    if (!tables.has_codes) {
        tables.shortest = 1;
    }
    fill_multi_table(tables, tables.fast, FAST_BITS);
    fill_multi_table(tables, tables.short_fast, SHORT_FAST_BITS);
    // Symbols per lookup on a stream of random-looking bits, as a compressed stream is: the
    // short table (one symbol where it has none) is chosen when it gives at least 0.8 times as
    // many as the 16-bit one, which costs more per lookup as it lies in the second-level cache.
    std::uint64_t short_symbols = 0;
    for (std::uint32_t e : tables.short_fast) {
        short_symbols += e != 0 ? entry_count(e) : 1u;
    }
    std::uint64_t symbols = 0;
    for (std::uint32_t e : tables.fast) {
        symbols += entry_count(e);
    }
    const double short_rate = static_cast<double>(short_symbols) / (1u << SHORT_FAST_BITS);
    const double rate = static_cast<double>(symbols) / (1u << FAST_BITS);
    tables.use_short = short_rate >= 0.8 * rate;
    const LaneLoops loops = choose_lane_loops(tables.use_short, features);
    tables.decode_span = loops.one_lane;
    tables.decode_lanes = loops.side_by_side;
    tables.map_bytes = choose_byte_map(features);
}

}  // namespace compressor
