// tavik_arrival <file.tvk> <bytes>...: how much of a tavik file's contents is restored while
// the file arrives, for bench/experiment. For each byte count given (ascending) it prints one
// line: the number of restored bytes once the first that many bytes of the file have been fed
// to the compressor's stream decoder, the code untavik runs on a pipe, which hands on each byte
// as soon as its whole code is in (0 until the 772-byte header is in).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench/prefix_args.h"
#include "compressor/common/cpu_features.h"
#include "compressor/decode/stream_decode.h"

namespace {

constexpr std::size_t MAX_FILE = 4 << 20;

std::uint8_t file_bytes[MAX_FILE];
std::size_t cuts[bench::MAX_CUTS];
compressor::StreamDecoder decoder;

// The restored bytes are only counted (the decoder counts them itself).
class Discard final : public compressor::RestoredSink {
  public:
    compressor::CompressorFailure put(const std::uint8_t*, std::size_t) override {
        return compressor::SUCCEEDED;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("Usage: tavik_arrival <file.tvk> <bytes>...\n", stderr);
        return 1;
    }
    const int cut_count = argc - 2;
    std::size_t size = 0;
    if (!bench::parse_counts("tavik_arrival", argv + 2, cut_count, cuts) ||
        !bench::read_whole_file("tavik_arrival", argv[1], file_bytes, MAX_FILE, size)) {
        return 1;
    }
    compressor::start_stream(decoder, compressor::detect_cpu_features());
    Discard sink;
    std::size_t fed = 0;
    for (int i = 0; i < cut_count; ++i) {
        const std::size_t end = cuts[i] < size ? cuts[i] : size;
        if (end > fed) {
            if (compressor::feed_stream(decoder, file_bytes + fed, end - fed, sink)) {
                std::fprintf(stderr, "tavik_arrival: %s is not a whole tavik file\n", argv[1]);
                return 1;
            }
            fed = end;
        }
        std::printf("%llu\n", static_cast<unsigned long long>(decoder.restored));
    }
    if (fed == size && compressor::end_stream(decoder)) {
        std::fprintf(stderr, "tavik_arrival: %s is not a whole tavik file\n", argv[1]);
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
