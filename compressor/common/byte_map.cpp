/*
 * Offers three interchangeable loops for the same table lookup, and choose_byte_map returns the
 * one that suits the given features. The vector loops handle whole 32- or 64-byte steps and leave
 * the remainder to map_plain. Each step loads its input before storing to the same offsets, which
 * is why out may equal in; buffers that overlap at a shift do not have that guarantee.
 */
#include "compressor/common/byte_map.h"

#include <immintrin.h>

namespace compressor {

namespace {

void map_plain(const std::uint8_t (&table)[256], const std::uint8_t* in, std::uint8_t* out,
               std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = table[in[i]];
    }
}

#if defined(__x86_64__)
// 32 bytes per step: the table as 16 rows of 16 bytes, each looked up by the low half of every
// byte and kept where the high half names that row.
[[gnu::target("avx2")]] void map_avx2(const std::uint8_t (&table)[256], const std::uint8_t* in,
                                      std::uint8_t* out, std::size_t size) {
    __m256i rows[16];
    for (int k = 0; k < 16; ++k) {
        // The byte shuffle looks up within each 128-bit half separately, so every row has to be
        // present in both halves.
        rows[k] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * k)));
    }
    const __m256i low_half = _mm256_set1_epi8(0x0F);
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i low = _mm256_and_si256(x, low_half);
        // There is no 8-bit shift, so 16-bit units are shifted and the mask removes the bits that
        // came in from the neighbouring byte.
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(x, 4), low_half);
        __m256i mapped = _mm256_setzero_si256();
        for (int k = 0; k < 16; ++k) {
            // Exactly one row matches each byte, so OR can merge the results. Byte 0x41 has high
            // half 4 and low half 1, which selects entry 1 of row 4, table[65].
            const __m256i in_row = _mm256_cmpeq_epi8(high, _mm256_set1_epi8(static_cast<char>(k)));
            mapped = _mm256_or_si256(mapped,
                                     _mm256_and_si256(in_row, _mm256_shuffle_epi8(rows[k], low)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), mapped);
    }
    map_plain(table, in + i, out + i, size - i);
}

// 64 bytes per step: two 128-entry lookups (by the low 7 bits) and a choice by the top bit.
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void map_vbmi(const std::uint8_t (&table)[256],
                                                             const std::uint8_t* in,
                                                             std::uint8_t* out, std::size_t size) {
    const __m512i t0 = _mm512_loadu_si512(table);
    const __m512i t1 = _mm512_loadu_si512(table + 64);
    const __m512i t2 = _mm512_loadu_si512(table + 128);
    const __m512i t3 = _mm512_loadu_si512(table + 192);
    std::size_t i = 0;
    for (; i + 64 <= size; i += 64) {
        const __m512i x = _mm512_loadu_si512(in + i);
        // The permute ignores the top bit of each index, and bit 6 chooses between its two tables.
        // For 0xC3 the high lookup takes entry 3 of t3, table[195], and the set top bit makes the
        // blend keep it.
        const __m512i low = _mm512_permutex2var_epi8(t0, x, t1);
        const __m512i high = _mm512_permutex2var_epi8(t2, x, t3);
        const __mmask64 top = _mm512_movepi8_mask(x);
        _mm512_storeu_si512(out + i, _mm512_mask_blend_epi8(top, low, high));
    }
    map_plain(table, in + i, out + i, size - i);
}
#endif

}  // namespace

// The features must hold on the running processor, since a kernel with unsupported instructions
// would stop the program. The widest form is tested first, so a processor with both gets 64-byte
// steps.
ByteMapKernel choose_byte_map(const CpuFeatures& features) {
#if defined(__x86_64__)
    if (features.avx512vbmi) {
        return map_vbmi;
    }
    if (features.avx2) {
        return map_avx2;
    }
#endif
    (void)features;
    return map_plain;
}

}  // namespace compressor
