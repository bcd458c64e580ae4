// The bit writer behind every packing kernel: codes go in left-aligned behind the bits still
// pending, and a flush stores the whole bytes among them. The stream is filled most significant
// bit first.
#pragma once

#include <cstdint>
#include <cstring>

namespace compressor {

struct BitWriter {
    std::uint64_t bits = 0;        // the pending bits, the first one in bit 63, the rest 0
    unsigned pending = 0;          // how many; 0..7 between flushes of whole bytes
    std::uint8_t* next = nullptr;  // where the next whole byte goes

    // Adds `length` bits held left-aligned in `code` (its other bits 0). The caller flushes
    // often enough that no more than 63 bits are ever pending.
    [[gnu::always_inline]] void put(std::uint64_t code, unsigned length) {
        bits |= code >> pending;
        pending += length;
    }

    // Stores the whole bytes among the pending bits at `next` (always writing 8 bytes there) and
    // keeps the 0..7 bits left over.
    [[gnu::always_inline]] void flush() {
        const std::uint64_t stored = __builtin_bswap64(bits);
        std::memcpy(next, &stored, 8);
        next += pending >> 3;
        bits <<= pending & 56u;
        pending &= 7u;
    }

    // The partly filled byte: the 0..7 pending bits, its unfilled low bits 0.
    std::uint8_t last_byte() const { return static_cast<std::uint8_t>(bits >> 56); }
};

}  // namespace compressor
