#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "compressor/common/cpu_features.h"
#include "compressor/common/file_format.h"
#include "compressor/common/input.h"
#include "compressor/common/threads.h"
#include "compressor/compressor_hints.h"
#include "compressor/decode/decoder.h"
#include "compressor/decode/decompress.h"
#include "compressor/driver_files.h"
#include "compressor/tavik.h"
#include "compressor/untavik_stream.h"
#include "platform/os/explain.h"
#include "platform/os/files.h"
#include "platform/os/message_stream.h"

namespace compressor {

namespace {

// untavik's part on the road: the step messages, and the output, opened at step 4.
class UntavikSteps : public DecompressSteps {
  public:
    UntavikSteps(const char* output_name, std::FILE* input)
        : output_name_(output_name), input_(input) {}

    void begin_step(int step) override {
        switch (step) {
            case 1:
                platform::say("(1) Reading the Header.\n");
                break;
            case 2:
                platform::say("(2) Checking the Code Table.\n");
                break;
            case 3:
                platform::say("(3) Building the Decoding Tables.\n");
                break;
            // Any number but 1 to 3 lands here, so a further step needs a case of its own above.
            default:
                platform::say("(4) Decompressing & Creating the Output File.\n");
                break;
        }
    }

    CompressorFailure open_output(int& fd) override {
        if (!compressor::open_output("untavik", output_name_, input_, output)) {
            return {What::output_refused, 0};
        }
        std::fflush(platform::message_stream());
        fd = output.descriptor();
        return SUCCEEDED;
    }

    // Public because run_untavik finishes and commits it after decompress() has returned.
    platform::OutputFile output;

  private:
    const char* output_name_;
    std::FILE* input_;
};

}  // namespace

int run_untavik(int argc, char** argv) {
    if (argc != 3) {
        platform::say("Usage:  UNTAVIK <input filename> <output filename>\n\n");
        platform::explain_usage("untavik", "the file written by tavik and the file to restore");
        return 1;
    }
    const char* input_name = argv[1];
    const char* output_name = argv[2];
    platform::choose_message_stream(output_name);
    platform::say("\nUNTAVIK:  Huffman Code Decompression Program.");
    platform::say("\n        Release 2026-12-21, Version 1.0\n\n");

    platform::FileHandle input;
    std::uint64_t file_size = 0;
    if (!open_input("untavik", input_name, input, file_size)) {
        return 1;
    }

    // A pipe, a FIFO, a device or a file that reports no size is decoded as it arrives.
    const int input_fd = fileno(input.get());
    Input source;
    source.open(input_fd);
    if (source.sequential()) {
        return run_untavik_stream(input_name, output_name, input.get());
    }

    // The one decoder of the program: its tables and the scratch of every thread.
    MappedContext<Decoder> mapped;
    if (!map_context("untavik", mapped, thread_count(DECODE_DEFAULT_MAX_THREADS, "untavik"))) {
        return 1;
    }
    Decoder& decoder = *mapped;
    reset(decoder);

    UntavikSteps steps(output_name, input.get());
    const CompressorFailure failure =
        decompress(decoder, input_fd, file_size, steps,
                   threads_for_size(mapped.threads(), file_size), detect_cpu_features());
    if (failure.what == What::output_refused) {
        return 1;
    }
    if (failure.what == What::read || failure.what == What::input_changed) {
        report_input_changed("untavik", input_name, input.get(), file_size, failure.reason);
        return 1;
    }
    if (refuses_contents(failure.what)) {
        platform::say("%s", refusal_message(failure.what));
        explain_not_an_archive(input_name, input.get(), file_size, failure.what);
        return 1;
    }
    const bool closed = steps.output.finish();
    if (failure) {
        report_write_failed("untavik", output_name, failure.reason);
        return 1;
    }
    if (!closed) {
        report_write_failed("untavik", output_name, errno);
        return 1;
    }
    // The sizes tell that the file was restored: they follow once it is in place.
    if (!steps.output.commit()) {
        report_write_failed("untavik", output_name, errno);
        return 1;
    }
    platform::say("\nCompressed characters   : %lu\n", static_cast<unsigned long>(file_size));
    platform::say("Restored characters     : %lu\n",
                  static_cast<unsigned long>(decoder.header.raw_length));
    return 0;
}

}  // namespace compressor
