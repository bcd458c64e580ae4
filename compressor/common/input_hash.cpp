/*
 * Chooses between two builds of one seeded XXH3 hash, so the result for given bytes and seed does
 * not depend on the processor.
 */
#include "compressor/common/input_hash.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace compressor {

std::uint64_t hash_portable(const void* data, std::size_t size, std::uint64_t seed) {
    return XXH3_64bits_withSeed(data, size, seed);
}

HashKernel choose_hash(const CpuFeatures& features) {
#if defined(__x86_64__)
    if (features.avx2) {
        return hash_avx2;
    }
#endif
    (void)features;
    return hash_portable;
}

}  // namespace compressor
