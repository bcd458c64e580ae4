// The two programs' whole runs, callable in-process; each returns the exit status (0 success,
// 1 failure). Every message goes to standard output.
#pragma once

namespace compressor {

// tavik <input filename> <output filename>
int run_tavik(int argc, char** argv);

// The statistics report of a successful tavik run, from raw_length and compressed_length.
void print_report();

// untavik <input filename> <output filename>
int run_untavik(int argc, char** argv);

}  // namespace compressor
