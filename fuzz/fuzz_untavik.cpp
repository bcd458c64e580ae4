// The decompression road on arbitrary bytes taken as a compressed file, as untavik takes it. It
// must never crash or hang, and when it accepts a file it must write exactly raw_length bytes.
// The decoder of inputs read as they arrive, fed the same bytes in pieces, must accept exactly
// the files the road accepts and restore the same bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "compressor/decode/decompress.h"
#include "compressor/decode/stream_decode.h"

namespace {

// What was written: how many bytes, and a hash of them.
struct Written {
    std::uint64_t count = 0;
    std::uint64_t hash = 14695981039346656037u;
    void add(const std::uint8_t* data, std::size_t size) {
        count += size;
        for (std::size_t i = 0; i < size; ++i) {
            hash = (hash ^ data[i]) * 1099511628211u;
        }
    }
};

class WrittenSink : public compressor::RestoredSink {
  public:
    compressor::CompressorFailure put(const std::uint8_t* data, std::size_t size) override {
        written.add(data, size);
        return compressor::SUCCEEDED;
    }
    Written written;
};

// The file in pieces of a size the file's last byte chooses (1 to 256 bytes, or all at once).
compressor::What decode_arriving(const std::uint8_t* data, std::size_t size, Written& written) {
    using namespace compressor;
    static const std::unique_ptr<StreamDecoder> d = std::make_unique_for_overwrite<StreamDecoder>();
    start_stream(*d, detect_cpu_features());
    const std::size_t piece = size == 0 || data[size - 1] == 0 ? size + 1 : data[size - 1];
    WrittenSink sink;
    What status = What::none;
    for (std::size_t at = 0; at < size && status == What::none; at += piece) {
        status = feed_stream(*d, data + at, std::min(piece, size - at), sink).what;
    }
    if (status == What::none) {
        status = end_stream(*d).what;
    }
    written = sink.written;
    return status;
}

// Writes to a file in memory; refuses a valid file of one value repeated many times, long to
// write and with nothing to learn.
class CountingSteps : public compressor::DecompressSteps {
  public:
    explicit CountingSteps(compressor::Decoder& decoder)
        : decoder_(decoder), fd_(memfd_create("fuzz_untavik_output", MFD_CLOEXEC)) {
        if (fd_ < 0) {
            std::abort();
        }
    }
    ~CountingSteps() { close(fd_); }
    void begin_step(int) override {}
    compressor::CompressorFailure open_output(int& output) override {
        if (!decoder_.tables.has_codes && decoder_.header.raw_length > (1u << 22)) {
            refused = true;
            return {compressor::What::output_refused, 0};
        }
        output = fd_;
        return compressor::SUCCEEDED;
    }
    // What was written.
    Written written() const {
        Written w;
        std::uint8_t buffer[1 << 16];
        for (off_t at = 0;;) {
            const ssize_t n = pread(fd_, buffer, sizeof buffer, at);
            if (n <= 0) {
                break;
            }
            w.add(buffer, static_cast<std::size_t>(n));
            at += n;
        }
        return w;
    }
    bool refused = false;  // a long run of one value, not decoded

  private:
    compressor::Decoder& decoder_;
    int fd_;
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
    What first = What::none;
    Written written;
    bool refused = false;
    for (unsigned threads : {1u, 3u}) {
        reset(*decoder);
        decoder->unit_size = threads == 1 ? 0 : 97;
        CountingSteps steps(*decoder);
        const What status =
            decompress(*decoder, fd, size, steps, threads, detect_cpu_features()).what;
        const Written out = steps.written();
        if (status == What::none && out.count != decoder->header.raw_length) {
            std::abort();
        }
        if (threads == 1) {
            first = status;
            written = out;
            refused = steps.refused;
        } else if (status != first) {
            std::abort();
        }
    }
    if (refused) {
        return 0;
    }
    Written arrived;
    const What streamed = decode_arriving(data, size, arrived);
    if ((streamed == What::none) != (first == What::none)) {
        std::abort();
    }
    if (first == What::none && (arrived.count != written.count || arrived.hash != written.hash)) {
        std::abort();
    }
    return 0;
}
