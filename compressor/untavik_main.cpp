/*
 * Sets up the process, answers help and version requests, and leaves the rest to run_untavik,
 * whose result is the exit status.
 */
#include "compressor/tavik.h"
#include "platform/os/output_file.h"
#include "platform/os/program_help.h"

namespace {

constexpr platform::ProgramHelp HELP = {
    "untavik", "untavik <input filename> <output filename>",
    "Restores a file written by tavik, byte for byte. A file that is not a tavik\n"
    "file, or one cut short, is refused with a message and no output is left\n"
    "behind. The format has no checksum, so not every damaged byte is caught: a\n"
    "changed byte in the codes can restore to different bytes without a message."};

}  // namespace

int main(int argc, char** argv) {
    // Comes before any file is opened: a file opened while descriptor 2 is closed could take that
    // number and receive the error messages.
    platform::ensure_standard_descriptors();
    if (platform::answer_help_or_version(argc, argv, HELP)) {
        return 0;
    }
    return compressor::run_untavik(argc, argv);
}
