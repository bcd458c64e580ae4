// The decoding kernel against huff0 (zstd's Huffman coder, built from a copy of zstd's sources
// given to CMake as ZSTD_SOURCE_DIR), in memory on one thread, on the first 8 MiB of each
// corpus file (bench/run's corpus: libs.bin, text.txt, pixels.raw, compressed.bin, in the folder
// TAVIK_BENCH_CORPUS names, out/bench-corpus by default). Bytes per second are bytes restored.
//
//   kernel/<file>: the whole stream through the tables' lane loop, as untavik decodes a unit;
//     kernel16/<file> and kernel12/<file> with the 16-bit or the 12-bit table forced
//   huff0_4X/<file>: 128 KiB blocks each with its own table (HUF_decompress4X_hufOnly_wksp, as
//     zstd decodes literals), the decoder huff0 chooses
//   huff0_4X1/<file>, huff0_4X2/<file>: the same blocks with the table read once per block into
//     a single-symbol or a double-symbol table, then HUF_decompress4X_usingDTable
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "compressor/common/cpu_features.h"
#include "compressor/common/file_format.h"
#include "compressor/decode/decode_lanes.h"
#include "compressor/decode/decode_tables.h"
#include "compressor/encode/code_tree.h"
#include "compressor/encode/counting.h"
#include "compressor/encode/encode_kernels.h"
#include "compressor/encode/encoder.h"
#include "compressor/encode/length_limit.h"

extern "C" {
#define HUF_STATIC_LINKING_ONLY
#include "common/huf.h"
}

namespace {

using namespace compressor;

constexpr std::size_t DATA_SIZE = 8 << 20;
constexpr std::size_t BLOCK = 128 << 10;

std::vector<std::uint8_t> corpus_file(const char* name) {
    const char* dir = std::getenv("TAVIK_BENCH_CORPUS");
    const std::string path = std::string(dir != nullptr ? dir : "out/bench-corpus") + "/" + name;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> data(DATA_SIZE);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<std::size_t>(in.gcount()));
    return data;
}

struct Ours {
    std::vector<std::uint8_t> stream;  // the bit stream, with room for reads past its end
    std::uint64_t bits = 0;
    std::unique_ptr<DecodeTables> tables = std::make_unique<DecodeTables>();
};

// The stream tavik writes for `data` (the code limited to 16 bits where it must be).
Ours encode_ours(const std::vector<std::uint8_t>& data) {
    auto e = std::make_unique_for_overwrite<Encoder>();
    reset(*e);
    ByteCounts& counts = e->scratch[0].counts;
    clear_counts(counts);
    count_block(counts, data.data(), data.size());
    add_counts(*e, counts);
    e->raw_length = static_cast<std::uint32_t>(data.size());
    build_heap(*e);
    build_code_tree(*e);
    if (make_code_table(*e)) {
        make_limited_code_table(e->frequency_table.data(), e->code_table, e->code_lengths);
    }
    const CpuFeatures features = detect_cpu_features();
    make_pair_table(e->code_table, e->code_lengths, e->pair_table, features);
    Ours ours;
    ours.stream.resize(2 * data.size() + 1024);
    BitWriter writer{0, 0, ours.stream.data()};
    encode(e->pair_table, data.data(), data.size(), writer);
    ours.bits = static_cast<std::uint64_t>(writer.next - ours.stream.data()) * 8 + writer.pending;
    *(writer.next) = writer.last_byte();
    StreamHeader header;
    header.raw_length = e->raw_length;
    header.codes = e->code_table;
    header.lengths = e->code_lengths;
    build_decode_tables(header, *ours.tables, features);
    return ours;
}

void BM_kernel(benchmark::State& state, const char* name, int force) {
    const auto data = corpus_file(name);
    if (data.empty()) {
        state.SkipWithError("corpus file missing: set TAVIK_BENCH_CORPUS");
        return;
    }
    const Ours ours = encode_ours(data);
    if (force >= 0) {
        ours.tables->decode_lanes =
            choose_lane_loops(force == 1, detect_cpu_features()).side_by_side;
    }
    std::vector<std::uint8_t> out(data.size() + 1024);
    for (auto _ : state) {
        std::uint64_t pos = 0;
        std::uint8_t* o = out.data();
        ours.tables->decode_lanes(*ours.tables, ours.stream.data(), pos, ours.bits, o,
                                  out.data() + data.size());
        benchmark::DoNotOptimize(o);
    }
    if (std::memcmp(out.data(), data.data(), data.size()) != 0) {
        state.SkipWithError("kernel restored other bytes");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
    state.counters["ratio"] = static_cast<double>(ours.bits / 8) / static_cast<double>(data.size());
}

struct Blocks {
    std::vector<std::vector<std::uint8_t>> compressed;
    std::vector<std::size_t> sizes;
    std::size_t total = 0;
};

Blocks encode_huff0(const std::vector<std::uint8_t>& data, int flags) {
    Blocks b;
    std::vector<std::uint64_t> workspace(HUF_WORKSPACE_SIZE_U64);
    for (std::size_t at = 0; at < data.size(); at += BLOCK) {
        const std::size_t n = std::min(BLOCK, data.size() - at);
        std::vector<std::uint8_t> dst(n + 1024);
        HUF_CREATE_STATIC_CTABLE(table, 255);
        HUF_repeat repeat = HUF_repeat_none;
        const std::size_t c =
            HUF_compress4X_repeat(dst.data(), dst.size(), data.data() + at, n, 255, 11,
                                  workspace.data(), workspace.size() * 8, table, &repeat, flags);
        if (HUF_isError(c) || c == 0) {
            return {};  // not compressible as one block: left out
        }
        dst.resize(c);
        b.total += c;
        b.compressed.push_back(std::move(dst));
        b.sizes.push_back(n);
    }
    return b;
}

int huff0_flags() {
    return detect_cpu_features().bmi2 ? HUF_flags_bmi2 : 0;
}

// which: 0 huff0's choice with the table read per block, 1 single-symbol, 2 double-symbol.
void BM_huff0(benchmark::State& state, const char* name, int which) {
    const auto data = corpus_file(name);
    if (data.empty()) {
        state.SkipWithError("corpus file missing: set TAVIK_BENCH_CORPUS");
        return;
    }
    const int flags = huff0_flags();
    const Blocks blocks = encode_huff0(data, flags);
    if (blocks.compressed.empty()) {
        state.SkipWithError("huff0 stores this data raw");
        return;
    }
    std::vector<std::uint8_t> out(data.size() + 1024);
    std::vector<std::uint32_t> workspace(HUF_DECOMPRESS_WORKSPACE_SIZE_U32);
    HUF_CREATE_STATIC_DTABLEX2(dtable, 12);
    bool ok = true;
    for (auto _ : state) {
        std::uint8_t* o = out.data();
        for (std::size_t k = 0; k < blocks.compressed.size(); ++k) {
            const auto& c = blocks.compressed[k];
            std::size_t r = 0;
            if (which == 0) {
                r = HUF_decompress4X_hufOnly_wksp(dtable, o, blocks.sizes[k], c.data(), c.size(),
                                                  workspace.data(), workspace.size() * 4, flags);
            } else {
                dtable[0] = 12 * 0x01000001u;
                const std::size_t h =
                    which == 1 ? HUF_readDTableX1_wksp(dtable, c.data(), c.size(), workspace.data(),
                                                       workspace.size() * 4, flags)
                               : HUF_readDTableX2_wksp(dtable, c.data(), c.size(), workspace.data(),
                                                       workspace.size() * 4, flags);
                r = HUF_isError(h) ? h
                                   : HUF_decompress4X_usingDTable(o, blocks.sizes[k], c.data() + h,
                                                                  c.size() - h, dtable, flags);
            }
            ok = ok && !HUF_isError(r);
            o += blocks.sizes[k];
        }
        benchmark::DoNotOptimize(o);
    }
    if (!ok || std::memcmp(out.data(), data.data(), data.size()) != 0) {
        state.SkipWithError("huff0 restored other bytes");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
    state.counters["ratio"] = static_cast<double>(blocks.total) / static_cast<double>(data.size());
}

const char* const FILES[] = {"libs.bin", "text.txt", "pixels.raw", "compressed.bin"};

const int registered = [] {
    for (const char* f : FILES) {
        benchmark::RegisterBenchmark((std::string("kernel/") + f).c_str(), BM_kernel, f, -1)
            ->Unit(benchmark::kMillisecond);
        // The 16-bit and the 12-bit table forced, whichever the tables chose.
        benchmark::RegisterBenchmark((std::string("kernel16/") + f).c_str(), BM_kernel, f, 0)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("kernel12/") + f).c_str(), BM_kernel, f, 1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("huff0_4X/") + f).c_str(), BM_huff0, f, 0)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("huff0_4X1/") + f).c_str(), BM_huff0, f, 1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("huff0_4X2/") + f).c_str(), BM_huff0, f, 2)
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
