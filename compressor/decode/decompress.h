// untavik's road from the compressed file to the restored one: read the header, check it, build
// the decoding tables, decode the stream. The program, its tests and the fuzzer all take it.
#pragma once

#include <cstdint>

#include "compressor/common/cpu_features.h"
#include "compressor/common/failure.h"
#include "compressor/common/file_format.h"
#include "compressor/decode/decoder.h"

namespace compressor {

// What the caller does on the road: something before each of the four steps (1 reading the
// header, 2 checking the codes, 3 building the tables, 4 decoding), and opening the output at
// the start of step 4.
class DecompressSteps {
  public:
    virtual void begin_step(int step) = 0;
    // Opens the file to write the restored bytes to, its descriptor in `output`; a failure
    // (output_refused, its message printed already) ends the decompression with it.
    virtual CompressorFailure open_output(int& output) = 0;

  protected:
    ~DecompressSteps() = default;
};

// The whole road over the compressed file open on `input_fd` (read by position, from offset 0),
// `file_size` bytes long. Decodes with up to `threads` threads and the loops `features` allow.
// Fails with a check of the file's contents, read, write, or what open_output() gave.
CompressorFailure decompress(Decoder& decoder, int input_fd, std::uint64_t file_size,
                             DecompressSteps& steps, unsigned threads, const CpuFeatures& features);

// The steps one by one.
CompressorFailure read_header(Decoder& decoder, int input_fd, std::uint64_t file_size);
CompressorFailure check_header(const Decoder& decoder);
void build_tables(Decoder& decoder, const CpuFeatures& features);
// Writes header.raw_length bytes to the output open on descriptor `output`; the header must have
// passed check_header.
CompressorFailure decode_stream(Decoder& decoder, int input_fd, int output, unsigned threads);

}  // namespace compressor
