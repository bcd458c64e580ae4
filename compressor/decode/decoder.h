// The decompressor's state for one run: the header, the decoding tables, and the scratch of each
// thread. Plain and of fixed size; untavik owns one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compressor/common/file_format.h"
#include "compressor/common/threads.h"
#include "compressor/decode/decode_lanes.h"
#include "compressor/decode/decode_tables.h"

namespace compressor {

// The stream is decoded in units of this many bytes at most. Unless a unit size is set, a run
// takes units of DECODE_UNIT_SPAN bytes over its threads, from DECODE_UNIT_LEAST up (the
// capacity on eight threads or fewer), and fewer where the codes are short: a unit gives at most
// DECODE_OUTPUT_CAPACITY bytes (one symbol for every `shortest` bits), so that what a thread
// holds stays bounded whatever the data. The unit does not depend on the input's size: what a
// run holds is the same for every input that fills its threads.
inline constexpr std::size_t DECODE_UNIT_CAPACITY = 128 * 1024;
inline constexpr std::size_t DECODE_UNIT_LEAST = 16 * 1024;
inline constexpr std::size_t DECODE_UNIT_SPAN = 1024 * 1024;
inline constexpr std::size_t DECODE_OUTPUT_CAPACITY = 512 * 1024;
// Bytes read before a unit, to guess where its first code begins; bytes read behind it, where
// its last code ends and where lookups near its end read defined bits.
inline constexpr std::size_t LEAD_BYTES = OVERLAP_BITS / 8;
inline constexpr std::size_t STREAM_PAD = 64;

// What one thread reads into and decodes into.
struct DecodeScratch {
    alignas(64) std::uint8_t stream[LEAD_BYTES + DECODE_UNIT_CAPACITY + STREAM_PAD];
    // The symbols of a unit, the codes running past its end, the gaps between the lanes side by
    // side and the bytes a lookup writes past its symbols.
    alignas(64) std::uint8_t output[DECODE_OUTPUT_CAPACITY + 1024];
};

struct Decoder {
    StreamHeader header;
    DecodeTables tables;
    std::uint64_t file_size;     // bytes in the compressed file
    std::uint64_t stream_bytes;  // bytes of it behind the header
    // Stream bytes per unit of work, 1 .. DECODE_UNIT_CAPACITY, or 0 for decode_stream to
    // choose; the result does not depend on it.
    std::size_t unit_size;
    DecodeScratch scratch[MAX_THREADS];
};

// Sets the sizes to zero and leaves the unit size to decode_stream, as at program start.
void reset(Decoder& decoder);

}  // namespace compressor
