/*
 * Starts the tavik program: it answers a request for help or version itself and leaves everything
 * else to run_tavik, whose result becomes the exit status.
 */
#include "compressor/tavik.h"
#include "platform/os/output_file.h"
#include "platform/os/program_help.h"

namespace {

// The 4,181 in the text follows from tree depth: a longest code of n bits needs a total count of
// at least Fibonacci number n + 2 (2 for 1 bit, 3 for 2 bits), so 17 bits need the 19th.
constexpr platform::ProgramHelp HELP = {
    "tavik", "tavik [--limit-lengths] <input filename> <output filename>",
    "Compresses the input with a static Huffman code built from its own byte counts\n"
    "and writes the output: a 772-byte header (the input's length and the code of\n"
    "every byte value), then the codes of the input's bytes, packed. It prints a\n"
    "line before each of its five steps and a report that ends with the percentage\n"
    "saved. Codes are limited to 16 bits: an input in which a byte value occurs at\n"
    "most once in 4,181 bytes (the 19th Fibonacci number) may need a longer code\n"
    "and is then refused, unless --limit-lengths is given: then tavik takes the\n"
    "best code whose codes all fit in 16 bits, and the report says what that cost;\n"
    "an input whose code fits gives the same file with the option or without it.\n"
    "untavik restores the input."};

}  // namespace

int main(int argc, char** argv) {
    // Comes before any file is opened, because open hands out the lowest free descriptor and a
    // file could otherwise take the number of a closed standard stream.
    platform::ensure_standard_descriptors();
    if (platform::answer_help_or_version(argc, argv, HELP)) {
        return 0;
    }
    return compressor::run_tavik(argc, argv);
}
