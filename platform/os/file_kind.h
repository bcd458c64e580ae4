// Common kinds of file recognised by their first bytes, to tell a user who gave a program the
// wrong file what it was given.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct FileKind {
    const char* name;  // "a PNG image", "a gzip-compressed file", ...
    bool picture;      // a picture that ImageMagick's convert can read
};

// The kind of file that begins with `bytes` (`count` of them; 18 are enough for every kind
// known here); nullptr when it is none of them.
const FileKind* known_file_kind(const std::uint8_t* bytes, std::size_t count);

}  // namespace platform
