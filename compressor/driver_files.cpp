#include "compressor/driver_files.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdlib>
#include <cstring>

namespace compressor {

bool open_input(const char* name, platform::FileHandle& input, std::uint64_t& size) {
    struct stat st {};
    if (stat(name, &st) == 0 && S_ISDIR(st.st_mode)) {
        std::printf("\nERROR:  %s -- Not a regular file!\n", name);
        return false;
    }
    input = platform::open_file(name, "rb");
    if (!input) {
        std::printf("\nERROR:  %s -- File not found!\n", name);
        return false;
    }
    if (fstat(fileno(input.get()), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::printf("\nERROR:  %s -- Not a regular file!\n", name);
        return false;
    }
    size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    return true;
}

void report_copy_failed(const char* program, const char* name, int error) {
    std::printf("\nERROR:  %s -- Couldn't copy the input into a temporary file!\n", name);
    const char* dir = std::getenv("TMPDIR");
    std::fprintf(
        stderr, "%s: cannot write a copy of %s in %s: %s; set TMPDIR to a folder with room\n",
        program, name, dir != nullptr && *dir != '\0' ? dir : "/tmp", std::strerror(error));
}

bool open_output(const char* name, std::FILE* input, platform::FileHandle& output) {
    if (platform::names_same_file(input, name)) {
        std::printf("\nERROR: Couldn't create output file %s -- it is the input file!\n", name);
        return false;
    }
    output = platform::open_file(name, "wb");
    if (!output) {
        std::printf("\nERROR: Couldn't create output file %s\n", name);
        return false;
    }
    return true;
}

}  // namespace compressor
