// The one value by which a step of tavik or untavik says that it failed: which step or check
// failed, and the system's reason when a call failed. Every pass returns it; the reason travels
// with it from the thread that met the failure to the driver, which alone turns it into the
// message, the reason on standard error and status 1.
#pragma once

#include <cstdint>

namespace compressor {

enum class What : std::uint8_t {
    none,            // nothing failed
    read,            // reading the input failed
    write,           // writing the output failed
    input_changed,   // the input gave other bytes, or another length, than it had before
    too_large,       // the input is 4 GiB or more
    copy,            // the copy of an input that can be read only once could not be written
    output_refused,  // the output could not be opened (its message is printed already)
    memory,          // not even one thread's context could be mapped
    code_too_long,   // a byte value's code would be longer than MAX_CODE_LENGTH bits
    // The checks of a compressed file.
    header_short,         // fewer bytes than the header
    length_out_of_range,  // a code length above MAX_CODE_LENGTH
    code_out_of_range,    // code bits beyond the code's length, or a code for an absent value
    not_prefix_code,      // one code begins another, or more codes than a tree can hold
    incomplete_code,      // the codes leave bit sequences that begin with none of them
    stream_short,         // the stream ends before raw_length bytes came out
    stream_too_long,      // bytes behind the final byte of the stream
    filler_not_zero,      // the unused bits of the final byte are not 0
};

struct CompressorFailure {
    What what = What::none;
    int reason = 0;  // the errno value of the call that failed, or 0
    // Whether something failed.
    explicit operator bool() const { return what != What::none; }
};

// No failure.
inline constexpr CompressorFailure SUCCEEDED{};

// Whether `what` is one of the checks of a compressed file's contents.
inline bool refuses_contents(What what) {
    return what >= What::header_short;
}

}  // namespace compressor
