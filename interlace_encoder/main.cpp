// ilvenc <input image> <output file>: writes the image's rows in four interlaced bands.
#include <string>

#include "image_support/converter_driver.h"
#include "image_support/image_hints.h"
#include "image_support/image_program.h"
#include "image_support/tga_header.h"
#include "interlace_encoder/interlace_transform.h"
#include "platform/os/program_help.h"

namespace {

// interlace_transform has two overloads; the parameter type of run_converter settles which one is
// passed.
int encode(int argc, char** argv, image_support::ImageRun& run) {
    return image_support::run_converter(argc, argv, interlace_encoder::interlace_transform, run);
}

}  // namespace

int main(int argc, char** argv) {
    // Part of the text comes from fitting_tga_command at run time, so it is built as a std::string
    // and not as a constant. `help` is given only the pointer from c_str(), so the string must
    // stay alive and unchanged for as long as run_image_program may use the help.
    static const std::string paragraph =
        "Reads a colour-mapped TGA image of at most 320 x 200 pixels, one byte per\n"
        "pixel, its height a multiple of 4, and writes its rows unchanged in four\n"
        "interlaced bands (rows 0, 4, 8, ..., then 1, 5, 9, ..., then 2, 6, ..., then\n"
        "3, 7, ...), the pyramid's row order without its arithmetic. The work is shown\n"
        "on an emulated 320 x 200 screen (in a window, in the terminal, or nowhere from\n"
        "a script); a key press ends the program. ImageMagick makes a fitting image\n"
        "from any picture:\n  " +
        image_support::fitting_tga_command("photo.jpg", "photo.tga");
    const platform::ProgramHelp help = {"ilvenc", "ilvenc <input image> <output file>",
                                        paragraph.c_str()};
    return image_support::run_image_program(encode, argc, argv, &help);
}
