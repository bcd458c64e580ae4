// tavik's two passes over its input: the frequency count, and the second reading that packs the
// codes into the bit stream.
#pragma once

#include <cstdio>

#include "compressor/common/cpu_features.h"
#include "compressor/common/input.h"
#include "compressor/encode/encoder.h"

namespace compressor {

enum class ReadResult {
    ok,
    read_failed,  // an error reading the input
    too_large,    // 4 GiB or more
    copy_failed,  // the copy of an input that can be read only once could not be written
};

// The first reading: counts the input to its end into frequency_table, sets raw_length and
// remembers a hash of what it read. A sequential input is copied as it is read, and `input`
// then reads the copy. Uses up to `threads` threads and the loops `features` allow.
ReadResult count_frequencies(Encoder& encoder, InputSource& input, unsigned threads,
                             const CpuFeatures& features);

enum class CompressResult {
    ok,
    input_changed,  // the second reading gave other bytes than the first (or an error)
    write_failed,
};

// Requires that make_code_table succeeded. Reads raw_length bytes again, writes the bit stream to
// `output` (which stands behind the header) and sets compressed_length. The final byte always
// follows: the partly filled byte with its unfilled bits 0, or, when only one byte value occurs
// (no code bits at all), that value itself, so the file says which value it was. The file is the
// same for any number of threads and any unit size. The packing tables are made here, with the
// loops that `features` allow.
CompressResult compress_file(Encoder& encoder, const InputSource& input, std::FILE* output,
                             unsigned threads, const CpuFeatures& features);

}  // namespace compressor
