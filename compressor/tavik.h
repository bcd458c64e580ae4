// The two programs' whole runs, callable in-process; each returns the exit status (0 success,
// 1 failure). Every message goes to standard output.
#pragma once

#include <cstdint>

namespace compressor {

// tavik <input filename> <output filename>
int run_tavik(int argc, char** argv);

// The statistics report of a successful tavik run.
void print_report(std::uint32_t raw_length, std::uint64_t compressed_length);

// untavik <input filename> <output filename>
int run_untavik(int argc, char** argv);

}  // namespace compressor
