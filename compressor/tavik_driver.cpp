#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "compressor/code_tree.h"
#include "compressor/compressor_hints.h"
#include "compressor/driver_files.h"
#include "compressor/file_format.h"
#include "compressor/tavik.h"
#include "platform/explain.h"
#include "platform/files.h"

namespace compressor {

void print_report() {
    const std::uint32_t total = HEADER_SIZE + compressed_length;
    double savings = 0.0;
    // An empty input saves nothing; the quotient below would be infinite.
    if (raw_length != 0) {
        savings = 100.0 - (static_cast<double>(total) / static_cast<double>(raw_length)) * 100.0;
    }
    const float shown = static_cast<float>(savings);
    // The lengths are unsigned 32-bit; printed as such they stay right from 2 GiB up to 4 GiB,
    // where a signed reading would show negative sizes.
    std::printf("\nRaw characters          : %ld\n", static_cast<long>(raw_length));
    std::printf("Header characters       : %d\n", static_cast<int>(HEADER_SIZE));
    std::printf("Compressed characters   : %ld\n", static_cast<long>(compressed_length));
    std::printf("Total output characters : %ld\n", static_cast<long>(total));
    std::printf("\nPercentage savings      : %3.2f%%\n", static_cast<double>(shown));
}

int run_tavik(int argc, char** argv) {
    if (argc != 3) {
        std::printf("Usage:  TAVIK <input filename> <output filename>\n\n");
        platform::explain_usage("tavik", "the file to compress and the file to write");
        return 1;
    }
    const char* input_name = argv[1];
    const char* output_name = argv[2];
    std::printf("\nTAVIK:  Huffman Code Compression Program.");
    std::printf("\n        Release 2026-12-21, Version 1.0\n\n");

    clear_tables();
    raw_length = 0;
    compressed_length = 0;

    platform::FileHandle input;
    std::uint64_t size = 0;
    if (!open_input("tavik", input_name, input, size)) {
        return 1;
    }
    if (size > UINT32_MAX) {
        std::printf("\nERROR:  %s -- File too large (4 GiB or more)!\n", input_name);
        explain_input_too_large(input_name, size);
        return 1;
    }
    raw_length = static_cast<std::uint32_t>(size);

    std::printf("(1) Getting Frequency Counts.\n");
    fseeko(input.get(), 0, SEEK_SET);
    if (!count_frequencies(input.get())) {
        std::printf("\nERROR:  %s -- Read error, or the file changed while being read!\n",
                    input_name);
        explain_input_short("tavik", input_name, input.get());
        return 1;
    }
    std::printf("(2) Building Initial Heap.\n");
    build_heap();
    std::printf("(3) Building the Code Tree.\n");
    build_code_tree();
    std::printf("(4) Generating the Code Table.\n");
    if (make_code_table() == 0) {
        std::printf("ERROR!  Code Value Out of Range. Cannot Compress.\n");
        explain_code_too_long(input_name, frequency_table.data(), parent_links.data(), raw_length);
        return 1;
    }
    std::printf("(5) Compressing & Creating the Output File.\n");
    platform::OutputFile output;
    if (!open_output("tavik", output_name, input.get(), output)) {
        return 1;
    }
    std::fflush(stdout);
    errno = 0;
    const bool header_written = write_header(output.stream());
    fseeko(input.get(), 0, SEEK_SET);
    const CompressResult result = compress_file(input.get(), output.stream());
    if (result == CompressResult::input_short) {
        std::printf("\nERROR:  %s -- Read error, or the file changed while being read!\n",
                    input_name);
        explain_input_short("tavik", input_name, input.get());
        return 1;
    }
    int error = errno;  // why a write failed, before closing can overwrite it
    const bool closed = output.finish();
    if (closed) {
        error = error != 0 ? error : EIO;
    } else {
        error = errno;
    }
    if (!header_written || result != CompressResult::ok || !closed) {
        std::printf("\nERROR: Couldn't write output file %s\n", output_name);
        platform::explain_write_failure("tavik", output_name, error);
        return 1;
    }
    print_report();
    // The report reaches its reader before the archive takes the output's place: a reader gone
    // away (SIGPIPE) ends the run with the output path as it was.
    std::fflush(stdout);
    if (!output.commit()) {
        error = errno;
        std::printf("\nERROR: Couldn't write output file %s\n", output_name);
        platform::explain_write_failure("tavik", output_name, error);
        return 1;
    }
    return 0;
}

}  // namespace compressor
