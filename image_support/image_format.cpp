/*
 * Mark arithmetic wraps in eight bits, so subtracting an offset exactly undoes adding it; a byte
 * counts as a mark when the subtraction lands in ACCEPTED_TYPES.
 */
#include "image_support/image_format.h"

#include <cstdio>

namespace image_support {

bool accepted_type(std::uint8_t type) {
    for (std::uint8_t t : ACCEPTED_TYPES) {
        if (t == type) {
            return true;
        }
    }
    return false;
}

bool run_length_type(std::uint8_t type) {
    return type >= 9 && type <= 11;
}

std::uint8_t marked_type(std::uint8_t type, std::uint8_t type_offset) {
    return static_cast<std::uint8_t>(type + type_offset);
}

bool unmarked_type(std::uint8_t marked, std::uint8_t type_offset, std::uint8_t& raw_type) {
    // Mark 138 with offset 128 gives 10, which is accepted, so raw_type becomes 2; mark 5 wraps to
    // 133 and is refused with raw_type untouched.
    const std::uint8_t type = static_cast<std::uint8_t>(marked - type_offset);
    if (!accepted_type(type)) {
        return false;
    }
    raw_type = run_length_type(type) ? static_cast<std::uint8_t>(type - 8) : type;
    return true;
}

bool has_mark(std::uint8_t marked, std::uint8_t type_offset) {
    std::uint8_t raw = 0;
    return unmarked_type(marked, type_offset, raw);
}

void list_marks(std::uint8_t type_offset, char* out, int size) {
    int used = 0;
    out[0] = '\0';
    // snprintf returns the length it wanted, so used can pass size after a truncation; this test
    // then stops before size - used turns negative.
    for (int i = 0; i < ACCEPTED_TYPE_COUNT && used >= 0 && used < size; ++i) {
        const char* separator = i == 0 ? "" : (i == ACCEPTED_TYPE_COUNT - 1 ? " or " : ", ");
        used += std::snprintf(out + used, static_cast<std::size_t>(size - used), "%s%d", separator,
                              marked_type(ACCEPTED_TYPES[i], type_offset));
    }
}

}  // namespace image_support
