// Inputs shared by the compressor's tests.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "compressor/common/cpu_features.h"
#include "compressor/common/file_format.h"
#include "compressor/decode/decompress.h"
#include "compressor/encode/code_tree.h"
#include "compressor/encode/compress.h"
#include "compressor/encode/encoder.h"
#include "tests/support/random_bytes.h"

namespace compressor_test {

// The first n Fibonacci numbers 1, 1, 2, 3, 5, ...
inline std::vector<std::uint64_t> fibonacci(int n) {
    std::vector<std::uint64_t> f;
    std::uint64_t a = 1;
    std::uint64_t b = 1;
    for (int i = 0; i < n; ++i) {
        f.push_back(a);
        const std::uint64_t c = a + b;
        a = b;
        b = c;
    }
    return f;
}

// The fewest code bits for these counts under an unlimited code: Huffman's sum of the joined
// counts.
inline std::uint64_t huffman_bits(std::vector<std::uint64_t> counts) {
    std::uint64_t bits = 0;
    std::sort(counts.begin(), counts.end(), std::greater<>());
    while (counts.size() > 1) {
        const std::uint64_t joined = counts[counts.size() - 1] + counts[counts.size() - 2];
        counts.resize(counts.size() - 2);
        counts.insert(std::upper_bound(counts.begin(), counts.end(), joined, std::greater<>()),
                      joined);
        bits += joined;
    }
    return bits;
}

// Bytes 'A', 'B', ... with the first n Fibonacci numbers as counts, interleaved.
inline std::string fibonacci_input(int n) {
    const auto counts = fibonacci(n);
    std::string s;
    std::vector<std::uint64_t> left = counts;
    bool more = true;
    while (more) {
        more = false;
        for (std::size_t v = 0; v < left.size(); ++v) {
            if (left[v] > 0) {
                s.push_back(static_cast<char>('A' + v));
                --left[v];
                more = true;
            }
        }
    }
    return s;
}

using test_support::random_bytes;

// Bytes from a small alphabet with very unequal frequencies (codes of many lengths).
inline std::string skewed_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) {
        const auto r = static_cast<unsigned>(rng());
        unsigned v = 0;
        while (v < 12 && (r >> v & 1u) != 0) {
            ++v;
        }
        c = static_cast<char>(v * 19 + 3);
    }
    return s;
}

// Words of English-like text.
inline std::string text_bytes(std::size_t n, unsigned seed) {
    static const char* words[] = {"the ",   "huffman ", "code ", "of ",  "a ",       "file ", "is ",
                                  "built ", "from ",    "its ",  "own ", "counts. ", "\n"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        s += words[rng() % 13];
    }
    s.resize(n);
    return s;
}

// n bytes drawn uniformly from `values` distinct byte values 0..values-1.
inline std::string alphabet_bytes(std::size_t n, unsigned values, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) {
        c = static_cast<char>(rng() % values);
    }
    return s;
}

// A file header with the given (value, code, length) entries and raw_length.
inline std::string header_with(std::uint32_t raw,
                               const std::vector<std::array<unsigned, 3>>& codes) {
    std::string h(compressor::HEADER_SIZE, '\0');
    for (int k = 0; k < 4; ++k) {
        h[static_cast<std::size_t>(k)] = static_cast<char>(raw >> (8 * k));
    }
    for (const auto& [value, code, length] : codes) {
        h[4 + 2 * value] = static_cast<char>(code & 0xFF);
        h[5 + 2 * value] = static_cast<char>(code >> 8);
        h[516 + value] = static_cast<char>(length);
    }
    return h;
}

// A context of its own for a test (far too large for the stack), reset as at program start.
inline std::unique_ptr<compressor::Encoder> new_encoder() {
    auto e = std::make_unique_for_overwrite<compressor::Encoder>();
    compressor::reset(*e);
    return e;
}

inline std::unique_ptr<compressor::Decoder> new_decoder() {
    auto d = std::make_unique_for_overwrite<compressor::Decoder>();
    compressor::reset(*d);
    return d;
}

// Runs the whole code construction on `input` and returns what make_code_table returned.
inline compressor::CompressorFailure construct(compressor::Encoder& e, const std::string& input) {
    using namespace compressor;
    compressor::reset(e);
    e.raw_length = static_cast<std::uint32_t>(input.size());
    ByteCounts& counts = e.scratch[0].counts;
    clear_counts(counts);
    count_block(counts, reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    add_counts(e, counts);
    build_heap(e);
    build_code_tree(e);
    return make_code_table(e);
}

// A file in memory with a descriptor, holding `bytes`.
class MemoryFile {
  public:
    explicit MemoryFile(const std::string& bytes = "") : fd_(memfd_create("test", 0)) {
        EXPECT_GE(fd_, 0);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
            EXPECT_GT(n, 0);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile() { close(fd_); }
    int fd() const { return fd_; }

  private:
    int fd_;
};

// The read end of a pipe that a thread fills with `bytes`, then closes: an input that can be read
// only once, as it arrives.
class PipeInput {
  public:
    explicit PipeInput(std::string bytes) : bytes_(std::move(bytes)) {
        int ends[2] = {-1, -1};
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        read_ = ends[0];
        write_ = ends[1];
        writer_ = std::thread([this] {
            // A reader that stops early makes the writes fail (EPIPE) rather than end the test.
            sigset_t broken_pipe;
            sigemptyset(&broken_pipe);
            sigaddset(&broken_pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
            std::size_t done = 0;
            while (done < bytes_.size()) {
                const ssize_t n = write(write_, bytes_.data() + done, bytes_.size() - done);
                if (n <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(n);
            }
            close(write_);
        });
    }
    PipeInput(const PipeInput&) = delete;
    PipeInput& operator=(const PipeInput&) = delete;
    ~PipeInput() {
        close(read_);
        writer_.join();
    }
    int fd() const { return read_; }

  private:
    std::string bytes_;
    int read_ = -1;
    int write_ = -1;
    std::thread writer_;
};

// Everything written to a pipe, which a thread reads as it comes: an output written in order.
class PipeOutput {
  public:
    PipeOutput() {
        int ends[2] = {-1, -1};
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        read_ = ends[0];
        write_ = ends[1];
        reader_ = std::thread([this] {
            char buffer[1 << 16];
            for (;;) {
                const ssize_t n = read(read_, buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                bytes_.append(buffer, static_cast<std::size_t>(n));
            }
        });
    }
    PipeOutput(const PipeOutput&) = delete;
    PipeOutput& operator=(const PipeOutput&) = delete;
    ~PipeOutput() { take(); }
    int fd() const { return write_; }
    std::string take() {
        if (write_ >= 0) {
            close(write_);
            write_ = -1;
            reader_.join();
            close(read_);
        }
        return bytes_;
    }

  private:
    int read_ = -1;
    int write_ = -1;
    std::string bytes_;
    std::thread reader_;
};

// Everything written to a regular file, which the passes write by position: a file in memory
// (tmpfs, where the output may be mapped), or on disk, a file without a name in TMPDIR (or
// /tmp) where the file system allows one, else in memory too.
class FileOutput {
  public:
    explicit FileOutput(bool on_disk = false) {
        if (on_disk) {
            const char* dir = std::getenv("TMPDIR");
            fd_ = open(dir != nullptr && *dir != '\0' ? dir : "/tmp",
                       O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        }
        if (fd_ < 0) {
            fd_ = memfd_create("test", MFD_CLOEXEC);
        }
        EXPECT_GE(fd_, 0);
    }
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;
    ~FileOutput() { close(fd_); }
    int fd() const { return fd_; }
    std::string take() const {
        std::string bytes;
        char buffer[1 << 16];
        for (off_t at = 0;;) {
            const ssize_t n = pread(fd_, buffer, sizeof buffer, at);
            if (n <= 0) {
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
        return bytes;
    }

  private:
    int fd_ = -1;
};

// The output of a test's pass: a pipe, or a regular file in memory or on disk.
class TestOutput {
  public:
    TestOutput(bool to_file, bool on_disk) : to_file_(to_file), file_(on_disk) {}
    int fd() const { return to_file_ ? file_.fd() : pipe_.fd(); }
    std::string take() { return to_file_ ? file_.take() : pipe_.take(); }

  private:
    bool to_file_;
    PipeOutput pipe_;
    FileOutput file_;
};

// How tavik's passes run in a test: threads, bytes per unit (0: the default), loops, and
// whether the output is a regular file (written by position) or a pipe (in order).
struct RunShape {
    unsigned threads = 1;
    std::size_t unit_size = 0;
    compressor::CpuFeatures features = compressor::detect_cpu_features();
    bool to_file = false;
    // The regular file is on disk, not in memory (tmpfs, where the output may be mapped).
    bool on_disk = false;
    // Read as a pipe would be: once, copied while it is counted.
    bool sequential = false;
};

// A whole compressed file for `input`, made through tavik's passes as tavik makes it; empty when
// the code would need more than 16 bits.
inline std::string compress_in_memory(const std::string& input, const RunShape& shape = {}) {
    using namespace compressor;
    auto e = new_encoder();
    if (shape.unit_size != 0) {
        e->unit_size = shape.unit_size;
    }
    MemoryFile in(input);
    PipeInput pipe(shape.sequential ? input : std::string());
    Input source;
    source.open(shape.sequential ? pipe.fd() : in.fd());
    EXPECT_EQ(count_frequencies(*e, source, shape.threads, shape.features).what, What::none);
    EXPECT_EQ(e->raw_length, input.size());
    build_heap(*e);
    build_code_tree(*e);
    if (make_code_table(*e)) {
        return {};
    }
    TestOutput out(shape.to_file, shape.on_disk);
    std::uint8_t header[HEADER_SIZE];
    encode_header(e->raw_length, e->code_table, e->code_lengths, header);
    EXPECT_EQ(write_header(out.fd(), header).what, What::none);
    EXPECT_EQ(compress_file(*e, source, out.fd(), shape.threads, shape.features).what, What::none);
    std::string file = out.take();
    EXPECT_EQ(file.size(), HEADER_SIZE + e->compressed_length);
    return file;
}

// The decompression road of untavik over a file in memory; what it restored in `restored`.
class MemorySteps : public compressor::DecompressSteps {
  public:
    explicit MemorySteps(const RunShape& shape) : out_(shape.to_file, shape.on_disk) {}
    void begin_step(int step) override { steps.push_back(step); }
    compressor::CompressorFailure open_output(int& output) override {
        output = out_.fd();
        return compressor::SUCCEEDED;
    }
    std::string take() { return out_.take(); }
    std::vector<int> steps;

  private:
    TestOutput out_;
};

inline compressor::What decompress_in_memory(const std::string& file, std::string& restored,
                                             const RunShape& shape = {},
                                             compressor::Decoder* decoder = nullptr) {
    using namespace compressor;
    std::unique_ptr<Decoder> own;
    if (decoder == nullptr) {
        own = new_decoder();
        decoder = own.get();
    }
    compressor::reset(*decoder);
    if (shape.unit_size != 0) {
        decoder->unit_size = shape.unit_size;
    }
    MemoryFile in(file);
    MemorySteps steps(shape);
    const What status =
        decompress(*decoder, in.fd(), file.size(), steps, shape.threads, shape.features).what;
    restored = steps.take();
    return status;
}

// Runs `body(features)` once with the loops that use the processor's features and once with
// the portable loops, so both forms are checked on any machine.
template <class Body>
void with_each_code_path(Body body) {
    for (bool portable : {false, true}) {
        SCOPED_TRACE(portable ? "portable loops" : "the processor's loops");
        body(portable ? compressor::PORTABLE_LOOPS : compressor::detect_cpu_features());
    }
}

}  // namespace compressor_test
