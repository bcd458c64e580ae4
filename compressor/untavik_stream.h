// untavik's road for an input that can be read only once, front to back (a pipe, a FIFO, a
// socket, a device): the header is read and checked first, then the stream is decoded as it
// arrives and each restored block is written at once.
#pragma once

#include <cstdio>

namespace compressor {

// The run from step 1 on, after the banner, with `input` open and read from its start; returns
// the exit status. A regular output is whole or not there at the end; any other output (a pipe,
// a terminal, a device) gets the restored bytes as soon as their codes have arrived.
int run_untavik_stream(const char* input_name, const char* output_name, std::FILE* input);

}  // namespace compressor
