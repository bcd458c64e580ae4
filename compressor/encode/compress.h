// tavik's two passes over its input: the frequency count, and the second reading that packs the
// codes into the bit stream.
#pragma once

#include "compressor/common/cpu_features.h"
#include "compressor/common/failure.h"
#include "compressor/common/input.h"
#include "compressor/encode/encoder.h"

namespace compressor {

// The first reading: counts the input to its end into frequency_table, sets raw_length and
// remembers in `input` a hash of what it read. A sequential input is copied as it is read,
// and `input` then reads the copy. Uses up to `threads` threads and the loops `features` allow.
// Fails with read (a read failed), input_changed (the file grew while it was read), too_large (4
// GiB or more) or copy (the copy could not be written).
CompressorFailure count_frequencies(Encoder& encoder, Input& input, unsigned threads,
                                    const CpuFeatures& features);

// Requires that make_code_table succeeded. Reads raw_length bytes again, writes the bit stream to
// the output open on descriptor `output` (which stands behind the header) and sets
// compressed_length. The final byte always follows: the partly filled byte with its unfilled bits
// 0, or, when only one byte value occurs (no code bits at all), that value itself, so the file says
// which value it was. The file is the same for any number of threads and any unit size. The packing
// tables are made here, with the loops that `features` allow. Fails with input_changed (the second
// reading gave other bytes than the first, or a read failed) or write.
CompressorFailure compress_file(Encoder& encoder, const Input& input, int output, unsigned threads,
                                const CpuFeatures& features);

}  // namespace compressor
