// untavik reading a pipe or a FIFO as a person sees it: the restored bytes come out while the
// compressed ones still arrive, a file that is not a tavik file is refused after its header, and
// a cut or damaged stream gives its message, status 1 and no output file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "compressor/common/file_format.h"
#include "compressor/tests/tavik_file.h"
#include "compressor/tests/test_data.h"
#include "tests/support/process.h"

namespace {

using namespace test_support;
using namespace compressor_test;
using namespace std::string_literals;

const std::string BANNER =
    "\nUNTAVIK:  Huffman Code Decompression Program.\n        Release 2026-12-21, Version "
    "1.0\n\n";
const std::string ALL_STEPS =
    "(1) Reading the Header.\n(2) Checking the Code Table.\n(3) Building the Decoding "
    "Tables.\n(4) Decompressing & Creating the Output File.\n";

// How many bytes of `input` have their whole code in the first `prefix` bytes of `file`.
std::size_t whole_codes_in(const std::string& file, const std::string& input, std::size_t prefix) {
    compressor::StreamHeader header;
    std::uint8_t bytes[compressor::HEADER_SIZE];
    std::memcpy(bytes, file.data(), sizeof bytes);
    compressor::parse_header(bytes, header);
    std::uint64_t bit = std::uint64_t{compressor::HEADER_SIZE} * 8;
    std::size_t whole = 0;
    for (const char c : input) {
        bit += header.lengths[static_cast<std::uint8_t>(c)];
        if (bit > prefix * 8) {
            break;
        }
        ++whole;
    }
    return whole;
}

// Writes all of `bytes` to `fd`; false when the reader went away.
bool write_bytes(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A FIFO that untavik writes its output to, opened for reading before untavik starts (so that
// untavik's open does not wait) and read by a thread of its own as the bytes come.
class OutputFifo {
  public:
    explicit OutputFifo(const std::string& path) {
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        EXPECT_GE(fd_, 0);
        reader_ = std::thread([this] { read_until_stopped(); });
    }
    OutputFifo(const OutputFifo&) = delete;
    OutputFifo& operator=(const OutputFifo&) = delete;
    ~OutputFifo() {
        stop();
        close(fd_);
    }
    std::size_t size() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return bytes_.size();
    }
    // Everything, once the writer has ended.
    std::string take_all() {
        stop();
        return bytes_;
    }

  private:
    void stop() {
        if (reader_.joinable()) {
            stopping_ = true;
            reader_.join();
        }
    }
    void read_until_stopped() {
        char buffer[1 << 16];
        for (;;) {
            const bool last = stopping_;  // after the writer ended: what is left, then stop
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                const std::lock_guard<std::mutex> lock(mutex_);
                bytes_.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (last) {
                return;
            }
            pollfd ready{fd_, POLLIN, 0};
            poll(&ready, 1, 5);
            if ((ready.revents & POLLIN) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    }

    int fd_ = -1;
    std::thread reader_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::string bytes_;
};

class UntavikStream : public ::testing::Test {
  protected:
    void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
    TempDir dir;
    std::string in_fifo = dir.file("in.fifo");
};

// The writer sends the first half and holds the rest back until the restored bytes of the first
// half have come out, every one whose whole code was sent.
TEST_F(UntavikStream, RestoredBytesComeOutWhileTheRestIsHeldBack) {
    ASSERT_EQ(mkfifo(in_fifo.c_str(), 0600), 0);
    OutputFifo output(dir.file("out.fifo"));
    const std::string input = text_bytes(600'000, 3);
    const std::string file = compressed(input);
    const std::size_t half = file.size() / 2;
    const std::size_t expected = whole_codes_in(file, input, half);
    ASSERT_GT(expected, 100'000u);

    Process untavik(bin_path("untavik"), {in_fifo, dir.file("out.fifo")});
    ASSERT_TRUE(untavik.started());
    std::promise<void> go_on;
    std::thread writer([&, go = go_on.get_future()]() mutable {
        const int fd = open(in_fifo.c_str(), O_WRONLY);
        write_bytes(fd, file.substr(0, half));
        go.wait();
        write_bytes(fd, file.substr(half));
        close(fd);
    });
    const bool first_half_out = wait_for([&] { return output.size() >= expected; }, 20.0);
    // Nothing of what is still held back can come out.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::size_t out_before = output.size();
    const bool still_running = untavik.running();
    go_on.set_value();
    const ProcessResult r = untavik.finish();
    writer.join();
    EXPECT_TRUE(first_half_out);
    EXPECT_EQ(out_before, expected);
    EXPECT_TRUE(still_running);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string restored = output.take_all();
    EXPECT_TRUE(restored == input) << restored.size() << " of " << input.size();
}

// The writer sends a few kilobytes and keeps the FIFO open: untavik refuses them after the
// header, without waiting for the rest.
TEST_F(UntavikStream, NotATavikFileIsRefusedAfterItsHeader) {
    struct Start {
        const char* name;
        std::string bytes;
        std::string message;
    };
    const std::vector<Start> starts = {
        {"random", random_bytes(4096, 5), "ERROR!  Code Length Out of Range. Cannot Decompress.\n"},
        {"text", text_bytes(3000, 2), "ERROR!  Code Length Out of Range. Cannot Decompress.\n"},
    };
    for (const Start& s : starts) {
        SCOPED_TRACE(s.name);
        unlink(in_fifo.c_str());
        ASSERT_EQ(mkfifo(in_fifo.c_str(), 0600), 0);
        Process untavik(bin_path("untavik"), {in_fifo, dir.file("out")});
        const int fd = open(in_fifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(write_bytes(fd, s.bytes));
        // The FIFO stays open: untavik ends on what it has.
        const int status = untavik.wait_exit(20.0);
        close(fd);
        const ProcessResult r = untavik.finish();
        EXPECT_EQ(status, 1);
        EXPECT_EQ(r.out,
                  BANNER + "(1) Reading the Header.\n(2) Checking the Code Table.\n" + s.message);
        EXPECT_EQ(r.err.rfind("untavik: " + in_fifo + ": ", 0), 0u) << r.err;
        EXPECT_FALSE(file_exists(dir.file("out")));
    }
}

// A socket as standard input (as a service started for a connection has it), which cannot be
// opened again through /dev/stdin: read through the descriptor itself, as it arrives.
TEST_F(UntavikStream, RestoresFromASocket) {
    const std::string input = text_bytes(900'000, 4);
    const std::string file = compressed(input);
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    RunOptions options;
    options.fds = {{ends[1], 0}};
    Process untavik(bin_path("untavik"), {"/dev/stdin", dir.file("out")}, options);
    close(ends[1]);
    std::thread writer([&] {
        write_bytes(ends[0], file);
        shutdown(ends[0], SHUT_WR);
    });
    const ProcessResult r = untavik.finish();
    writer.join();
    close(ends[0]);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(read_file(dir.file("out")) == input);
}

// A device that never ends.
TEST_F(UntavikStream, EndlessDeviceIsRefusedAtOnce) {
    const ProcessResult r = run_program(bin_path("untavik"), {"/dev/urandom", dir.file("out")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind(BANNER + "(1) Reading the Header.\n(2) Checking the Code Table.\n", 0),
              0u)
        << r.out;
    EXPECT_FALSE(file_exists(dir.file("out")));
}

// Standard output as the output, as `head -c N file | untavik /dev/stdin /dev/stdout` decodes a
// prefix: the restored bytes of every whole code in the prefix, and nothing else, on standard
// output; the messages on standard error; status 0 for the whole file, 1 for a prefix.
TEST(UntavikStreamToStandardOutput, GivesEveryByteWhoseCodeArrived) {
    const std::string input = skewed_bytes(200'000, 6);
    const std::string file = compressed(input);
    for (const std::size_t prefix :
         {std::size_t{772}, std::size_t{773}, std::size_t{5000}, file.size() - 1, file.size()}) {
        SCOPED_TRACE(prefix);
        RunOptions options;
        options.stdin_data = file.substr(0, prefix);
        const ProcessResult r =
            run_program(bin_path("untavik"), {"/dev/stdin", "/dev/stdout"}, options);
        const bool whole = prefix == file.size();
        EXPECT_EQ(r.status, whole ? 0 : 1) << r.err;
        const std::size_t expected = whole ? input.size() : whole_codes_in(file, input, prefix);
        EXPECT_TRUE(r.out == input.substr(0, expected)) << r.out.size() << " of " << expected;
        EXPECT_EQ(r.err.rfind(BANNER + ALL_STEPS, 0), 0u) << r.err;
        if (!whole) {
            EXPECT_NE(r.err.find("ERROR!  Compressed Data Ends Too Soon. Cannot Decompress.\n"),
                      std::string::npos)
                << r.err;
        }
    }
}

struct Damaged {
    const char* name;
    std::string file;
    std::string message;
    bool header_refused;
};
void PrintTo(const Damaged& c, std::ostream* os) {
    *os << c.name;
}

class UntavikStreamRefuses : public ::testing::TestWithParam<Damaged> {};

// Through a pipe into a regular file, and into a FIFO that takes the bytes as they come: the
// message, status 1, and no regular file left behind.
TEST_P(UntavikStreamRefuses, WithTheMessageAndNoOutputFile) {
    const Damaged& c = GetParam();
    for (const bool to_fifo : {false, true}) {
        TempDir dir;
        const std::string out = dir.file("out");
        std::unique_ptr<OutputFifo> fifo;
        if (to_fifo) {
            fifo = std::make_unique<OutputFifo>(out);
        }
        RunOptions options;
        options.stdin_data = c.file;
        const ProcessResult r = run_program(bin_path("untavik"), {"/dev/stdin", out}, options);
        const std::string steps = c.header_refused
                                      ? "(1) Reading the Header.\n(2) Checking the Code Table.\n"
                                      : ALL_STEPS;
        EXPECT_EQ(r.out, BANNER + steps + c.message);
        EXPECT_EQ(r.err.rfind("untavik: /dev/stdin: ", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(r.status, 1);
        if (!to_fifo) {
            EXPECT_FALSE(file_exists(out));
        }
    }
}

const std::string text = compressed(text_bytes(2'000'000, 5));
const std::string worked = compressed("aaaabbc");
const std::string two_codes = header_with(8, {{{'a', 0, 1}}, {{'b', 1, 1}}});
const char* const ENDS_SOON = "ERROR!  Compressed Data Ends Too Soon. Cannot Decompress.\n";
const char* const EXTRA = "ERROR!  Extra Data After the Compressed Data. Cannot Decompress.\n";

INSTANTIATE_TEST_SUITE_P(
    Files, UntavikStreamRefuses,
    ::testing::Values(
        Damaged{"no_stream", worked.substr(0, 772), ENDS_SOON, false},
        Damaged{"cut_in_the_middle", text.substr(0, text.size() / 2), ENDS_SOON, false},
        Damaged{"final_byte_missing", text.substr(0, text.size() - 1), ENDS_SOON, false},
        Damaged{"extra_bytes", text + "\0\0"s, EXTRA, false},
        Damaged{"filler_not_zero", two_codes + "\x5a\x01"s,
                "ERROR!  Filler Bits Not Zero. Cannot Decompress.\n", false},
        Damaged{"huge_claimed_length",
                header_with(0xFFFFFFFF, {{{'a', 0, 1}}, {{'b', 1, 1}}}) + std::string(252, 'x'),
                ENDS_SOON, false},
        Damaged{"one_value_extra", header_with(0xFFFFFFFF, {}) + "ab"s, EXTRA, false},
        Damaged{"incomplete_code", header_with(8, {{{1, 0, 1}}, {{2, 2, 2}}}) + "\0\0"s,
                "ERROR!  Code Table Incomplete. Cannot Decompress.\n", true}),
    [](const ::testing::TestParamInfo<Damaged>& p) { return p.param.name; });

struct Restored {
    const char* name;
    std::string input;
};
void PrintTo(const Restored& c, std::ostream* os) {
    *os << c.name;
}

class UntavikStreamRestores : public ::testing::TestWithParam<Restored> {};

TEST_P(UntavikStreamRestores, TheInputByteForByte) {
    const std::string& input = GetParam().input;
    const std::string file = compressed(input);
    for (const bool to_fifo : {false, true}) {
        TempDir dir;
        const std::string out = dir.file("out");
        std::unique_ptr<OutputFifo> fifo;
        if (to_fifo) {
            fifo = std::make_unique<OutputFifo>(out);
        }
        RunOptions options;
        options.stdin_data = file;
        const ProcessResult r = run_program(bin_path("untavik"), {"/dev/stdin", out}, options);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, BANNER + ALL_STEPS +
                             "\nCompressed characters   : " + std::to_string(file.size()) +
                             "\nRestored characters     : " + std::to_string(input.size()) + "\n");
        const std::string restored = to_fifo ? fifo->take_all() : read_file(out);
        EXPECT_TRUE(restored == input) << restored.size() << " of " << input.size();
    }
}

std::string every_value(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>(i * 7 % 256);
    }
    return s;
}

INSTANTIATE_TEST_SUITE_P(Inputs, UntavikStreamRestores,
                         ::testing::Values(Restored{"empty", ""}, Restored{"one_byte", "q"},
                                           Restored{"one_value", std::string(2'000'000, 'v')},
                                           Restored{"every_value", every_value(256 * 1000)},
                                           Restored{"skewed", skewed_bytes(300'000, 1)},
                                           Restored{"large_text", text_bytes(12'000'000, 9)}),
                         [](const ::testing::TestParamInfo<Restored>& p) { return p.param.name; });

}  // namespace
