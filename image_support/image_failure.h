// How a failure travels in the image programs: one value, ImageFailure, says what failed (for a
// refused image, which refusal it is) and, for a failed call, the system's reason. Transforms,
// the viewer and the decoders return it; `fatal` throws it, so that it unwinds to the program's
// main (image_program.h), files and the terminal restored by their owners on the way. Only the
// drivers turn it into the printed message and the hint on standard error.
#pragma once

#include <cstdint>

namespace image_support {

enum class ImageFault : std::uint8_t {
    none,
    short_header,       // fewer than 18 header bytes
    type_not_accepted,  // an image type the encoders do not take
    too_large,          // wider than 320 or taller than 200
    no_palette,         // no colour map
    pixel_depth,        // not one byte per pixel
    height,             // a height that is not a multiple of 4
    not_this_kind,      // a decoder's input whose type byte is none of its encoder's marks
    pixels_short,       // the file ends before the image's last pixel
    read_failed,        // a read failed; `reason` says why
};

struct ImageFailure {
    ImageFault what = ImageFault::none;
    int reason = 0;                 // for read_failed: the errno value of the failed read
    std::uint32_t pixels_read = 0;  // for pixels_short: the pixel bytes the file held

    bool failed() const { return what != ImageFault::none; }
    friend bool operator==(const ImageFailure&, const ImageFailure&) = default;
};

inline constexpr ImageFailure NO_FAILURE{};

// Messages of the refusals that stop an encoder (and the viewer, for too_large).
inline constexpr const char* MESSAGE_TOO_LARGE = "Can only handle images of dimension 320x200\n";
inline constexpr const char* MESSAGE_NO_PALETTE = "Image must have a palette\n";
inline constexpr const char* MESSAGE_PIXEL_DEPTH = "Can only handle images of one byte per pixel\n";
inline constexpr const char* MESSAGE_HEIGHT = "Image height must be a multiple of 4\n";

// The message of a refusal that stops the program (too_large, no_palette, pixel_depth, height);
// nullptr for any other fault.
const char* refusal_message(ImageFault what);

// Back to text mode, then throws ImageFailure{what}, which main turns into the message with a
// line break added and exit status 1. Files close on the way, keeping what was written.
[[noreturn]] void fatal(ImageFault what);

}  // namespace image_support
