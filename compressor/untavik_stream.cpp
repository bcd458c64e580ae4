#include "compressor/untavik_stream.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "compressor/common/block_io.h"
#include "compressor/common/context_memory.h"
#include "compressor/common/cpu_features.h"
#include "compressor/common/file_format.h"
#include "compressor/compressor_hints.h"
#include "compressor/decode/stream_decode.h"
#include "compressor/driver_files.h"
#include "platform/os/explain.h"
#include "platform/os/message_stream.h"
#include "platform/os/output_file.h"

namespace compressor {

namespace {

// What arrived in one read of the input.
struct Arrival {
    std::size_t size = 0;
    bool ended = false;         // the input is at its end
    CompressorFailure failure;  // a read failed
};

// Waits for the input's next bytes, then takes more only while more are there at once, up to
// `size`: what has come is decoded and written before the input is waited for again, so a slow
// or stalled input never holds back bytes that could be restored already.
Arrival read_arrived(int fd, std::uint8_t* buffer, std::size_t size) {
    Arrival a;
    while (a.size < size) {
        const ssize_t n = read(fd, buffer + a.size, size - a.size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            a.failure = {What::read, errno};
            return a;
        }
        if (n == 0) {
            a.ended = true;
            return a;
        }
        a.size += static_cast<std::size_t>(n);
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0 || (ready.revents & (POLLIN | POLLHUP)) == 0) {
            break;
        }
    }
    return a;
}

// The restored blocks, straight to the output's descriptor.
class OutputBlocks : public RestoredSink {
  public:
    explicit OutputBlocks(OutputSink& sink) : sink_(sink) {}
    CompressorFailure put(const std::uint8_t* data, std::size_t size) override {
        return sink_.put(data, size);
    }

  private:
    OutputSink& sink_;
};

// The header's bytes give no restored ones.
class NoBlocks : public RestoredSink {
  public:
    CompressorFailure put(const std::uint8_t*, std::size_t) override { return {What::write, 0}; }
};

// The decoder and the block the input is read into.
struct StreamRun {
    StreamDecoder decoder;
    std::uint8_t arrived[STREAM_WINDOW_CAPACITY];
};

class MappedStream {
  public:
    MappedStream()
        : run(static_cast<StreamRun*>(map_zeroed(sizeof(StreamRun), CONTEXT_SPARE_BYTES))),
          reason(run == nullptr ? errno : 0) {}
    MappedStream(const MappedStream&) = delete;
    MappedStream& operator=(const MappedStream&) = delete;
    ~MappedStream() {
        if (run != nullptr) {
            unmap(run, sizeof(StreamRun));
        }
    }
    StreamRun* const run;
    const int reason;  // why it could not be mapped
};

void report_read_failed(const char* input_name, int error) {
    platform::say("\nERROR:  %s -- Read error, or the file changed while being read!\n",
                  input_name);
    std::fflush(platform::message_stream());
    platform::explain("untavik", "cannot read %s: %s; check the disk or device it is on",
                      input_name, std::strerror(error));
}

void report_refused(const StreamDecoder& d, const char* input_name, What what) {
    platform::say("%s", refusal_message(what));
    std::fflush(platform::message_stream());
    explain_not_an_archive(input_name, d.header_bytes, d.header_held, d.taken, what);
}

}  // namespace

int run_untavik_stream(const char* input_name, const char* output_name, std::FILE* input) {
    // About 2 MiB whatever the input's length, mapped as the threaded road's context is.
    MappedStream mapped;
    if (mapped.run == nullptr) {
        report_no_memory("untavik", sizeof(StreamRun), mapped.reason);
        return 1;
    }
    StreamDecoder& d = mapped.run->decoder;
    std::uint8_t* const arrived = mapped.run->arrived;
    start_stream(d, detect_cpu_features());
    const int fd = fileno(input);

    // The header whole, and its checks, before anything is written.
    platform::say("(1) Reading the Header.\n");
    std::size_t got = 0;
    if (const CompressorFailure failure = read_some(fd, arrived, HEADER_SIZE, got)) {
        report_read_failed(input_name, failure.reason);
        return 1;
    }
    NoBlocks none;
    CompressorFailure failure = feed_stream(d, arrived, got, none);
    if (!header_taken(d)) {
        if (!failure) {
            failure = end_stream(d);
        } else {
            platform::say("(2) Checking the Code Table.\n");
        }
        report_refused(d, input_name, failure.what);
        return 1;
    }
    platform::say("(2) Checking the Code Table.\n");
    platform::say("(3) Building the Decoding Tables.\n");
    platform::say("(4) Decompressing & Creating the Output File.\n");
    platform::OutputFile output;
    if (!open_output("untavik", output_name, input, output)) {
        return 1;
    }
    std::fflush(platform::message_stream());
    OutputSink sink;
    sink.open(output.descriptor(), 1, POSITIONED_WRITES_FROM, d.header.raw_length);
    OutputBlocks blocks(sink);
    for (;;) {
        const Arrival a = read_arrived(fd, arrived, STREAM_WINDOW_CAPACITY);
        if (a.failure) {
            report_read_failed(input_name, a.failure.reason);
            return 1;
        }
        failure = feed_stream(d, arrived, a.size, blocks);
        if (!failure && a.ended) {
            failure = end_stream(d);
        }
        if (failure || a.ended) {
            break;
        }
    }
    if (refuses_contents(failure.what)) {
        report_refused(d, input_name, failure.what);
        return 1;
    }
    if (failure) {
        report_write_failed("untavik", output_name, failure.reason);
        return 1;
    }
    if (!output.finish()) {
        report_write_failed("untavik", output_name, errno);
        return 1;
    }
    // The sizes tell that the file was restored: they follow once it is in place.
    if (!output.commit()) {
        report_write_failed("untavik", output_name, errno);
        return 1;
    }
    platform::say("\nCompressed characters   : %lu\n", static_cast<unsigned long>(d.taken));
    platform::say("Restored characters     : %lu\n",
                  static_cast<unsigned long>(d.header.raw_length));
    return 0;
}

}  // namespace compressor
