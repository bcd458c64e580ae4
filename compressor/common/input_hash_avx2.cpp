// Built with AVX2 (see CMakeLists.txt); called only where the processor has it.
#include "compressor/common/input_hash.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace compressor {

std::uint64_t hash_avx2(const void* data, std::size_t size, std::uint64_t seed) {
    return XXH3_64bits_withSeed(data, size, seed);
}

}  // namespace compressor
