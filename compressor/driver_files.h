// Opening the two files of a tavik or untavik run, with the messages both programs print.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "compressor/common/context_memory.h"
#include "platform/os/files.h"
#include "platform/os/output_file.h"

namespace compressor {

// Opens the input and gives the size it reports (0 for a pipe, a FIFO or a device). On failure
// prints why ("File not found!", "Not a regular file!" for a directory), adds the reason on
// standard error in the name of `program`, and returns false. A FIFO is opened as any reader
// opens it: it waits for a writer.
bool open_input(const char* program, const char* name, platform::FileHandle& input,
                std::uint64_t& size);

// Prints that the copy of an input that can be read only once could not be made, with the
// reason (`error`, an errno value) on standard error.
void report_copy_failed(const char* program, const char* name, int error);

// Prints that the input could not be read or changed while it was read, and on standard error
// why: the read's `reason` (an errno value), or how it changed against the `read_length` bytes
// it had (see explain_input_changed).
void report_input_changed(const char* program, const char* name, std::FILE* input,
                          std::uint64_t read_length, int reason);

// Prints that the output could not be written, with the reason (`error`, an errno value) and
// what to do on standard error.
void report_write_failed(const char* program, const char* name, int error);

// Opens the output for writing unless it names the input itself (also through another path or
// a link). On failure prints why, adds the reason on standard error and returns false; the
// input is untouched. Nothing is at the output path until output.commit().
bool open_output(const char* program, const char* name, std::FILE* input,
                 platform::OutputFile& output);

// Prints that not even one thread's context (`bytes` bytes) could be mapped, with the reason
// (`error`, an errno value) and what to do on standard error.
void report_no_memory(const char* program, std::size_t bytes, int error);

// Maps the program's context for `wanted` threads (or as many as fit). Says on standard error
// when fewer fit; on failure prints why and returns false.
template <class Context>
bool map_context(const char* program, MappedContext<Context>& context, unsigned wanted) {
    if (const CompressorFailure failure = context.map(wanted)) {
        report_no_memory(program, MappedContext<Context>::bytes_for(1), failure.reason);
        return false;
    }
    if (context.threads() < wanted) {
        std::fprintf(stderr, "%s: the memory limit leaves room for %u of %u threads; using %u\n",
                     program, context.threads(), wanted, context.threads());
    }
    return true;
}

}  // namespace compressor
