// tavik then untavik on arbitrary bytes, through the programs' whole runs in-process with
// files in /dev/shm: either the input comes back byte for byte, or tavik refused it for a code
// longer than 16 bits and left no output. tavik's passes on several threads in units of a few
// bytes must write the very file the program wrote.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/mman.h>

#include <memory>

#include "compressor/common/file_format.h"
#include "compressor/encode/code_tree.h"
#include "compressor/encode/compress.h"
#include "compressor/encode/encoder.h"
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

// The compressed file of `size` bytes through tavik's passes, `threads` threads in units of
// `unit_size` bytes; empty when the code is too long.
std::string compress_with(const std::uint8_t* data, std::size_t size, unsigned threads,
                          std::size_t unit_size) {
    using namespace compressor;
    static const std::unique_ptr<Encoder> e = std::make_unique_for_overwrite<Encoder>();
    reset(*e);
    e->unit_size = unit_size;
    const int fd = memfd_create("fuzz_tavik_input", 0);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    Input source;
    source.open(fd);
    std::string file;
    if (count_frequencies(*e, source, threads, detect_cpu_features())) {
        std::abort();
    }
    build_heap(*e);
    build_code_tree(*e);
    if (!make_code_table(*e)) {
        const int out = memfd_create("fuzz_tavik_output", MFD_CLOEXEC);
        std::uint8_t header[HEADER_SIZE];
        encode_header(e->raw_length, e->code_table, e->code_lengths, header);
        if (out < 0 || write_header(out, header) ||
            compress_file(*e, source, out, threads, detect_cpu_features())) {
            std::abort();
        }
        char buffer[1 << 16];
        for (off_t at = 0;;) {
            const ssize_t n = pread(out, buffer, sizeof buffer, at);
            if (n <= 0) {
                break;
            }
            file.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
        close(out);
    }
    close(fd);
    return file;
}

std::string file_contents(const std::string& path) {
    std::string bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return bytes;
    }
    char buffer[1 << 16];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
        bytes.append(buffer, got);
    }
    std::fclose(f);
    return bytes;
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
    const std::string written = file_contents(packed);
    if (compress_with(data, size, 3, 61) != written ||
        compress_with(data, size, 2, 509) != written) {
        std::abort();
    }
    char* untavik_args[] = {const_cast<char*>("untavik"), const_cast<char*>(packed.c_str()),
                            const_cast<char*>(restored.c_str()), nullptr};
    if (compressor::run_untavik(3, untavik_args) != 0 || !same_contents(restored, data, size)) {
        std::abort();
    }
    return 0;
}
