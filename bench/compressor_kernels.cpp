// Throughput of the compressor's kernels on 8 MiB of data in memory: the frequency count, the
// change check's hash, the packing kernel, and the whole decompression road (from a file in memory
// to /dev/null, one thread).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "compressor/common/file_format.h"
#include "compressor/common/input_hash.h"
#include "compressor/decode/decompress.h"
#include "compressor/encode/code_tree.h"
#include "compressor/encode/counting.h"
#include "compressor/encode/encode_kernels.h"
#include "compressor/encode/encoder.h"

namespace {

using namespace compressor;

constexpr std::size_t DATA_SIZE = 8 << 20;

// Kinds of data: skewed like machine code (average code about 6 bits), near-uniform (codes of
// about 8 bits), and very skewed with codes up to 16 bits.
enum Kind { SKEWED = 0, UNIFORM = 1, LONG_CODES = 2 };

std::vector<std::uint8_t> make_data(int kind) {
    std::vector<std::uint8_t> data(DATA_SIZE);
    std::mt19937_64 rng(42 + static_cast<unsigned>(kind));
    if (kind == UNIFORM) {
        for (auto& b : data) {
            b = static_cast<std::uint8_t>(rng());
        }
        return data;
    }
    // Byte value 255 * u^k for uniform u: small values are common, large ones rare.
    const double k = kind == SKEWED ? 3.0 : 7.0;
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (auto& b : data) {
        b = static_cast<std::uint8_t>(255.0 * std::pow(u(rng), k));
    }
    return data;
}

std::unique_ptr<Encoder> new_encoder() {
    auto e = std::make_unique_for_overwrite<Encoder>();
    reset(*e);
    return e;
}

// Builds the code for `data` the way the driver does, and the packing tables; false if it needs
// more than 16 bits.
bool build_code(Encoder& e, const std::vector<std::uint8_t>& data) {
    reset(e);
    ByteCounts& counts = e.scratch[0].counts;
    clear_counts(counts);
    count_block(counts, data.data(), data.size());
    add_counts(e, counts);
    e.raw_length = static_cast<std::uint32_t>(data.size());
    build_heap(e);
    build_code_tree(e);
    if (make_code_table(e)) {
        return false;
    }
    make_pair_table(e.code_table, e.code_lengths, e.pair_table, detect_cpu_features());
    return true;
}

void BM_count(benchmark::State& state) {
    const auto data = make_data(static_cast<int>(state.range(0)));
    auto counts = std::make_unique<ByteCounts>();
    for (auto _ : state) {
        clear_counts(*counts);
        count_block(*counts, data.data(), data.size());
        benchmark::DoNotOptimize(counts->totals);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

// The change check: the hash of each unit, read by both readings, taken here as the program takes
// it, unit by unit while the unit is still in the cache.
void BM_change_check(benchmark::State& state) {
    const auto data = make_data(UNIFORM);
    const HashKernel hash_unit = choose_hash(detect_cpu_features());
    for (auto _ : state) {
        std::uint64_t hash = 0;
        for (std::size_t at = 0, k = 0; at < data.size(); at += ENCODE_UNIT_CAPACITY, ++k) {
            hash += hash_unit(data.data() + at, ENCODE_UNIT_CAPACITY, k);
        }
        benchmark::DoNotOptimize(hash);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

void BM_encode(benchmark::State& state) {
    const auto data = make_data(static_cast<int>(state.range(0)));
    auto e = new_encoder();
    if (!build_code(*e, data)) {
        state.SkipWithError("code too long");
        return;
    }
    std::vector<std::uint8_t> out(2 * data.size() + 16);
    for (auto _ : state) {
        BitWriter writer{0, 0, out.data()};
        encode(e->pair_table, data.data(), data.size(), writer);
        benchmark::DoNotOptimize(writer.next);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

// The compressed file for `data`, in a file in memory.
int compressed_file(const std::vector<std::uint8_t>& data) {
    auto e = new_encoder();
    build_code(*e, data);
    std::vector<std::uint8_t> file(HEADER_SIZE);
    std::uint8_t header[HEADER_SIZE];
    encode_header(e->raw_length, e->code_table, e->code_lengths, header);
    std::memcpy(file.data(), header, HEADER_SIZE);
    std::vector<std::uint8_t> out(2 * data.size() + 16);
    BitWriter writer{0, 0, out.data()};
    encode(e->pair_table, data.data(), data.size(), writer);
    file.insert(file.end(), out.data(), writer.next);
    file.push_back(writer.last_byte());
    const int fd = memfd_create("bench", 0);
    if (fd < 0 || write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) {
        return -1;
    }
    return fd;
}

class NullOutput : public DecompressSteps {
  public:
    NullOutput() : sink_(open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
    ~NullOutput() { close(sink_); }
    void begin_step(int) override {}
    CompressorFailure open_output(int& output) override {
        output = sink_;
        return SUCCEEDED;
    }

  private:
    int sink_;
};

void BM_decode(benchmark::State& state) {
    const auto data = make_data(static_cast<int>(state.range(0)));
    const int fd = compressed_file(data);
    const auto size = static_cast<std::uint64_t>(lseek(fd, 0, SEEK_END));
    auto d = std::make_unique_for_overwrite<Decoder>();
    NullOutput sink;
    for (auto _ : state) {
        reset(*d);
        if (decompress(*d, fd, size, sink, 1, detect_cpu_features())) {
            state.SkipWithError("decode failed");
            break;
        }
    }
    close(fd);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

}  // namespace

BENCHMARK(BM_count)->Arg(SKEWED)->Arg(UNIFORM)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_change_check)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_encode)->Arg(SKEWED)->Arg(UNIFORM)->Arg(LONG_CODES)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode)->Arg(SKEWED)->Arg(UNIFORM)->Arg(LONG_CODES)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
