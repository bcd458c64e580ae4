// The decompression road on arbitrary bytes taken as a compressed file, as untavik takes it. It
// must never crash or hang, and when it accepts a file it must write exactly raw_length bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "compressor/decode/decompress.h"

namespace {

ssize_t count_write(void* cookie, const char*, size_t size) {
    *static_cast<std::uint64_t*>(cookie) += size;
    return static_cast<ssize_t>(size);
}

// Counts what would be written; refuses a valid file of one value repeated many times, long to
// write and with nothing to learn.
class CountingSteps : public compressor::DecompressSteps {
  public:
    explicit CountingSteps(compressor::Decoder& decoder) : decoder_(decoder) {
        cookie_io_functions_t io{};
        io.write = count_write;
        stream_ = fopencookie(&written, "wb", io);
    }
    ~CountingSteps() { std::fclose(stream_); }
    void begin_step(int) override {}
    std::FILE* open_output() override {
        if (!decoder_.tables.has_codes && decoder_.header.raw_length > (1u << 22)) {
            return nullptr;
        }
        return stream_;
    }
    std::uint64_t written = 0;

  private:
    compressor::Decoder& decoder_;
    std::FILE* stream_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace compressor;
    static const std::unique_ptr<Decoder> decoder = std::make_unique_for_overwrite<Decoder>();
    static const int fd = memfd_create("fuzz_untavik", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0 ||
        pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    // Small units, so that short files still take several threads and units: the outcome is
    // the same.
    DecodeStatus first = DecodeStatus::ok;
    for (unsigned threads : {1u, 3u}) {
        reset(*decoder);
        decoder->unit_size = threads == 1 ? 0 : 97;
        CountingSteps steps(*decoder);
        const DecodeStatus status =
            decompress(*decoder, fd, size, steps, threads, detect_cpu_features());
        std::fflush(nullptr);
        if (status == DecodeStatus::ok && steps.written != decoder->header.raw_length) {
            std::abort();
        }
        if (threads == 1) {
            first = status;
        } else if (status != first) {
            std::abort();
        }
    }
    return 0;
}
