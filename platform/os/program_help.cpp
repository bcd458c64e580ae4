/*
 * Answers a lone --help or --version from the texts the caller passes in, and tells the caller
 * whether it did.
 */
#include "platform/os/program_help.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#ifndef PACKAGE_VERSION_TEXT
#error "PACKAGE_VERSION_TEXT must be defined by the build"
#endif

namespace platform {

bool answer_help_or_version(int argc, char** argv, const ProgramHelp& help) {
    if (argc != 2 || argv[1] == nullptr) {
        return false;
    }
    const bool wants_help = std::strcmp(argv[1], "--help") == 0;
    const bool wants_version = std::strcmp(argv[1], "--version") == 0;
    // lstat() does not follow links, so even a dangling symlink called --help leaves the argument
    // to the program.
    struct stat st {};
    // A file of that name is what the user meant.
    if ((!wants_help && !wants_version) || lstat(argv[1], &st) == 0) {
        return false;
    }
    if (wants_help) {
        std::printf("Usage: %s\n\n%s\n\nSee man %s for the messages, the exit status and more.\n",
                    help.usage, help.paragraph, help.name);
    } else {
        std::printf("%s (tavik-pyramid) %s\n", help.name, PACKAGE_VERSION_TEXT);
    }
    // Pushes the text out now, however the caller then ends.
    std::fflush(stdout);
    return true;
}

}  // namespace platform
