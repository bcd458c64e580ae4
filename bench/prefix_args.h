// What the bench tools that replay a file's arrival share: the ascending byte counts they are
// given and the whole file read into a fixed buffer. Each failure prints "<tool>: ..." on
// standard error and returns false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace bench {

// At most this many byte counts on one command line.
constexpr int MAX_CUTS = 1000;

// Reads count decimal byte counts from args into cuts (room for MAX_CUTS); they must ascend.
inline bool parse_counts(const char* tool, char* const* args, int count, std::size_t* cuts) {
    if (count > MAX_CUTS) {
        std::fprintf(stderr, "%s: at most %d byte counts\n", tool, MAX_CUTS);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        const char* text = args[i];
        char* end = nullptr;
        const unsigned long long value = std::strtoull(text, &end, 10);
        if (end == text || *end != '\0' || text[0] == '-') {
            std::fprintf(stderr, "%s: byte counts must be ascending numbers\n", tool);
            return false;
        }
        cuts[i] = static_cast<std::size_t>(value);
        if (i > 0 && cuts[i] < cuts[i - 1]) {
            std::fprintf(stderr, "%s: byte counts must be ascending numbers\n", tool);
            return false;
        }
    }
    return true;
}

// Reads the whole file at path into buffer (capacity bytes) and sets size; a longer file is
// refused.
inline bool read_whole_file(const char* tool, const char* path, std::uint8_t* buffer,
                            std::size_t capacity, std::size_t& size) {
    std::FILE* in = std::fopen(path, "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "%s: cannot open %s\n", tool, path);
        return false;
    }
    size = std::fread(buffer, 1, capacity, in);
    const bool too_long = std::fgetc(in) != EOF;
    std::fclose(in);
    if (too_long) {
        std::fprintf(stderr, "%s: %s is longer than %zu bytes\n", tool, path, capacity);
        return false;
    }
    return true;
}

}  // namespace bench
