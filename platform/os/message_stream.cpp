/*
 * Keeps one process-wide stream choice, made by comparing the output path with descriptor 1, which
 * every later message reads.
 */
#include "platform/os/message_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>

namespace platform {

namespace {

// Null until a choice is made; message_stream() then falls back to stdout.
std::FILE* chosen = nullptr;

}  // namespace

bool names_descriptor(const char* path, int fd) {
    struct stat named {};
    struct stat opened {};
    if (path == nullptr || stat(path, &named) != 0 || fstat(fd, &opened) != 0) {
        return false;
    }
    if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
        return false;
    }
    // Compared by device number, so another node for the null device is recognised too. With both
    // output and stdout there, messages stay on stdout.
    struct stat null_device {};
    return !(S_ISCHR(named.st_mode) && stat("/dev/null", &null_device) == 0 &&
             S_ISCHR(null_device.st_mode) && named.st_rdev == null_device.st_rdev);
}

void choose_message_stream(const char* output_path) {
    chosen = names_descriptor(output_path, STDOUT_FILENO) ? stderr : stdout;
}

std::FILE* message_stream() {
    return chosen != nullptr ? chosen : stdout;
}

int say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vfprintf(message_stream(), format, args);
    va_end(args);
    return n;
}

}  // namespace platform
