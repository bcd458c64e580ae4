// What tavik and untavik add on standard error after the message of a failure: why, in terms of
// the file at hand, and what to do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "compressor/common/failure.h"

namespace compressor {

// tavik, after "Code Value Out of Range": the byte value whose code would be longest (from the
// leaves' counts and the parent links of the code tree), how often it occurs in how many bytes,
// how long its code would be, that codes are limited to 16 bits, and the command that
// compresses it with the code fitted to 16 bits.
void explain_code_too_long(const char* input_name, const char* output_name,
                           const std::int64_t* leaf_counts, const std::int16_t* links,
                           std::uint32_t input_bytes);

// tavik, after "File too large": the size and the limit of the format.
void explain_input_too_large(const char* input_name, std::uint64_t size);

// Either program, after the input gave other bytes than it had before (or a read failed): with
// a read's `reason` (an errno value), that; otherwise how it changed -- shorter, longer, or
// other bytes in the same size -- judged by its size now against `read_length`, the bytes it had
// when it was read.
void explain_input_changed(const char* program, const char* input_name, std::FILE* input,
                           std::uint64_t read_length, int reason);

// untavik's message for a refusal of the file's contents (`what` one of the header, code table
// and stream checks, as refuses_contents() tells). Ends with a line break.
const char* refusal_message(What what);

// untavik, after a refusal of the file's contents: what the file seems to be, judged by its
// first bytes and the check that failed, and what to give instead.
void explain_not_an_archive(const char* input_name, std::FILE* input, std::uint64_t file_size,
                            What what);

// The same for an input read only once: `first_bytes` holds its first `got` bytes (as many as
// came, up to the header's 772), of the `file_size` bytes read.
void explain_not_an_archive(const char* input_name, const std::uint8_t* first_bytes,
                            std::size_t got, std::uint64_t file_size, What what);

}  // namespace compressor
