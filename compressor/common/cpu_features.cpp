/*
 * Queries the processor at run time; on other architectures than x86-64 every flag keeps its
 * default of false.
 */
#include "compressor/common/cpu_features.h"

namespace compressor {

CpuFeatures detect_cpu_features() {
    CpuFeatures f;
#if defined(__x86_64__)
    f.bmi2 = __builtin_cpu_supports("bmi2");
    f.avx2 = __builtin_cpu_supports("avx2");
    // map_vbmi is compiled for all three extensions, so the flag needs all of them.
    f.avx512vbmi = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512f");
#endif
    return f;
}

}  // namespace compressor
