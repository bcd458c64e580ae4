/*
 * Opens the input and output of a run and turns each failure into two messages: a short one
 * through platform::say and a reason that names the program. Opening the input comes first,
 * because open_output compares the output's name with the already open input stream. The boolean
 * functions return false once they have reported the failure themselves, so the caller has nothing
 * to add. The report functions take the error as an argument instead of reading errno, since
 * printing may change errno before the reason is formed.
 */
#include "compressor/driver_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "compressor/compressor_hints.h"
#include "platform/os/explain.h"
#include "platform/os/message_stream.h"

namespace compressor {

namespace {

// The descriptor that `name` stands for: 0 for /dev/stdin, N for /dev/fd/N and /proc/self/fd/N;
// -1 for any other name.
int descriptor_named(const char* name) {
    if (std::strcmp(name, "/dev/stdin") == 0) {
        return 0;
    }
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::size_t n = std::strlen(prefix);
        // The digit test comes before strtol, which would otherwise accept a sign or leading
        // blanks. "/dev/fd/12" gives 12, while "/dev/fd/12x" gives -1 because `end` stops at the
        // x.
        if (std::strncmp(name, prefix, n) == 0 && name[n] >= '0' && name[n] <= '9') {
            char* end = nullptr;
            const long fd = std::strtol(name + n, &end, 10);
            return *end == '\0' && fd <= 0x7FFFFFFF ? static_cast<int>(fd) : -1;
        }
    }
    return -1;
}

// A socket cannot be opened again through its name (ENXIO): a descriptor named so is read
// through a copy of it instead. `error` tells why the input could not be opened.
platform::FileHandle open_read(const char* name, int& error) {
    platform::FileHandle file = platform::open_file(name, "rb");
    // errno is taken right after the failed open, before another call can overwrite it.
    error = file ? 0 : errno;
    const int fd = file ? -1 : descriptor_named(name);
    if (fd < 0 || error != ENXIO) {
        return file;
    }
    // The lower bound 3 keeps the copy off the standard descriptors even if one of them is closed.
    // Closing the returned handle closes the copy and leaves the caller's descriptor open.
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) {
        return file;
    }
    file.reset(fdopen(copy, "rb"));
    if (!file) {
        error = errno;
        // A failed fdopen does not take over the descriptor, so it is closed here, after errno has
        // been saved.
        close(copy);
    }
    return file;
}

}  // namespace

bool open_input(const char* program, const char* name, platform::FileHandle& input,
                std::uint64_t& size) {
    struct stat st {};
    // A failing stat is passed over here: the open that follows fails too or succeeds, and
    // supplies the errno to report.
    if (stat(name, &st) == 0 && S_ISDIR(st.st_mode)) {
        platform::say("\nERROR:  %s -- Not a regular file!\n", name);
        platform::explain_not_regular(program, name);
        return false;
    }
    int error = 0;
    input = open_read(name, error);
    if (!input) {
        platform::say("\nERROR:  %s -- File not found!\n", name);
        platform::explain_open_failure(program, name, error, false);
        return false;
    }
    // Asks the open file rather than the name, which may lead elsewhere by now, so type and size
    // belong to what will be read.
    if (fstat(fileno(input.get()), &st) != 0 || S_ISDIR(st.st_mode)) {
        platform::say("\nERROR:  %s -- Not a regular file!\n", name);
        platform::explain_not_regular(program, name);
        return false;
    }
    size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    return true;
}

void report_copy_failed(const char* program, const char* name, int error) {
    platform::say("\nERROR:  %s -- Couldn't copy the input into a temporary file!\n", name);
    const char* dir = std::getenv("TMPDIR");
    std::fprintf(
        stderr, "%s: cannot write a copy of %s in %s: %s; set TMPDIR to a folder with room\n",
        program, name, dir != nullptr && *dir != '\0' ? dir : "/tmp", std::strerror(error));
}

void report_input_changed(const char* program, const char* name, std::FILE* input,
                          std::uint64_t read_length, int reason) {
    platform::say("\nERROR:  %s -- Read error, or the file changed while being read!\n", name);
    std::fflush(platform::message_stream());
    explain_input_changed(program, name, input, read_length, reason);
}

void report_write_failed(const char* program, const char* name, int error) {
    platform::say("\nERROR: Couldn't write output file %s\n", name);
    std::fflush(platform::message_stream());
    platform::explain_write_failure(program, name, error);
}

void report_no_memory(const char* program, std::size_t bytes, int error) {
    platform::say("\nERROR:  Not enough memory to run!\n");
    std::fflush(platform::message_stream());
    // Rounds the sum up to whole MiB: exactly 5 MiB stays 5, one byte more gives 6.
    const std::size_t mib = (bytes + CONTEXT_SPARE_BYTES + (1u << 20) - 1) >> 20;
    platform::explain(program,
                      "cannot take the %zu MiB it needs besides the program itself: %s; allow "
                      "it more memory (ulimit -v) or run it where more is free",
                      mib, std::strerror(error));
}

bool open_output(const char* program, const char* name, std::FILE* input,
                 platform::OutputFile& output) {
    if (platform::names_same_file(input, name)) {
        platform::say("\nERROR: Couldn't create output file %s -- it is the input file!\n", name);
        platform::explain_same_file(program, name);
        return false;
    }
    if (!output.open(name)) {
        // Saved before say, whose own output calls may change errno.
        const int error = errno;
        platform::say("\nERROR: Couldn't create output file %s\n", name);
        platform::explain_open_failure(program, name, error, true);
        return false;
    }
    return true;
}

}  // namespace compressor
