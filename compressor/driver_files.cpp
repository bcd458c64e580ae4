#include "compressor/driver_files.h"

#include <sys/stat.h>
#include <sys/types.h>

namespace compressor {

bool open_input(const char* name, platform::FileHandle& input, std::uint64_t& size) {
    struct stat st {};
    if (stat(name, &st) == 0 && !S_ISREG(st.st_mode)) {
        std::printf("\nERROR:  %s -- Not a regular file!\n", name);
        return false;
    }
    input = platform::open_file(name, "rb");
    if (!input) {
        std::printf("\nERROR:  %s -- File not found!\n", name);
        return false;
    }
    off_t end = -1;
    if (platform::is_regular_file(input.get()) && fseeko(input.get(), 0, SEEK_END) == 0) {
        end = ftello(input.get());
    }
    if (end < 0) {
        std::printf("\nERROR:  %s -- Not a regular file!\n", name);
        return false;
    }
    size = static_cast<std::uint64_t>(end);
    return true;
}

bool open_output(const char* name, std::FILE* input, platform::OutputFile& output) {
    if (platform::names_same_file(input, name)) {
        std::printf("\nERROR: Couldn't create output file %s -- it is the input file!\n", name);
        return false;
    }
    if (!output.open(name)) {
        std::printf("\nERROR: Couldn't create output file %s\n", name);
        return false;
    }
    return true;
}

}  // namespace compressor
