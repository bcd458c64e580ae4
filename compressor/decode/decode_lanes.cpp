#include "compressor/decode/decode_lanes.h"

#include <array>
#include <bit>
#include <cstring>

namespace compressor {

namespace {

// Several lanes side by side: lane 0 starts at the true position, each other lane starts
// OVERLAP_BITS before its segment at whatever bit is there and decodes until its segment
// begins, where it has almost always fallen into step with the true decoding. A lane's output
// is used only if the lane before it, decoding truly, ends exactly where the lane began, or
// from the first of its checkpoints that the true decoding meets; otherwise that segment is
// decoded again from the true position.
constexpr unsigned LANES = 7;
constexpr std::uint64_t ROUND_BITS = LANES * ((std::uint64_t{1} << 19) / LANES);
// The shortest segment worth a lane of its own.
constexpr std::uint64_t MIN_SEGMENT_BITS = 4 * OVERLAP_BITS;
// Rounds decoded one lane at a time after a round in which a lane never fell into step.
constexpr unsigned COOLDOWN_ROUNDS = 2;
// A lane records where it stands every CHECK_STEPS steps, up to MAX_CHECKS times a round.
constexpr unsigned CHECK_STEPS = 64;
constexpr unsigned MAX_CHECKS = 48;

[[gnu::always_inline]] inline std::uint64_t peek_bits(const std::uint8_t* buffer,
                                                      std::uint64_t pos) {
    std::uint64_t w = 0;
    std::memcpy(&w, buffer + (pos >> 3), 8);
    return __builtin_bswap64(w) << (pos & 7);
}

// One lookup in `bits` (the next bits of the stream, most significant first): one to three
// symbols through `fast`, or with SHORT through `short_fast` (one long one through `slow` where
// that has none). Writes four bytes at `out` (the ones past the symbols are overwritten later).
// Returns a value whose low 6 bits are the bits consumed, at most 16.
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

// One lookup from one load, for the last bits before a limit.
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

// The bulk of the decoding takes steps of several lookups from one load in the multi-code table
// of BITS bits: `fast` (16), or `short_fast` (12), whose entry is 0 where the first code is
// longer (then `slow` gives that code). The load keeps a sentinel bit below the bits it brings,
// so that after the lookups' shifts the bits consumed are the sentinel's place.
template <unsigned BITS>
inline constexpr unsigned STEP_LOOKUPS = 56 / BITS;
// The most bits a step consumes: its lookups, or those before a long code and that code.
template <unsigned BITS>
inline constexpr unsigned STEP_BITS = BITS == 16 ? 48 : (STEP_LOOKUPS<BITS> - 1) * BITS + 16;
// The most symbols a step writes.
template <unsigned BITS>
inline constexpr unsigned STEP_SYMBOLS = 3 * STEP_LOOKUPS<BITS> + 1;

template <unsigned BITS>
[[gnu::always_inline]] inline const std::uint32_t* step_table(const DecodeTables& t) {
    if constexpr (BITS == FAST_BITS) {
        return t.fast;
    } else {
        static_assert(BITS == SHORT_FAST_BITS);
        return t.short_fast;
    }
}

// The symbols an entry holds, by its top byte.
constexpr std::array<std::uint8_t, 256> COUNT_OF = [] {
    std::array<std::uint8_t, 256> counts{};
    for (unsigned m = 0; m < 256; ++m) {
        counts[m] = static_cast<std::uint8_t>(m >> 6);
    }
    return counts;
}();

// The bits that come out of a load at `pos`, most significant first, and the sentinel.
[[gnu::always_inline]] inline std::uint64_t load_bits(const std::uint8_t* buffer,
                                                      std::uint64_t pos) {
    std::uint64_t w = 0;
    std::memcpy(&w, buffer + (pos >> 3), 8);
    return (__builtin_bswap64(w) | 1u) << (pos & 7);
}

// Where a lane that loaded at `pos` stands once `bits` has been shifted by what it consumed.
[[gnu::always_inline]] inline std::uint64_t bits_end(std::uint64_t pos, std::uint64_t bits) {
    return (pos & ~std::uint64_t{7}) + static_cast<unsigned>(std::countr_zero(bits));
}

// One lookup of a step. The entry's top byte, read by itself, gives the shift (its low 6 bits)
// and, through COUNT_OF, how far the output moves, without waiting on shifts of the entry.
// Returns that byte: 0 only where a code longer than BITS comes next.
template <unsigned BITS, bool WRITE>
[[gnu::always_inline]] inline unsigned step_lookup(const std::uint32_t* table, std::uint64_t& bits,
                                                   std::uint8_t*& out) {
    const std::uint32_t* p = table + (bits >> (64 - BITS));
    const std::uint32_t e = *p;
    unsigned top = 0;
    if constexpr (std::endian::native == std::endian::little) {
        top = reinterpret_cast<const std::uint8_t*>(p)[3];
        // A load of its own, not a shift of `e`.
        __asm__("" : "+r"(top));
    } else {
        top = e >> 24;
    }
    if constexpr (WRITE) {
        std::memcpy(out, &e, 4);
        out += COUNT_OF[top];
    }
    bits <<= top & 63u;
    return top;
}

// A code longer than BITS bits, where a step stopped on it.
template <unsigned BITS, bool WRITE>
[[gnu::always_inline]] inline void long_code(const DecodeTables& t, const std::uint8_t* buffer,
                                             unsigned top, std::uint64_t& pos, std::uint8_t*& out) {
    if (BITS < 16 && top == 0) [[unlikely]] {
        const std::uint16_t s = t.slow[peek_bits(buffer, pos) >> 48];
        if constexpr (WRITE) {
            *out++ = static_cast<std::uint8_t>(s);
        }
        pos += s >> 8u;
    }
}

// One step of one lane.
template <unsigned BITS, bool WRITE>
[[gnu::always_inline]] inline void step(const DecodeTables& t, const std::uint8_t* buffer,
                                        std::uint64_t& pos, std::uint8_t*& out) {
    const std::uint32_t* table = step_table<BITS>(t);
    std::uint64_t bits = load_bits(buffer, pos);
    unsigned top = 0;
#pragma GCC unroll 8
    for (unsigned i = 0; i < STEP_LOOKUPS<BITS>; ++i) {
        top = step_lookup<BITS, WRITE>(table, bits, out);
    }
    pos = bits_end(pos, bits);
    long_code<BITS, WRITE>(t, buffer, top, pos, out);
}

// One step of every lane, lookup by lookup across the lanes, so that the lanes' chains of
// dependent lookups overlap in the processor rather than follow one another.
template <unsigned BITS>
[[gnu::always_inline]] inline void steps_side_by_side(const DecodeTables& t,
                                                      const std::uint8_t* buffer, std::uint64_t* x,
                                                      std::uint8_t** y) {
    const std::uint32_t* table = step_table<BITS>(t);
    std::uint64_t bits[LANES];
    unsigned top[LANES];
#pragma GCC unroll 16
    for (unsigned k = 0; k < LANES; ++k) {
        bits[k] = load_bits(buffer, x[k]);
    }
#pragma GCC unroll 8
    for (unsigned i = 0; i < STEP_LOOKUPS<BITS>; ++i) {
#pragma GCC unroll 16
        for (unsigned k = 0; k < LANES; ++k) {
            top[k] = step_lookup<BITS, true>(table, bits[k], y[k]);
        }
    }
#pragma GCC unroll 16
    for (unsigned k = 0; k < LANES; ++k) {
        x[k] = bits_end(x[k], bits[k]);
        long_code<BITS, true>(t, buffer, top[k], x[k], y[k]);
    }
}

// One lane, as SpanDecoder. The output never runs ahead of the bits: a lane writes at most one
// byte per bit it has consumed, plus the 3 bytes a lookup may write past its symbols.
template <unsigned BITS>
[[gnu::always_inline]] inline void run_lane(const DecodeTables& t, const std::uint8_t* buffer,
                                            std::uint64_t& pos, std::uint64_t limit,
                                            std::uint8_t*& out, const std::uint8_t* out_end) {
    constexpr bool SHORT = BITS != FAST_BITS;
    // In locals: stores through `o` could otherwise alias them.
    std::uint64_t p = pos;
    std::uint8_t* o = out;
    while (p + 64 <= limit && out_end - o >= STEP_SYMBOLS<BITS>) {
        step<BITS, true>(t, buffer, p, o);
    }
    while (p + 16 <= limit && out_end - o >= 3) {
        short_step<SHORT>(t, buffer, p, o);
    }
    while (p < limit && o < out_end) {
        single_step(t, buffer, p, o);
    }
    pos = p;
    out = o;
}

// Where the output of a lane that starts `offset` bits into a round goes, lane `lane` of the
// round: a code has at least `shortest` bits, so the lanes before it write fewer bytes than that,
// and LANE_GAP bytes more keep apart the bytes a step writes past its symbols.
constexpr std::uint64_t LANE_GAP = 8;

inline std::uint64_t lane_place(std::uint64_t offset, unsigned lane, unsigned shortest) {
    return offset / shortest + LANE_GAP * lane;
}

// Bytes of output room a round of `bits` bits needs, beyond its symbols.
constexpr std::uint64_t ROUND_SLACK = LANE_GAP * LANES + 64;

// One round over [pos, round_end) with LANES lanes of equal segments (each at least
// MIN_SEGMENT_BITS). Writes the symbols contiguously at `out`, which must have room for
// (round_end - pos) / shortest + ROUND_SLACK bytes. Returns whether every lane fell into step;
// `pos` and `out` end at the true position and behind the last symbol.
template <unsigned BITS>
[[gnu::always_inline]] inline bool decode_round(const DecodeTables& t, const std::uint8_t* buffer,
                                                std::uint64_t& pos, std::uint64_t round_end,
                                                std::uint8_t*& out, const std::uint8_t* out_end) {
    constexpr bool SHORT = BITS != FAST_BITS;
    const std::uint64_t start = pos;
    const std::uint64_t segment_bits = (round_end - start) / LANES;
    std::uint64_t begin[LANES + 1];
    begin[0] = start;
    begin[LANES] = round_end;
    {
        // The lanes' starts, found side by side, then each one at its segment.
        std::uint64_t q[LANES];
        std::uint64_t segment[LANES];
        for (unsigned k = 1; k < LANES; ++k) {
            // Byte-aligned starts put codes of 8 bits (near-random data) in step at once.
            segment[k] = (start + k * segment_bits) & ~std::uint64_t{7};
            q[k] = segment[k] - OVERLAP_BITS;
        }
        for (unsigned n = (OVERLAP_BITS - 64) / STEP_BITS<BITS>; n > 0; --n) {
#pragma GCC unroll 16
            for (unsigned k = 1; k < LANES; ++k) {
                std::uint8_t* none = nullptr;
                step<BITS, false>(t, buffer, q[k], none);
            }
        }
        for (unsigned k = 1; k < LANES; ++k) {
            while (q[k] < segment[k]) {
                std::uint8_t scratch[8];
                std::uint8_t* o = scratch;
                short_step<SHORT>(t, buffer, q[k], o);
            }
            begin[k] = q[k];
        }
    }
    std::uint8_t* const base = out;
    std::uint64_t x[LANES];
    std::uint8_t* y[LANES];
    std::uint64_t check_x[LANES][MAX_CHECKS];
    std::uint8_t* check_y[LANES][MAX_CHECKS];
    unsigned checks = 0;
    for (unsigned k = 0; k < LANES; ++k) {
        x[k] = begin[k];
        y[k] = base + lane_place(begin[k] - start, k, t.shortest);
    }
    // As many steps of all lanes as the lane nearest its end leaves room for, again and again:
    // each lane stays at least 64 bits before the next lane's start, so that its writes never
    // reach the next lane's output.
    for (;;) {
        std::uint64_t least = ~std::uint64_t{0};
        for (unsigned k = 0; k < LANES; ++k) {
            const std::uint64_t stop = begin[k + 1] - 64;
            const std::uint64_t left = x[k] <= stop ? stop - x[k] : 0;
            least = left < least ? left : least;
        }
        std::uint64_t n = least / STEP_BITS<BITS>;
        if (n == 0) {
            break;
        }
        n = n < CHECK_STEPS ? n : CHECK_STEPS;
        do {
            steps_side_by_side<BITS>(t, buffer, x, y);
        } while (--n != 0);
        if (checks < MAX_CHECKS) {
            for (unsigned k = 0; k < LANES; ++k) {
                check_x[k][checks] = x[k];
                check_y[k][checks] = y[k];
            }
            ++checks;
        }
    }
    // The lanes still far from their ends go on side by side, then each one to its end.
    for (bool any = true; any;) {
        any = false;
        for (unsigned k = 0; k < LANES; ++k) {
            if (x[k] + 64 + STEP_BITS<BITS> <= begin[k + 1]) {
                any = true;
                step<BITS, true>(t, buffer, x[k], y[k]);
            }
        }
    }
    for (unsigned k = 0; k < LANES; ++k) {
        run_lane<BITS>(t, buffer, x[k], begin[k + 1], y[k], out_end);
    }

    // The lanes' outputs, moved up behind one another. A lane out of step is decoded again
    // from where the lane before it truly ended, until that decoding meets one of the lane's
    // checkpoints with the lane's output from there still whole.
    bool in_step = true;
    std::uint64_t truth = x[0];
    std::uint8_t* end = y[0];
    for (unsigned k = 1; k < LANES; ++k) {
        std::uint8_t* from = base + lane_place(begin[k] - start, k, t.shortest);
        bool joined = truth == begin[k];
        for (unsigned c = 0; c < checks && !joined; ++c) {
            run_lane<BITS>(t, buffer, truth, check_x[k][c], end, out_end);
            if (truth == check_x[k][c] && end + 4 <= check_y[k][c]) {
                joined = true;
                from = check_y[k][c];
            }
        }
        if (joined) {
            const auto n = static_cast<std::size_t>(y[k] - from);
            std::memmove(end, from, n);
            end += n;
            truth = x[k];
        } else {
            in_step = false;
            run_lane<BITS>(t, buffer, truth, begin[k + 1], end, out_end);
        }
    }
    pos = truth;
    out = end;
    return in_step;
}

// Rounds of lanes while there is room for them, then one lane; as SpanDecoder.
template <unsigned BITS>
[[gnu::always_inline]] inline void run_lanes(const DecodeTables& t, const std::uint8_t* buffer,
                                             std::uint64_t& pos, std::uint64_t limit,
                                             std::uint8_t*& out, const std::uint8_t* out_end) {
    unsigned cooldown = 0;
    while (pos < limit) {
        const std::uint64_t left = limit - pos;
        // The last round takes all that is left rather than leave a short piece to one lane.
        std::uint64_t round = left >= 2 * ROUND_BITS ? ROUND_BITS : left;
        // No more bits than the output has room for, at one symbol for every `shortest` bits.
        const auto room = static_cast<std::uint64_t>(out_end - out);
        const std::uint64_t fits = room > ROUND_SLACK ? (room - ROUND_SLACK) * t.shortest : 0;
        round = round < fits ? round : fits;
        if (round < LANES * MIN_SEGMENT_BITS) {
            break;
        }
        if (cooldown > 0) {
            --cooldown;
            run_lane<BITS>(t, buffer, pos, pos + round, out, out_end);
            continue;
        }
        if (!decode_round<BITS>(t, buffer, pos, pos + round, out, out_end)) {
            cooldown = COOLDOWN_ROUNDS;
        }
    }
    run_lane<BITS>(t, buffer, pos, limit, out, out_end);
}

// Each loop in two forms: with shifts that leave the flags alone, on processors that have them,
// and portable.
template <unsigned BITS>
void one_lane_plain(const DecodeTables& t, const std::uint8_t* buffer, std::uint64_t& pos,
                    std::uint64_t limit, std::uint8_t*& out, const std::uint8_t* out_end) {
    run_lane<BITS>(t, buffer, pos, limit, out, out_end);
}

template <unsigned BITS>
[[gnu::target("bmi,bmi2")]] void one_lane_bmi2(const DecodeTables& t, const std::uint8_t* buffer,
                                               std::uint64_t& pos, std::uint64_t limit,
                                               std::uint8_t*& out, const std::uint8_t* out_end) {
    run_lane<BITS>(t, buffer, pos, limit, out, out_end);
}

template <unsigned BITS>
void lanes_plain(const DecodeTables& t, const std::uint8_t* buffer, std::uint64_t& pos,
                 std::uint64_t limit, std::uint8_t*& out, const std::uint8_t* out_end) {
    run_lanes<BITS>(t, buffer, pos, limit, out, out_end);
}

template <unsigned BITS>
[[gnu::target("bmi,bmi2")]] void lanes_bmi2(const DecodeTables& t, const std::uint8_t* buffer,
                                            std::uint64_t& pos, std::uint64_t limit,
                                            std::uint8_t*& out, const std::uint8_t* out_end) {
    run_lanes<BITS>(t, buffer, pos, limit, out, out_end);
}

template <unsigned BITS>
LaneLoops loops_for(const CpuFeatures& features) {
    if (features.bmi2) {
        return {one_lane_bmi2<BITS>, lanes_bmi2<BITS>};
    }
    return {one_lane_plain<BITS>, lanes_plain<BITS>};
}

}  // namespace

LaneLoops choose_lane_loops(bool use_short, const CpuFeatures& features) {
    return use_short ? loops_for<SHORT_FAST_BITS>(features) : loops_for<FAST_BITS>(features);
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
