#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "compressor/compressor_hints.h"
#include "compressor/decoder.h"
#include "compressor/driver_files.h"
#include "compressor/file_format.h"
#include "compressor/tavik.h"
#include "platform/explain.h"
#include "platform/files.h"

namespace compressor {

namespace {

DecodeTables decode_tables;

}  // namespace

int run_untavik(int argc, char** argv) {
    if (argc != 3) {
        std::printf("Usage:  UNTAVIK <input filename> <output filename>\n\n");
        platform::explain_usage("untavik", "the file written by tavik and the file to restore");
        return 1;
    }
    const char* input_name = argv[1];
    const char* output_name = argv[2];
    std::printf("\nUNTAVIK:  Huffman Code Decompression Program.");
    std::printf("\n        Release 2026-12-21, Version 1.0\n\n");

    platform::FileHandle input;
    std::uint64_t file_size = 0;
    if (!open_input("untavik", input_name, input, file_size)) {
        return 1;
    }

    std::printf("(1) Reading the Header.\n");
    std::uint8_t header_bytes[HEADER_SIZE];
    fseeko(input.get(), 0, SEEK_SET);
    if (file_size < HEADER_SIZE ||
        std::fread(header_bytes, 1, HEADER_SIZE, input.get()) != HEADER_SIZE) {
        std::printf("%s", describe(DecodeStatus::header_short));
        explain_not_an_archive(input_name, input.get(), file_size, DecodeStatus::header_short);
        return 1;
    }
    StreamHeader header;
    parse_header(header_bytes, header);
    const std::uint64_t stream_bytes = file_size - HEADER_SIZE;

    std::printf("(2) Checking the Code Table.\n");
    DecodeStatus status = check_codes(header);
    if (status == DecodeStatus::ok) {
        status = check_stream_size(header, stream_bytes);
    }
    if (status != DecodeStatus::ok) {
        std::printf("%s", describe(status));
        explain_not_an_archive(input_name, input.get(), file_size, status);
        return 1;
    }
    std::printf("(3) Building the Decoding Tables.\n");
    build_decode_tables(header, decode_tables);

    std::printf("(4) Decompressing & Creating the Output File.\n");
    platform::OutputFile output;
    if (!open_output("untavik", output_name, input.get(), output)) {
        return 1;
    }
    std::fflush(stdout);
    errno = 0;
    status = decode_stream(header, decode_tables, input.get(), stream_bytes, output.stream());
    if (status == DecodeStatus::read_failed) {
        std::printf("\nERROR:  %s -- Read error, or the file changed while being read!\n",
                    input_name);
        explain_input_short("untavik", input_name, input.get());
        return 1;
    }
    int error = errno;  // why a write failed, before closing can overwrite it
    const bool closed = output.finish();
    if (status == DecodeStatus::ok && !closed) {
        status = DecodeStatus::write_failed;
        error = errno;
    }
    if (status == DecodeStatus::write_failed) {
        std::printf("\nERROR: Couldn't write output file %s\n", output_name);
        platform::explain_write_failure("untavik", output_name, error);
        return 1;
    }
    if (status != DecodeStatus::ok) {
        std::printf("%s", describe(status));
        explain_not_an_archive(input_name, input.get(), file_size, status);
        return 1;
    }
    std::printf("\nCompressed characters   : %lu\n", static_cast<unsigned long>(file_size));
    std::printf("Restored characters     : %lu\n", static_cast<unsigned long>(header.raw_length));
    // Printed before the restored file takes the output's place: a reader gone away (SIGPIPE)
    // ends the run with the output path as it was.
    std::fflush(stdout);
    if (!output.commit()) {
        error = errno;
        std::printf("\nERROR: Couldn't write output file %s\n", output_name);
        platform::explain_write_failure("untavik", output_name, error);
        return 1;
    }
    return 0;
}

}  // namespace compressor
