// The two programs' whole runs, callable in-process; each returns the exit status (0 success,
// 1 failure). Every message goes to standard output.
//
// Failures in this layer: every pass returns one CompressorFailure (common/failure.h), which
// says what failed and carries the system's reason with it; only the drivers print, turning it
// into the message on standard output, the reason on standard error and status 1. Nothing in
// compressor/ throws or exits.
#pragma once

#include <cstdint>

namespace compressor {

// The option by which tavik fits a code that would be longer than 16 bits into 16 bits.
inline constexpr const char* LIMIT_LENGTHS_OPTION = "--limit-lengths";

// tavik [--limit-lengths] <input filename> <output filename>
int run_tavik(int argc, char** argv);

struct UnlimitedCode;

// The statistics report of a successful tavik run; with `unlimited`, the code was limited to 16
// bits, and one more line says from how many bits and at what cost against that code.
void print_report(std::uint32_t raw_length, std::uint64_t compressed_length,
                  const UnlimitedCode* unlimited = nullptr);

// untavik <input filename> <output filename>
int run_untavik(int argc, char** argv);

}  // namespace compressor
