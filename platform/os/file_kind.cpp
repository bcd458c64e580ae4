/*
 * Tests the start of a buffer against a table of fixed marks, then against two formats that need a
 * computed check, and returns the first match. Each test compares its reach with the byte count
 * before reading, so a short or empty buffer just fails to match. The result points into constant
 * tables that last for the whole run, so the caller frees nothing.
 */
#include "platform/os/file_kind.h"

#include <cstring>

namespace platform {

namespace {

// A kind recognised by fixed bytes at a fixed place; a second mark, when given, must be there
// too.
struct Signature {
    FileKind kind;
    std::size_t offset;
    const char* mark;
    std::size_t mark_size;
    std::size_t second_offset;
    const char* second_mark;
    std::size_t second_size;
};

// The size comes from sizeof, not strlen, because some marks hold zero bytes: "II*\0" counts as 4,
// where strlen would stop at 3. This works only on a string literal or array, not on a pointer.
#define MARK(s) s, sizeof(s) - 1
#define NO_SECOND 0, nullptr, 0

// Two literals are split because a hex escape takes in every hex digit after it: "\x7F" joined to
// "ELF" would swallow the E.
constexpr Signature SIGNATURES[] = {
    {{"a PNG image", true}, 0, MARK("\x89PNG\r\n\x1a\n"), NO_SECOND},
    {{"a JPEG image", true}, 0, MARK("\xFF\xD8\xFF"), NO_SECOND},
    {{"a GIF image", true}, 0, MARK("GIF87a"), NO_SECOND},
    {{"a GIF image", true}, 0, MARK("GIF89a"), NO_SECOND},
    {{"a TIFF image", true}, 0, MARK("II*\0"), NO_SECOND},
    {{"a TIFF image", true}, 0, MARK("MM\0*"), NO_SECOND},
    {{"a WebP image", true}, 0, MARK("RIFF"), 8, MARK("WEBP")},
    {{"a Photoshop image", true}, 0, MARK("8BPS"), NO_SECOND},
    {{"a GIMP image", true}, 0, MARK("gimp xcf"), NO_SECOND},
    {{"a HEIF image", true}, 4, MARK("ftypheic"), NO_SECOND},
    {{"a HEIF image", true}, 4, MARK("ftypheix"), NO_SECOND},
    {{"a HEIF image", true}, 4, MARK("ftypmif1"), NO_SECOND},
    {{"an AVIF image", true}, 4, MARK("ftypavif"), NO_SECOND},
    {{"a JPEG 2000 image", true}, 0, MARK("\0\0\0\x0CjP  \r\n\x87\n"), NO_SECOND},
    {{"a JPEG XL image", true}, 0, MARK("\xFF\x0A"), NO_SECOND},
    {{"a JPEG XL image", true}, 0, MARK("\0\0\0\x0CJXL \r\n\x87\n"), NO_SECOND},
    {{"a QOI image", true}, 0, MARK("qoif"), NO_SECOND},
    {{"a gzip-compressed file", false}, 0, MARK("\x1F\x8B"), NO_SECOND},
    {{"a bzip2-compressed file", false}, 0, MARK("BZh"), NO_SECOND},
    {{"an xz-compressed file", false},
     0,
     MARK("\xFD"
          "7zXZ\0"),
     NO_SECOND},
    {{"a zstd-compressed file", false}, 0, MARK("\x28\xB5\x2F\xFD"), NO_SECOND},
    {{"a ZIP archive", false}, 0, MARK("PK\x03\x04"), NO_SECOND},
    {{"a 7z archive", false}, 0, MARK("7z\xBC\xAF\x27\x1C"), NO_SECOND},
    {{"a PDF document", false}, 0, MARK("%PDF-"), NO_SECOND},
    {{"an ELF program or library", false},
     0,
     MARK("\x7F"
          "ELF"),
     NO_SECOND},
};

#undef MARK
#undef NO_SECOND

bool has_mark(const std::uint8_t* bytes, std::size_t count, std::size_t offset, const char* mark,
              std::size_t size) {
    // The bound is tested first, so memcmp never reads past the buffer: a mark of 8 bytes at
    // offset 4 needs count to be at least 12.
    return offset + size <= count && std::memcmp(bytes + offset, mark, size) == 0;
}

constexpr FileKind BMP{"a BMP image", true};
constexpr FileKind NETPBM{"a Netpbm image (PBM, PGM, PPM or PAM)", true};

// "BM", and at offset 14 the size of one of the header versions BMP files use.
bool is_bmp(const std::uint8_t* b, std::size_t count) {
    if (count < 18 || b[0] != 'B' || b[1] != 'M') {
        return false;
    }
    // Little-endian, whatever the host's byte order: 28 00 00 00 in hex gives 40, which is in the
    // list below.
    const unsigned size =
        unsigned{b[14]} | unsigned{b[15]} << 8 | unsigned{b[16]} << 16 | unsigned{b[17]} << 24;
    constexpr unsigned HEADER_SIZES[] = {12, 40, 52, 56, 64, 108, 124};
    for (unsigned known : HEADER_SIZES) {
        if (size == known) {
            return true;
        }
    }
    return false;
}

// "P1" to "P7" followed by white space.
bool is_netpbm(const std::uint8_t* b, std::size_t count) {
    // strchr also finds the terminating zero of its string, so a zero third byte has to be ruled
    // out separately. "P6\n" passes, "P6x" does not.
    return count >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7' &&
           std::strchr(" \t\r\n", b[2]) != nullptr && b[2] != '\0';
}

}  // namespace

const FileKind* known_file_kind(const std::uint8_t* bytes, std::size_t count) {
    // By reference, since the address returned must be that of the table's entry, not of a loop
    // copy.
    for (const Signature& s : SIGNATURES) {
        if (has_mark(bytes, count, s.offset, s.mark, s.mark_size) &&
            (s.second_mark == nullptr ||
             has_mark(bytes, count, s.second_offset, s.second_mark, s.second_size))) {
            return &s.kind;
        }
    }
    if (is_bmp(bytes, count)) {
        return &BMP;
    }
    if (is_netpbm(bytes, count)) {
        return &NETPBM;
    }
    return nullptr;
}

}  // namespace platform
