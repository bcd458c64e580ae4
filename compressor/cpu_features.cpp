/*
 * Keeps one shared set of processor features, detected on first use; references handed out earlier
 * see later switches too.
 */
#include "compressor/cpu_features.h"

namespace compressor {

namespace {

CpuFeatures detect() {
    CpuFeatures f;
#if defined(__x86_64__)
    f.bmi2 = __builtin_cpu_supports("bmi2");
    f.avx512vbmi = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512f");
#endif
    return f;
}

CpuFeatures& active() {
    static CpuFeatures features = detect();
    return features;
}

}  // namespace

const CpuFeatures& cpu_features() {
    return active();
}

void use_portable_paths(bool portable) {
    // The assignment takes no lock, so no other thread may be reading the features meanwhile.
    active() = portable ? CpuFeatures{} : detect();
}

}  // namespace compressor
