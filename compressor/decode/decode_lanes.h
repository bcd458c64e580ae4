// The loops that decode a span of the bit stream held in a buffer: one lane, and several lanes
// side by side, each started at a guessed code boundary that it falls into step from.
#pragma once

#include <cstdint>

#include "compressor/common/cpu_features.h"
#include "compressor/decode/decode_tables.h"

namespace compressor {

// A lane started this many bits before where its output is wanted has almost always fallen
// into step with the true decoding by then.
inline constexpr std::uint64_t OVERLAP_BITS = 1024;

struct LaneLoops {
    SpanDecoder one_lane;
    SpanDecoder side_by_side;
};

// The loops for tables that use the short table or not, in the form `features` allow.
LaneLoops choose_lane_loops(bool use_short, const CpuFeatures& features);

// Decodes from bit `from` of `buffer`, where a code may or may not begin, up to the first code
// boundary it reaches at or after `to`, and returns that position: where the true decoding most
// likely stands at `to` too. Nothing is written.
std::uint64_t guess_boundary(const DecodeTables& tables, const std::uint8_t* buffer,
                             std::uint64_t from, std::uint64_t to);

}  // namespace compressor
