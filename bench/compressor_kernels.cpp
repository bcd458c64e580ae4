// Throughput of the compressor's kernels on 8 MiB of data in memory: the frequency count, the
// bit writer, and the whole decoder (from a memory stream to /dev/null).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "compressor/code_tree.h"
#include "compressor/decoder.h"
#include "compressor/file_format.h"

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

// Builds the code for `data` the way the driver does; returns false if it needs > 16 bits.
bool build_code(const std::vector<std::uint8_t>& data) {
    clear_tables();
    raw_length = static_cast<std::uint32_t>(data.size());
    count_block(data.data(), data.size());
    build_heap();
    build_code_tree();
    return make_code_table() == 1;
}

std::vector<std::uint8_t> compress_to_memory(const std::vector<std::uint8_t>& data) {
    build_code(data);
    std::vector<std::uint8_t> file(HEADER_SIZE);
    std::uint8_t header[HEADER_SIZE];
    encode_header(header);
    std::memcpy(file.data(), header, HEADER_SIZE);
    EncoderTable table;
    make_encoder_table(table);
    BitWriter writer;
    std::vector<std::uint8_t> out(2 * data.size() + 16);
    const std::size_t n = encode_block(table, data.data(), data.size(), writer, out.data());
    file.insert(file.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
    file.push_back(static_cast<std::uint8_t>(writer.bits >> 56));
    return file;
}

void BM_count(benchmark::State& state) {
    const auto data = make_data(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        clear_tables();
        count_block(data.data(), data.size());
        benchmark::DoNotOptimize(frequency_table.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_encode(benchmark::State& state) {
    const auto data = make_data(static_cast<int>(state.range(0)));
    if (!build_code(data)) {
        state.SkipWithError("code too long");
        return;
    }
    EncoderTable table;
    make_encoder_table(table);
    std::vector<std::uint8_t> out(2 * data.size() + 16);
    for (auto _ : state) {
        BitWriter writer;
        benchmark::DoNotOptimize(encode_block(table, data.data(), data.size(), writer, out.data()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_encode_pairs(benchmark::State& state) {
    const auto data = make_data(static_cast<int>(state.range(0)));
    if (!build_code(data)) {
        state.SkipWithError("code too long");
        return;
    }
    EncoderTable table;
    make_encoder_table(table);
    static PairTable pairs;
    make_pair_table(table, pairs);
    std::vector<std::uint8_t> out(2 * data.size() + 16);
    for (auto _ : state) {
        BitWriter writer;
        benchmark::DoNotOptimize(
            encode_block_pairs(pairs, table, data.data(), data.size(), writer, out.data()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_decode(benchmark::State& state) {
    const auto data = make_data(static_cast<int>(state.range(0)));
    auto file = compress_to_memory(data);
    static DecodeTables tables;
    StreamHeader header;
    std::uint8_t header_bytes[HEADER_SIZE];
    std::memcpy(header_bytes, file.data(), HEADER_SIZE);
    parse_header(header_bytes, header);
    if (check_codes(header) != DecodeStatus::ok) {
        state.SkipWithError("bad code");
        return;
    }
    build_decode_tables(header, tables);
    std::FILE* sink = std::fopen("/dev/null", "wb");
    for (auto _ : state) {
        std::FILE* in = fmemopen(file.data(), file.size(), "rb");
        std::fseek(in, HEADER_SIZE, SEEK_SET);
        const DecodeStatus status =
            decode_stream(header, tables, in, file.size() - HEADER_SIZE, sink);
        std::fclose(in);
        if (status != DecodeStatus::ok) {
            state.SkipWithError("decode failed");
            break;
        }
    }
    std::fclose(sink);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

}  // namespace

BENCHMARK(BM_count)->Arg(SKEWED)->Arg(UNIFORM)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_encode)->Arg(SKEWED)->Arg(UNIFORM)->Arg(LONG_CODES)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_encode_pairs)
    ->Arg(SKEWED)
    ->Arg(UNIFORM)
    ->Arg(LONG_CODES)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode)->Arg(SKEWED)->Arg(UNIFORM)->Arg(LONG_CODES)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
