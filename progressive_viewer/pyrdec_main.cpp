// pyrdec <pyramid file> <output image>: writes the TGA image a pyramid file was made from.
#include "image_support/decoder_driver.h"
#include "image_support/image_format.h"
#include "image_support/image_program.h"
#include "image_support/tga_header.h"
#include "platform/os/program_help.h"
#include "progressive_viewer/pyramid_decoder.h"

namespace {
int decode(int argc, char** argv, image_support::ImageRun& run) {
    // The fields go by position, and several neighbours are plain strings, so two swapped ones
    // would still compile. The first offset, name and program belong to the pyramid format this
    // program reads, the second set to the interlaced one.
    static constexpr image_support::Decoder PYRAMID = {
        "pyrdec",
        "the pyramid file to read and the TGA image to write",
        image_support::PYRAMID_TYPE_OFFSET,
        "a pyramid file",
        "pyrenc",
        progressive_viewer::rebuild_pyramid_rows,
        image_support::INTERLACE_TYPE_OFFSET,
        "an interlaced file",
        "ilvdec"};
    return image_support::run_decoder(argc, argv, PYRAMID, run);
}

// Neighbouring literals join without a separator, so each line of the text needs its own newline.
constexpr platform::ProgramHelp HELP = {
    "pyrdec", "pyrdec <pyramid file> <output image>",
    "Writes the TGA image that pyrenc made a pyramid file from: the header without\n"
    "the pyramid's type mark, the colour map, and every row rebuilt exactly from\n"
    "the averages and differences. Nothing is shown. A file that is not a pyramid\n"
    "file, or one cut short, is refused and no output is left behind."};

}  // namespace

// decode is handed over, not called here: run_image_program supplies its ImageRun, and the status
// it returns becomes the exit status.
int main(int argc, char** argv) {
    return image_support::run_image_program(decode, argc, argv, &HELP);
}
