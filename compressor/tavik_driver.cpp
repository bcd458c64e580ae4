#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "compressor/common/cpu_features.h"
#include "compressor/common/file_format.h"
#include "compressor/common/input.h"
#include "compressor/common/threads.h"
#include "compressor/compressor_hints.h"
#include "compressor/driver_files.h"
#include "compressor/encode/code_tree.h"
#include "compressor/encode/compress.h"
#include "compressor/encode/encoder.h"
#include "compressor/encode/length_limit.h"
#include "compressor/tavik.h"
#include "platform/os/explain.h"
#include "platform/os/files.h"
#include "platform/os/message_stream.h"

namespace compressor {

void print_report(std::uint32_t raw_length, std::uint64_t compressed_length,
                  const UnlimitedCode* unlimited) {
    const std::uint64_t total = HEADER_SIZE + compressed_length;
    double savings = 0.0;
    // An empty input saves nothing; the quotient below would be infinite.
    if (raw_length != 0) {
        // Negative when the output is larger than the input: 1000 bytes packed into 600 give a
        // total of 772 + 600 = 1372, so 100 - 137.2 = -37.2.
        savings = 100.0 - (static_cast<double>(total) / static_cast<double>(raw_length)) * 100.0;
    }
    const float shown = static_cast<float>(savings);
    // The figures are printed in full: from 2 GiB up a signed 32-bit reading would show negative
    // sizes, and near 4 GiB the compressed and total sizes no longer fit 32 bits.
    platform::say("\nRaw characters          : %ld\n", static_cast<long>(raw_length));
    platform::say("Header characters       : %d\n", static_cast<int>(HEADER_SIZE));
    platform::say("Compressed characters   : %ld\n", static_cast<long>(compressed_length));
    platform::say("Total output characters : %ld\n", static_cast<long>(total));
    if (unlimited != nullptr) {
        // The bytes the unlimited code would have taken, counted as compress_file writes them: a
        // final byte always follows the whole ones, so 80 bits and 81 bits both give 11.
        const std::uint64_t unlimited_length = unlimited->bits / 8 + 1;
        platform::say("Code lengths limited    : %u to 16 bits, %ld more compressed characters\n",
                      unlimited->longest, static_cast<long>(compressed_length - unlimited_length));
    }
    platform::say("\nPercentage savings      : %3.2f%%\n", static_cast<double>(shown));
}

int run_tavik(int argc, char** argv) {
    // --limit-lengths beside the two file names, in any place; two arguments are always the
    // two files, whatever their names.
    bool limit_lengths = false;
    char* files[4] = {argv[0], nullptr, nullptr, nullptr};
    if (argc == 4) {
        int kept = 1;
        for (int i = 1; i < 4; ++i) {
            if (!limit_lengths && std::strcmp(argv[i], LIMIT_LENGTHS_OPTION) == 0) {
                limit_lengths = true;
            } else {
                files[kept++] = argv[i];
            }
        }
        if (limit_lengths) {
            argc = 3;
            argv = files;
        }
    }
    if (argc != 3) {
        platform::say("Usage:  TAVIK <input filename> <output filename>\n\n");
        platform::explain_usage("tavik", "the file to compress and the file to write");
        return 1;
    }
    const char* input_name = argv[1];
    const char* output_name = argv[2];
    platform::choose_message_stream(output_name);
    platform::say("\nTAVIK:  Huffman Code Compression Program.");
    platform::say("\n        Release 2026-12-21, Version 1.0\n\n");

    // The one encoder of the program: its tables and the scratch of every thread.
    MappedContext<Encoder> mapped;
    if (!map_context("tavik", mapped, thread_count(DEFAULT_MAX_THREADS, "tavik"))) {
        return 1;
    }
    Encoder& encoder = *mapped;
    reset(encoder);
    const CpuFeatures features = detect_cpu_features();

    platform::FileHandle input;
    std::uint64_t size = 0;
    if (!open_input("tavik", input_name, input, size)) {
        return 1;
    }
    // A pipe, a FIFO, a device or a file that reports no size is copied while it is counted.
    Input source;
    source.open(fileno(input.get()));
    if (source.size() > UINT32_MAX) {
        platform::say("\nERROR:  %s -- File too large (4 GiB or more)!\n", input_name);
        explain_input_too_large(input_name, source.size());
        return 1;
    }
    const unsigned threads = threads_for_size(mapped.threads(), source.size());

    platform::say("(1) Getting Frequency Counts.\n");
    if (const CompressorFailure failure = count_frequencies(encoder, source, threads, features)) {
        if (failure.what == What::too_large) {
            platform::say("\nERROR:  %s -- File too large (4 GiB or more)!\n", input_name);
        } else if (failure.what == What::copy) {
            report_copy_failed("tavik", input_name, failure.reason);
        } else {
            report_input_changed("tavik", input_name, input.get(), source.size(), failure.reason);
        }
        return 1;
    }
    platform::say("(2) Building Initial Heap.\n");
    build_heap(encoder);
    platform::say("(3) Building the Code Tree.\n");
    build_code_tree(encoder);
    platform::say("(4) Generating the Code Table.\n");
    UnlimitedCode unlimited{};
    const bool fits = !make_code_table(encoder);
    if (!fits && !limit_lengths) {
        platform::say("ERROR!  Code Value Out of Range. Cannot Compress.\n");
        explain_code_too_long(input_name, output_name, encoder.frequency_table.data(),
                              encoder.parent_links.data(), encoder.raw_length);
        return 1;
    }
    if (!fits) {
        unlimited =
            measure_unlimited_code(encoder.frequency_table.data(), encoder.parent_links.data());
        make_limited_code_table(encoder.frequency_table.data(), encoder.code_table,
                                encoder.code_lengths);
    }
    platform::say("(5) Compressing & Creating the Output File.\n");
    platform::OutputFile output;
    if (!open_output("tavik", output_name, input.get(), output)) {
        return 1;
    }
    std::fflush(platform::message_stream());
    std::uint8_t header[HEADER_SIZE];
    encode_header(encoder.raw_length, encoder.code_table, encoder.code_lengths, header);
    const CompressorFailure header_failure = write_header(output.descriptor(), header);
    const CompressorFailure failure =
        compress_file(encoder, source, output.descriptor(), threads, features);
    if (failure.what == What::input_changed) {
        report_input_changed("tavik", input_name, input.get(), encoder.raw_length, failure.reason);
        return 1;
    }
    const CompressorFailure write_failure = header_failure ? header_failure : failure;
    if (!output.finish()) {
        report_write_failed("tavik", output_name, errno);
        return 1;
    }
    if (write_failure) {
        report_write_failed("tavik", output_name,
                            write_failure.reason != 0 ? write_failure.reason : EIO);
        return 1;
    }
    // The report tells that the file was compressed: it follows once the archive is in place,
    // and a failure to put it there gives the error alone.
    if (!output.commit()) {
        report_write_failed("tavik", output_name, errno);
        return 1;
    }
    print_report(encoder.raw_length, encoder.compressed_length, fits ? nullptr : &unlimited);
    return 0;
}

}  // namespace compressor
