// pyrenc <input image> <output file>: writes the image as a two-level pyramid.
#include <string>

#include "image_support/converter_driver.h"
#include "image_support/image_hints.h"
#include "image_support/image_program.h"
#include "image_support/tga_header.h"
#include "platform/os/program_help.h"
#include "pyramid_encoder/pyramid_transform.h"

namespace {

// Binds the pyramid transform to the shared converter driver. pyramid_transform is overloaded, and
// the parameter type of run_converter selects which overload is passed.
int encode(int argc, char** argv, image_support::ImageRun& run) {
    return image_support::run_converter(argc, argv, pyramid_encoder::pyramid_transform, run);
}

}  // namespace

int main(int argc, char** argv) {
    // The string is static because help keeps only the pointer from c_str(), which is valid as
    // long as the string lives and is unchanged. It is built at run time, since the example
    // command comes from a function call.
    static const std::string paragraph =
        "Reads a colour-mapped TGA image of at most 320 x 200 pixels, one byte per\n"
        "pixel, its height a multiple of 4, and writes it as a lossless two-level\n"
        "average/difference pyramid, which pyrview shows coarse rows first. The work is\n"
        "shown on an emulated 320 x 200 screen (in a window, in the terminal, or\n"
        "nowhere from a script); a key press ends the program. ImageMagick makes a\n"
        "fitting image from any picture:\n  " +
        image_support::fitting_tga_command("photo.jpg", "photo.tga");
    const platform::ProgramHelp help = {"pyrenc", "pyrenc <input image> <output file>",
                                        paragraph.c_str()};
    // The encoder goes in as a callback, and the result becomes the exit status.
    return image_support::run_image_program(encode, argc, argv, &help);
}
