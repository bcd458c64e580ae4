#include "compressor/tavik.h"
#include "platform/os/output_file.h"
#include "platform/os/program_help.h"

namespace {

constexpr platform::ProgramHelp HELP = {
    "tavik", "tavik <input filename> <output filename>",
    "Compresses the input with a static Huffman code built from its own byte counts\n"
    "and writes the output: a 772-byte header (the input's length and the code of\n"
    "every byte value), then the codes of the input's bytes, packed. It prints a\n"
    "line before each of its five steps and a report that ends with the percentage\n"
    "saved. Codes are limited to 16 bits, so an input in which a byte value is far\n"
    "rarer than the rest (about one in 2,600 bytes) is refused. untavik restores\n"
    "the input."};

}  // namespace

int main(int argc, char** argv) {
    platform::ensure_standard_descriptors();
    if (platform::answer_help_or_version(argc, argv, HELP)) {
        return 0;
    }
    return compressor::run_tavik(argc, argv);
}
