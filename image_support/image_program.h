// The main of every image program (pyrenc, ilvenc, pyrview, pyrstages, pyrdec, ilvdec): the
// standard descriptors, --help and --version, then the program's body, and a failure that
// unwound to here turned into its message and status 1.
#pragma once

#include "image_support/image_hints.h"
#include "platform/os/program_help.h"

namespace image_support {

// The body of a program, given the run it notes its file in.
using ProgramBody = int (*)(int argc, char** argv, ImageRun& run);

// Reopens closed standard descriptors, answers --help and --version (when `help` is given),
// then runs `body`. A refusal thrown by `fatal` becomes its message on the program's message
// stream and the hint about `run` on standard error; any other exception text mode, a message on
// standard error. Both end with status 1.
int run_image_program(ProgramBody body, int argc, char** argv,
                      const platform::ProgramHelp* help = nullptr);

}  // namespace image_support
