// The facts of the image files in one place: the TGA image types the encoders take, the marks
// the two encoders add to the type, and what removes a mark again. Both encoders, the viewer, the
// decoders and the hints read them here.
#pragma once

#include <cstdint>

namespace image_support {

// The TGA types the encoders take: colour-mapped, true-colour and black-and-white, raw (1, 2, 3)
// and run-length encoded (9, 10, 11).
inline constexpr std::uint8_t ACCEPTED_TYPES[] = {1, 2, 3, 9, 10, 11};
inline constexpr int ACCEPTED_TYPE_COUNT = sizeof ACCEPTED_TYPES;

// What each encoder adds, modulo 256, to the image type of the header it writes.
inline constexpr std::uint8_t PYRAMID_TYPE_OFFSET = 128;
inline constexpr std::uint8_t INTERLACE_TYPE_OFFSET = 129;

bool accepted_type(std::uint8_t type);

// Types 9, 10 and 11: the pixels come in run-length packets.
bool run_length_type(std::uint8_t type);

// `type` with `type_offset` added, modulo 256: the mark an encoder writes.
std::uint8_t marked_type(std::uint8_t type, std::uint8_t type_offset);

// True when `marked` is an accepted type plus `type_offset`; `raw_type` then gets the type it
// stands for, written raw (1, 2, 3, 9, 10, 11 give 1, 2, 3, 1, 2, 3).
bool unmarked_type(std::uint8_t marked, std::uint8_t type_offset, std::uint8_t& raw_type);

// True when `marked` is a mark of the encoder with `type_offset`.
bool has_mark(std::uint8_t marked, std::uint8_t type_offset);

// The marks of the encoder with `type_offset`, in order, as "129, 130, 131, 137, 138 or 139".
void list_marks(std::uint8_t type_offset, char* out, int size);

}  // namespace image_support
