#include "compressor/decode/decode_lanes.h"

#include <cstring>

namespace compressor {

namespace {

// Several lanes side by side: lane 0 starts at the true position, each other lane starts
// OVERLAP_BITS before its segment at whatever bit is there and decodes until its segment
// begins, where it has almost always fallen into step with the true decoding. A lane's output
// is used only if the lane before it, decoding truly, ends exactly where the lane began;
// otherwise that segment is decoded again from the true position.
constexpr unsigned LANES = 6;
constexpr std::uint64_t SEGMENT_BITS = (std::uint64_t{1} << 19) / LANES;
constexpr std::uint64_t ROUND_BITS = LANES * SEGMENT_BITS;
// The shortest segment worth a lane of its own.
constexpr std::uint64_t MIN_SEGMENT_BITS = 4 * OVERLAP_BITS;
// Rounds decoded one lane at a time after a round in which a lane was out of step.
constexpr unsigned COOLDOWN_ROUNDS = 2;

[[gnu::always_inline]] inline std::uint64_t peek_bits(const std::uint8_t* buffer,
                                                      std::uint64_t pos) {
    std::uint64_t w = 0;
    std::memcpy(&w, buffer + (pos >> 3), 8);
    return __builtin_bswap64(w) << (pos & 7);
}

// One lookup in `bits` (the next bits of the stream, most significant first): one to three
// symbols through `fast`, or with SHORT through `short_fast` (one long one through `slow` where
// that has none). Writes four bytes at `out` (the ones past the symbols are overwritten later).
// Returns a value whose low 6 bits are the bits consumed, at most 16; the low 6 bits of the sum
// of three such values are the sum of their bits.
template <bool SHORT>
[[gnu::always_inline]] inline unsigned lookup(const DecodeTables& t, std::uint64_t bits,
                                              std::uint8_t*& out) {
    if constexpr (SHORT) {
        const std::uint32_t e = t.short_fast[bits >> (64 - SHORT_FAST_BITS)];
        if (e != 0) [[likely]] {
            std::memcpy(out, &e, 4);
            out += e >> 30;
            return e >> 24;
        }
        const std::uint16_t s = t.slow[bits >> 48];
        *out++ = static_cast<std::uint8_t>(s);
        return s >> 8u;
    } else {
        const std::uint32_t e = t.fast[bits >> (64 - FAST_BITS)];
        std::memcpy(out, &e, 4);
        out += e >> 30;
        return e >> 24;
    }
}

// Three lookups from one load: at most 48 bits, and a load gives at least 57.
template <bool SHORT>
[[gnu::always_inline]] inline void fast_step(const DecodeTables& t, const std::uint8_t* buffer,
                                             std::uint64_t& pos, std::uint8_t*& out) {
    std::uint64_t bits = peek_bits(buffer, pos);
    const unsigned a = lookup<SHORT>(t, bits, out);
    bits <<= a & 63u;
    const unsigned b = lookup<SHORT>(t, bits, out);
    bits <<= b & 63u;
    const unsigned c = lookup<SHORT>(t, bits, out);
    pos += (a + b + c) & 63u;
}

// One lookup from one load.
template <bool SHORT>
[[gnu::always_inline]] inline void short_step(const DecodeTables& t, const std::uint8_t* buffer,
                                              std::uint64_t& pos, std::uint8_t*& out) {
    pos += lookup<SHORT>(t, peek_bits(buffer, pos), out) & 63u;
}

// Exactly one symbol, writing exactly one byte.
[[gnu::always_inline]] inline void single_step(const DecodeTables& t, const std::uint8_t* buffer,
                                               std::uint64_t& pos, std::uint8_t*& out) {
    const std::uint16_t s = t.slow[peek_bits(buffer, pos) >> 48];
    *out++ = static_cast<std::uint8_t>(s);
    pos += s >> 8u;
}

// One lane, as SpanDecoder. The output never runs ahead of the bits: a lane writes at most one
// byte per bit it has consumed, plus the 3 bytes a step may write past its symbols.
template <bool SHORT>
[[gnu::always_inline]] inline void run_lane(const DecodeTables& t, const std::uint8_t* buffer,
                                            std::uint64_t& pos, std::uint64_t limit,
                                            std::uint8_t*& out, const std::uint8_t* out_end) {
    while (pos + 48 <= limit && out_end - out >= 9) {
        fast_step<SHORT>(t, buffer, pos, out);
    }
    while (pos + 16 <= limit && out_end - out >= 3) {
        short_step<SHORT>(t, buffer, pos, out);
    }
    while (pos < limit && out < out_end) {
        single_step(t, buffer, pos, out);
    }
}

// Where the output of a lane that starts `offset` bits into a round goes, lane `lane` of the
// round: a code has at least `shortest` bits, so the lanes before it write fewer bytes than that,
// and LANE_GAP bytes more keep apart the bytes a step writes past its symbols.
constexpr std::uint64_t LANE_GAP = 8;

inline std::uint64_t lane_place(std::uint64_t offset, unsigned lane, unsigned shortest) {
    return offset / shortest + LANE_GAP * lane;
}

// Bytes of output room a round of `bits` bits needs.
inline std::uint64_t round_room(std::uint64_t bits, unsigned shortest) {
    return bits / shortest + LANE_GAP * LANES + 64;
}

// One round over [pos, round_end) with LANES lanes of equal segments (each at least
// MIN_SEGMENT_BITS). Writes the symbols contiguously at `out`, which must have room_for() the
// round. Returns whether every lane was in step; `pos` and `out` end at the true position and
// behind the last symbol.
template <bool SHORT>
[[gnu::always_inline]] inline bool decode_round(const DecodeTables& t, const std::uint8_t* buffer,
                                                std::uint64_t& pos, std::uint64_t round_end,
                                                std::uint8_t*& out, const std::uint8_t* out_end) {
    const std::uint64_t start = pos;
    const std::uint64_t segment_bits = (round_end - start) / LANES;
    std::uint64_t begin[LANES + 1];
    begin[0] = start;
    begin[LANES] = round_end;
    for (unsigned k = 1; k < LANES; ++k) {
        // Byte-aligned starts put codes of 8 bits (near-random data) in step at once.
        const std::uint64_t segment = (start + k * segment_bits) & ~std::uint64_t{7};
        std::uint64_t q = segment - OVERLAP_BITS;
        std::uint8_t scratch[8];
        while (q < segment) {
            std::uint8_t* o = scratch;
            short_step<SHORT>(t, buffer, q, o);
        }
        begin[k] = q;
    }
    std::uint8_t* const base = out;
    std::uint64_t finish[LANES];
    std::uint8_t* outs[LANES];
    {
        // Kept apart from finish and outs, whose elements are read by index below, so that
        // they stay in registers.
        std::uint64_t x[LANES];
        std::uint8_t* y[LANES];
        std::uint64_t e[LANES];
#pragma GCC unroll 16
        for (unsigned k = 0; k < LANES; ++k) {
            x[k] = begin[k];
            y[k] = base + lane_place(begin[k] - start, k, t.shortest);
            e[k] = begin[k + 1] - 64;
        }
        // Three lookups per lane per turn: each lane stays at least 16 bits before the next
        // lane's start, so its writes never reach the next lane's output. Lanes run side by
        // side until the last one is near its end.
        for (;;) {
            bool all = true;
            bool any = false;
#pragma GCC unroll 16
            for (unsigned k = 0; k < LANES; ++k) {
                all = all && x[k] <= e[k];
                any = any || x[k] <= e[k];
            }
            if (all) [[likely]] {
#pragma GCC unroll 16
                for (unsigned k = 0; k < LANES; ++k) {
                    fast_step<SHORT>(t, buffer, x[k], y[k]);
                }
                continue;
            }
            if (!any) {
                break;
            }
#pragma GCC unroll 16
            for (unsigned k = 0; k < LANES; ++k) {
                if (x[k] <= e[k]) {
                    fast_step<SHORT>(t, buffer, x[k], y[k]);
                }
            }
        }
#pragma GCC unroll 16
        for (unsigned k = 0; k < LANES; ++k) {
            finish[k] = x[k];
            outs[k] = y[k];
        }
    }
    for (unsigned k = 0; k < LANES; ++k) {
        run_lane<SHORT>(t, buffer, finish[k], begin[k + 1], outs[k], out_end);
    }

    // The lanes' outputs, moved up behind one another; a lane out of step is decoded again
    // from where the lane before it truly ended.
    bool in_step = true;
    std::uint64_t truth = finish[0];
    std::uint8_t* end = outs[0];
    for (unsigned k = 1; k < LANES; ++k) {
        if (truth == begin[k]) {
            std::uint8_t* from = base + lane_place(begin[k] - start, k, t.shortest);
            const auto n = static_cast<std::size_t>(outs[k] - from);
            std::memmove(end, from, n);
            end += n;
            truth = finish[k];
        } else {
            in_step = false;
            run_lane<SHORT>(t, buffer, truth, begin[k + 1], end, out_end);
        }
    }
    pos = truth;
    out = end;
    return in_step;
}

// Rounds of lanes while there is room for them, then one lane; as SpanDecoder.
template <bool SHORT>
[[gnu::always_inline]] inline void run_lanes(const DecodeTables& t, const std::uint8_t* buffer,
                                             std::uint64_t& pos, std::uint64_t limit,
                                             std::uint8_t*& out, const std::uint8_t* out_end) {
    unsigned cooldown = 0;
    while (pos < limit) {
        const std::uint64_t left = limit - pos;
        // The last round takes all that is left rather than leave a short piece to one lane.
        const std::uint64_t round = left >= 2 * ROUND_BITS ? ROUND_BITS : left;
        const bool room =
            static_cast<std::uint64_t>(out_end - out) >= round_room(round, t.shortest);
        if (round < LANES * MIN_SEGMENT_BITS || !room) {
            break;
        }
        if (cooldown > 0) {
            --cooldown;
            run_lane<SHORT>(t, buffer, pos, pos + round, out, out_end);
            continue;
        }
        if (!decode_round<SHORT>(t, buffer, pos, pos + round, out, out_end)) {
            cooldown = COOLDOWN_ROUNDS;
        }
    }
    run_lane<SHORT>(t, buffer, pos, limit, out, out_end);
}

// Each loop in two forms: with shifts that leave the flags alone, on processors that have them,
// and portable.
template <bool SHORT>
void one_lane_plain(const DecodeTables& t, const std::uint8_t* buffer, std::uint64_t& pos,
                    std::uint64_t limit, std::uint8_t*& out, const std::uint8_t* out_end) {
    run_lane<SHORT>(t, buffer, pos, limit, out, out_end);
}

template <bool SHORT>
[[gnu::target("bmi2")]] void one_lane_bmi2(const DecodeTables& t, const std::uint8_t* buffer,
                                           std::uint64_t& pos, std::uint64_t limit,
                                           std::uint8_t*& out, const std::uint8_t* out_end) {
    run_lane<SHORT>(t, buffer, pos, limit, out, out_end);
}

template <bool SHORT>
void lanes_plain(const DecodeTables& t, const std::uint8_t* buffer, std::uint64_t& pos,
                 std::uint64_t limit, std::uint8_t*& out, const std::uint8_t* out_end) {
    run_lanes<SHORT>(t, buffer, pos, limit, out, out_end);
}

template <bool SHORT>
[[gnu::target("bmi2")]] void lanes_bmi2(const DecodeTables& t, const std::uint8_t* buffer,
                                        std::uint64_t& pos, std::uint64_t limit, std::uint8_t*& out,
                                        const std::uint8_t* out_end) {
    run_lanes<SHORT>(t, buffer, pos, limit, out, out_end);
}

template <bool SHORT>
LaneLoops loops_for(const CpuFeatures& features) {
    if (features.bmi2) {
        return {one_lane_bmi2<SHORT>, lanes_bmi2<SHORT>};
    }
    return {one_lane_plain<SHORT>, lanes_plain<SHORT>};
}

}  // namespace

LaneLoops choose_lane_loops(bool use_short, const CpuFeatures& features) {
    return use_short ? loops_for<true>(features) : loops_for<false>(features);
}

std::uint64_t guess_boundary(const DecodeTables& tables, const std::uint8_t* buffer,
                             std::uint64_t from, std::uint64_t to) {
    std::uint64_t q = from;
    while (q < to) {
        const std::uint16_t s = tables.slow[peek_bits(buffer, q) >> 48];
        q += s >> 8u;
    }
    return q;
}

}  // namespace compressor
