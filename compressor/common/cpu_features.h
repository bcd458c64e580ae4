// The processor features that the fast coding loops use. Each loop also has a portable form; the
// tables that pick a loop take the features to use, so tests can ask for the portable forms on
// any machine.
#pragma once

namespace compressor {

struct CpuFeatures {
    bool bmi2 = false;        // shifts that leave the flags alone
    bool avx2 = false;        // 32-byte vectors
    bool avx512vbmi = false;  // 64-byte table lookups (with AVX-512 F and BW)
};

// What this processor has.
CpuFeatures detect_cpu_features();

// No feature at all: every loop in its portable form.
inline constexpr CpuFeatures PORTABLE_LOOPS{};

}  // namespace compressor
