// Decoding a compressed file as its bytes arrive, front to back, in constant memory: from a pipe,
// a socket or a device, or from any prefix of a file. Each call takes the next bytes of the file
// and hands on at once every restored byte whose whole code has arrived; a code cut by the end of
// what has come waits for its last bits. untavik decodes its sequential inputs this way, and the
// progressive experiment decodes prefixes of files with it.
//
// Use:
//     static StreamDecoder d;           // about 2 MiB, most of it touched only as needed
//     start_stream(d, detect_cpu_features());
//     for each block that arrives:  failure = feed_stream(d, block, size, sink);
//     at the end of the input:      failure = end_stream(d);
// feed_stream takes the header first and checks its codes as soon as its 772 bytes are in
// (header_taken() and the failure tell); then the stream. A failure ends the decoding: later
// calls return it again and take nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compressor/common/cpu_features.h"
#include "compressor/common/failure.h"
#include "compressor/common/file_format.h"
#include "compressor/decode/decode_tables.h"

namespace compressor {

// Where the restored bytes go, in order, in blocks of at most STREAM_OUTPUT_CAPACITY bytes; the
// block is the decoder's and is overwritten after put() returns. A failure that put() returns
// ends the decoding with it.
class RestoredSink {
  public:
    virtual CompressorFailure put(const std::uint8_t* data, std::size_t size) = 0;

  protected:
    ~RestoredSink() = default;
};

// Stream bytes decoded in one go (a call's bytes are taken in pieces of this size), and the most
// restored bytes handed on in one block.
inline constexpr std::size_t STREAM_WINDOW_CAPACITY = 128 * 1024;
inline constexpr std::size_t STREAM_OUTPUT_CAPACITY = 1024 * 1024;

enum class StreamStage : std::uint8_t {
    header,  // taking the 772 bytes of the header
    codes,   // decoding codes of the stream
    ending,  // every byte restored: only the final byte may still come
    ended,   // failed: `failure` tells why
};

struct StreamDecoder {
    StreamHeader header;
    DecodeTables tables;
    StreamStage stage;
    CompressorFailure failure;  // why the decoding ended, when it failed
    bool codes_taken;           // the header is in and its codes passed the checks
    bool filler_bad;            // the final byte's unused bits are not 0 (reported at the end)
    CpuFeatures features;
    std::uint64_t taken;       // bytes of the file taken so far, header included
    std::uint64_t restored;    // restored bytes handed on so far
    std::uint64_t final_byte;  // in `ending`: the index in the stream of its final byte
    // The stream bytes not yet decoded: window[0] is stream byte `window_base`, the next code
    // begins at bit `bit` of the window, and `held` bytes are in it.
    std::uint64_t window_base;
    std::uint64_t bit;
    std::size_t held;
    std::uint32_t header_held;
    std::uint8_t header_bytes[HEADER_SIZE];
    // The window leaves 64 bytes behind its capacity for the loops' reads past the last code.
    alignas(64) std::uint8_t window[STREAM_WINDOW_CAPACITY + 64];
    // Behind the capacity: the bytes a lookup writes past its symbols.
    alignas(64) std::uint8_t output[STREAM_OUTPUT_CAPACITY + 64];
};

// Readies `d` for a new file, decoding with the loops `features` allow.
void start_stream(StreamDecoder& d, const CpuFeatures& features);

// Takes the next `size` bytes of the file, and hands on to `sink` every byte they complete.
// Succeeds while the file is right so far; otherwise fails with the check that failed
// (header_short never: that shows only at the end): a code table that is not one (as
// check_codes finds, at once when the header is in), stream_too_long once a byte arrives behind
// the final one, or what the sink gave when it refused a block.
CompressorFailure feed_stream(StreamDecoder& d, const std::uint8_t* data, std::size_t size,
                              RestoredSink& sink);

// The file has ended: success when every byte was restored and the stream ended right; otherwise
// header_short, stream_short or filler_not_zero (or the failure that ended the decoding before).
CompressorFailure end_stream(StreamDecoder& d);

// Whether the whole header is in and its codes passed the checks: from then on `header` holds
// it, and the restored bytes follow.
inline bool header_taken(const StreamDecoder& d) {
    return d.codes_taken;
}

}  // namespace compressor
