#include "compressor/driver_files.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>

#include "platform/explain.h"

namespace compressor {

bool open_input(const char* program, const char* name, platform::FileHandle& input,
                std::uint64_t& size) {
    struct stat st {};
    if (stat(name, &st) == 0 && !S_ISREG(st.st_mode)) {
        std::printf("\nERROR:  %s -- Not a regular file!\n", name);
        platform::explain_not_regular(program, name);
        return false;
    }
    input = platform::open_file(name, "rb");
    if (!input) {
        const int error = errno;
        std::printf("\nERROR:  %s -- File not found!\n", name);
        platform::explain_open_failure(program, name, error, false);
        return false;
    }
    off_t end = -1;
    if (platform::is_regular_file(input.get()) && fseeko(input.get(), 0, SEEK_END) == 0) {
        end = ftello(input.get());
    }
    if (end < 0) {
        std::printf("\nERROR:  %s -- Not a regular file!\n", name);
        platform::explain_not_regular(program, name);
        return false;
    }
    size = static_cast<std::uint64_t>(end);
    return true;
}

bool open_output(const char* program, const char* name, std::FILE* input,
                 platform::OutputFile& output) {
    if (platform::names_same_file(input, name)) {
        std::printf("\nERROR: Couldn't create output file %s -- it is the input file!\n", name);
        platform::explain_same_file(program, name);
        return false;
    }
    if (!output.open(name)) {
        const int error = errno;
        std::printf("\nERROR: Couldn't create output file %s\n", name);
        platform::explain_open_failure(program, name, error, true);
        return false;
    }
    return true;
}

}  // namespace compressor
