// tavik then untavik on arbitrary bytes, through the programs' whole runs in-process with
// files in /dev/shm: either the input comes back byte for byte, or tavik refused it for a code
// longer than 16 bits and left no output.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compressor/tavik.h"

namespace {

std::string name(const char* what) {
    return "/dev/shm/fuzz_tavik_" + std::to_string(getpid()) + "_" + what;
}

bool same_contents(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    static std::uint8_t buffer[1 << 16];
    std::size_t at = 0;
    bool same = true;
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, f);
        if (got == 0) {
            break;
        }
        if (at + got > size || std::memcmp(buffer, data + at, got) != 0) {
            same = false;
            break;
        }
        at += got;
    }
    std::fclose(f);
    return same && at == size;
}

void remove_files() {
    for (const char* what : {"in", "packed", "restored"}) {
        unlink(name(what).c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::atexit(remove_files);
    // The programs' messages are not what is tested here.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string input = name("in");
    static const std::string packed = name("packed");
    static const std::string restored = name("restored");
    std::FILE* f = std::fopen(input.c_str(), "wb");
    if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
        std::abort();
    }
    unlink(packed.c_str());
    unlink(restored.c_str());
    char* tavik_args[] = {const_cast<char*>("tavik"), const_cast<char*>(input.c_str()),
                          const_cast<char*>(packed.c_str()), nullptr};
    if (compressor::run_tavik(3, tavik_args) != 0) {
        // Only a code longer than 16 bits is refused, and before any output exists.
        if (access(packed.c_str(), F_OK) == 0 || size < 18) {
            std::abort();
        }
        return 0;
    }
    char* untavik_args[] = {const_cast<char*>("untavik"), const_cast<char*>(packed.c_str()),
                            const_cast<char*>(restored.c_str()), nullptr};
    if (compressor::run_untavik(3, untavik_args) != 0 || !same_contents(restored, data, size)) {
        std::abort();
    }
    return 0;
}
