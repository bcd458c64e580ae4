// --help and --version, for every program.
#pragma once

namespace platform {

struct ProgramHelp {
    const char* name;       // the program, as in "man <name>"
    const char* usage;      // the command line, without "Usage: "
    const char* paragraph;  // what the program does, in lines of at most 79 characters
};

// When the only argument is --help or --version and no file of that name exists, prints the
// help (usage, the paragraph, where the manual is) or the version (the program, the package and
// its version) to standard output and returns true; the program then ends with status 0.
// Otherwise prints nothing and returns false.
bool answer_help_or_version(int argc, char** argv, const ProgramHelp& help);

}  // namespace platform
