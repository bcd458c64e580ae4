// pyrview <pyramid file>: shows a pyramid file coarse to exact.
#include "image_support/image_program.h"
#include "image_support/tga_header.h"
#include "platform/os/program_help.h"
#include "progressive_viewer/view_pyramid.h"

namespace {

// The program's name and its usage line come first, then the description as one string, whose line
// breaks are the written newlines alone.
constexpr platform::ProgramHelp HELP = {
    "pyrview", "pyrview <pyramid file>",
    "Shows a pyramid file written by pyrenc on an emulated 320 x 200 screen (in a\n"
    "window, in the terminal, or nowhere from a script): each coarse row four\n"
    "times, then three passes to the exact image. It then waits for a key press,\n"
    "which is left for the shell: in a terminal press Enter, as any other key\n"
    "reaches the shell's next command line. A file still arriving through a pipe\n"
    "or FIFO is shown as it comes. With several arguments the last one is the file."};

}  // namespace

// The viewer is passed as a function together with its help, and the result of run_image_program
// is the exit status a calling script sees.
int main(int argc, char** argv) {
    return image_support::run_image_program(progressive_viewer::run_viewer, argc, argv, &HELP);
}
