// The two programs' whole runs, callable in-process; each returns the exit status (0 success,
// 1 failure). Every message goes to standard output.
//
// Failures in this layer: each pass returns a status enum of its own (ReadResult and
// CompressResult in compress.h, DecodeStatus in file_format.h); only the drivers print, turning a
// status into the message on standard output, the reason on standard error and status 1. Nothing
// in compressor/ throws or exits.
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
