// make_sample_tga <output.tga> [width height [type]]: writes the sample picture (320 x 200,
// type 1 unless told otherwise; type 9 is run-length encoded).
#include <cstdio>
#include <cstdlib>

#include "platform/os/output_file.h"
#include "tools/sample_image.h"

namespace {

// Accepts a whole decimal number from `low` to `high` and leaves `value` alone otherwise. Empty
// text fails because nothing was consumed, "12x" because of the "x", and a number too big for long
// because strtol returns the limit of long, which is outside the ranges used here.
bool parse(const char* text, int low, int high, int& value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > high) {
        return false;
    }
    value = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    platform::ensure_standard_descriptors();
    int width = 320;
    int height = 200;
    int type = 1;
    // Width and height come as a pair, so an output name with one number is refused.
    if (argc != 2 && argc != 4 && argc != 5) {
        std::fputs("Usage: make_sample_tga <output.tga> [width height [type]]\n", stderr);
        return 1;
    }
    if (argc >= 4 && (!parse(argv[2], 0, 320, width) || !parse(argv[3], 0, 200, height))) {
        std::fputs("make_sample_tga: width must be 0-320 and height 0-200\n", stderr);
        return 1;
    }
    // The range alone would let 2 to 8 through, hence the second test.
    if (argc == 5 && (!parse(argv[4], 1, 9, type) || (type != 1 && type != 9))) {
        std::fputs("make_sample_tga: type must be 1 (raw) or 9 (run-length)\n", stderr);
        return 1;
    }
    platform::OutputFile output;
    if (!output.open(argv[1])) {
        std::fprintf(stderr, "make_sample_tga: cannot open %s for writing\n", argv[1]);
        return 1;
    }
    // The order matters: commit() is reached only after the whole picture was written without an
    // error.
    if (!image_support::write_sample_tga(output.stream(), width, height, type) ||
        !output.commit()) {
        std::fprintf(stderr, "make_sample_tga: error writing %s\n", argv[1]);
        return 1;
    }
    return 0;
}
