/*
 * Translates each byte of a buffer through a 256-entry table, 64 at a time with AVX-512 VBMI and
 * singly otherwise. choose_byte_map picks the kernel from the CPU features, and both kernels give
 * the same output.
 */
#include "compressor/byte_map.h"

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
        // The permute ignores each index's top bit, so byte 133 fetches table[5] into low and
        // table[133] into high; its set top bit then selects high.
        const __m512i low = _mm512_permutex2var_epi8(t0, x, t1);
        const __m512i high = _mm512_permutex2var_epi8(t2, x, t3);
        const __mmask64 top = _mm512_movepi8_mask(x);
        _mm512_storeu_si512(out + i, _mm512_mask_blend_epi8(top, low, high));
    }
    // The tail of under 64 bytes: of 150, two steps do 128 and this the last 22.
    map_plain(table, in + i, out + i, size - i);
}
#endif

}  // namespace

ByteMapKernel choose_byte_map(const CpuFeatures& features) {
#if defined(__x86_64__)
    if (features.avx512vbmi) {
        return map_vbmi;
    }
#endif
    (void)features;
    return map_plain;
}

}  // namespace compressor
