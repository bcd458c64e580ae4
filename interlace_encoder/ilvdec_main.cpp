// ilvdec <interlaced file> <output image>: writes the TGA image an interlaced file was made from.
#include "image_support/decoder_driver.h"
#include "image_support/image_format.h"
#include "image_support/image_program.h"
#include "image_support/tga_header.h"
#include "interlace_encoder/deinterlace.h"
#include "platform/os/program_help.h"

namespace {
int decode(int argc, char** argv, image_support::ImageRun& run) {
    // The values are matched to Decoder's members by position, and several neighbours are strings,
    // so two of them swapped would still compile. Each type offset stands with the words for its
    // kind of file and the program that goes with it; deinterlace_rows is the step that belongs to
    // the first.
    static constexpr image_support::Decoder INTERLACE = {
        "ilvdec",
        "the interlaced file to read and the TGA image to write",
        image_support::INTERLACE_TYPE_OFFSET,
        "an interlaced file",
        "ilvenc",
        interlace_encoder::deinterlace_rows,
        image_support::PYRAMID_TYPE_OFFSET,
        "a pyramid file",
        "pyrdec"};
    return image_support::run_decoder(argc, argv, INTERLACE, run);
}

// Only the \n marks break the lines of the text: the pieces are joined into one string.
constexpr platform::ProgramHelp HELP = {
    "ilvdec", "ilvdec <interlaced file> <output image>",
    "Writes the TGA image that ilvenc made an interlaced file from: the header\n"
    "without the interlace's type mark, the colour map, and the rows back in their\n"
    "own order. Nothing is shown. A file that is not an interlaced file, or one cut\n"
    "short, is refused and no output is left behind."};

}  // namespace

int main(int argc, char** argv) {
    return image_support::run_image_program(decode, argc, argv, &HELP);
}
