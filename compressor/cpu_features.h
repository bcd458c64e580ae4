// The processor features that the fast coding loops use, looked up once. Each loop also has a
// portable form; tests switch the features off to run those forms on any machine.
#pragma once

namespace compressor {

struct CpuFeatures {
    bool bmi2 = false;        // shifts that leave the flags alone
    bool avx512vbmi = false;  // 64-byte table lookups (with AVX-512 F and BW)
};

// What the coding loops may use now: what the processor has, unless switched off.
const CpuFeatures& cpu_features();

// true: every loop takes its portable form; false: back to what the processor has.
void use_portable_paths(bool portable);

}  // namespace compressor
