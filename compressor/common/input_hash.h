// The hash by which tavik sees that its input changed between its two readings: xxHash's XXH3,
// in the form the processor runs fastest.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compressor/common/cpu_features.h"

namespace compressor {

using HashKernel = std::uint64_t (*)(const void* data, std::size_t size, std::uint64_t seed);

HashKernel choose_hash(const CpuFeatures& features);

// The two forms (input_hash_avx2.cpp is built for processors with AVX2).
std::uint64_t hash_portable(const void* data, std::size_t size, std::uint64_t seed);
std::uint64_t hash_avx2(const void* data, std::size_t size, std::uint64_t seed);

}  // namespace compressor
