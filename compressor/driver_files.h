// Opening the two files of a tavik or untavik run, with the messages both programs print.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/files.h"
#include "platform/output_file.h"

namespace compressor {

// Opens the input and measures it. On failure prints why ("File not found!", "Not a regular
// file!"), adds the reason on standard error in the name of `program`, and returns false. A
// FIFO or a device is refused before it is opened: opening a FIFO would wait for a writer, and
// neither can be measured.
bool open_input(const char* program, const char* name, platform::FileHandle& input,
                std::uint64_t& size);

// Opens the output for writing unless it names the input itself (also through another path or
// a link). On failure prints why, adds the reason on standard error and returns false; the
// input is untouched. Nothing is at the output path until output.commit().
bool open_output(const char* program, const char* name, std::FILE* input,
                 platform::OutputFile& output);

}  // namespace compressor
