// Inputs of several gigabytes, made as sparse files so they cost no disk: the 32-bit length limit,
// a long run of one byte value, and interruption part way through a large file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>

#include "tests/support/conditions.h"
#include "tests/support/process.h"

using test_support::bin_path;
using test_support::file_exists;
using test_support::run_program;
using test_support::TempDir;

namespace {

constexpr std::uint64_t GiB = 1024ull * 1024 * 1024;

// Five minutes for a program that reads or writes gigabytes.
test_support::RunOptions long_run() {
    test_support::RunOptions o;
    o.timeout_seconds = 300;
    return o;
}

// A sparse file of `size` zero bytes, with `marks` bytes of value 1 spread through it.
void make_sparse(const std::string& path, std::uint64_t size, int marks) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    for (int i = 0; i < marks; ++i) {
        char one = 1;
        off_t at = static_cast<off_t>(size / static_cast<std::uint64_t>(marks + 1) *
                                      static_cast<std::uint64_t>(i + 1));
        ASSERT_EQ(pwrite(fd, &one, 1, at), 1);
    }
    close(fd);
}

std::uint64_t file_size(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

TEST(LargeInput, FourGibibytesAndMoreIsRefusedAtOnce) {
    TempDir dir;
    std::string input = dir.file("big");
    make_sparse(input, 4 * GiB + 1, 0);
    auto start = std::chrono::steady_clock::now();
    auto r = run_program(bin_path("tavik"), {input, dir.file("out")});
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_FALSE(file_exists(dir.file("out")));
    EXPECT_LT(seconds, 5.0) << "the size is known before any byte is read";
}

TEST(LargeInput, ThreeGibibytesOfOneValueRoundTrip) {
    TempDir dir;
    std::string input = dir.file("zeros");
    make_sparse(input, 3 * GiB, 0);
    auto r = run_program(bin_path("tavik"), {input, dir.file("z.tvk")}, long_run());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(file_size(dir.file("z.tvk")), 773u);
    EXPECT_NE(r.out.find("Raw characters          : 3221225472\n"), std::string::npos) << r.out;
    r = run_program(bin_path("untavik"), {dir.file("z.tvk"), dir.file("z.out")}, long_run());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(file_size(dir.file("z.out")), 3 * GiB);
    // Every byte restored is 0: compare with the sparse input.
    auto c = run_program("/usr/bin/cmp", {input, dir.file("z.out")}, long_run());
    EXPECT_EQ(c.status, 0) << c.out;
}

// Starts `program input output`, waits until the temporary written beside the output has grown,
// then sends `sig`. Gives the exit status (128 + signal number when the signal ended it), or -1.
int interrupt_while_writing(const std::string& program, const std::string& input,
                            const std::string& output, int sig) {
    test_support::RunOptions options;
    options.in = test_support::Stdio::inherit();
    options.out = test_support::Stdio::file("/dev/null");
    options.err = test_support::Stdio::inherit();
    test_support::Process child(program, {input, output}, options);
    EXPECT_TRUE(child.started()) << child.start_error();
    if (!child.started()) {
        return -1;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (test_support::temporary_size(output, child.pid()) < 1024 * 1024 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    child.signal(sig);
    return child.wait_exit(600);
}

class Interrupted : public ::testing::TestWithParam<int> {};

TEST_P(Interrupted, CompressionLeavesNoPartialOutput) {
    TempDir dir;
    std::string input = dir.file("big");
    // Many marks: two byte values, so the stream is about an eighth of the input.
    make_sparse(input, 3 * GiB, 4096);
    std::string output = dir.file("big.tvk");
    int status = interrupt_while_writing(bin_path("tavik"), input, output, GetParam());
    ASSERT_NE(status, -1);
    EXPECT_NE(status, 0);
    EXPECT_FALSE(file_exists(output));
    EXPECT_EQ(test_support::temporary_size(output), -1) << "the temporary stayed";
    EXPECT_EQ(test_support::names_in(dir.path()), std::vector<std::string>{"big"});
}

TEST_P(Interrupted, DecompressionLeavesNoPartialOutput) {
    TempDir dir;
    std::string input = dir.file("zeros");
    make_sparse(input, 3 * GiB, 0);
    ASSERT_EQ(run_program(bin_path("tavik"), {input, dir.file("z.tvk")}, long_run()).status, 0);
    std::string output = dir.file("z.out");
    int status =
        interrupt_while_writing(bin_path("untavik"), dir.file("z.tvk"), output, GetParam());
    ASSERT_NE(status, -1);
    EXPECT_NE(status, 0);
    EXPECT_FALSE(file_exists(output));
    EXPECT_EQ(test_support::temporary_size(output), -1) << "the temporary stayed";
    EXPECT_EQ(test_support::names_in(dir.path()), (std::vector<std::string>{"z.tvk", "zeros"}));
}

// SIGKILL as well (or the OOM killer): no handler runs, and still nothing is left.
INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, ::testing::Values(SIGINT, SIGTERM, SIGKILL),
                         [](const auto& p) {
                             return p.param == SIGINT    ? "SIGINT"
                                    : p.param == SIGTERM ? "SIGTERM"
                                                         : "SIGKILL";
                         });

}  // namespace

namespace {

// An input that grows, shrinks or changes once tavik has read it the first time (it has said
// "(5)" only after that reading): refused, and no output is left.
struct Change {
    const char* name;
    void (*apply)(int fd, std::uint64_t size);
    const char* how;  // what the line on standard error says of the change
    friend void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }
};

class ChangedBetweenReadings : public ::testing::TestWithParam<Change> {};

TEST_P(ChangedBetweenReadings, IsRefusedWithNoOutput) {
    TempDir dir;
    const std::string input = dir.file("big");
    const std::uint64_t size = 2 * GiB;
    make_sparse(input, size, 4096);
    test_support::RunOptions options = long_run();
    options.out = test_support::Stdio::file(dir.file("log"));
    options.err = test_support::Stdio::file(dir.file("hint"));
    test_support::Process tavik(bin_path("tavik"), {input, dir.file("out")}, options);
    ASSERT_TRUE(tavik.started());
    ASSERT_TRUE(test_support::wait_for(
        [&] { return test_support::read_file(dir.file("log")).find("(5)") != std::string::npos; },
        120));
    const int fd = open(input.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    GetParam().apply(fd, size);
    close(fd);
    EXPECT_EQ(tavik.wait_exit(300), 1);
    EXPECT_NE(test_support::read_file(dir.file("log"))
                  .find("\nERROR:  " + input +
                        " -- Read error, or the file changed while being "
                        "read!\n"),
              std::string::npos)
        << test_support::read_file(dir.file("log"));
    EXPECT_EQ(test_support::read_file(dir.file("log")).find("Raw characters"), std::string::npos);
    EXPECT_EQ(
        test_support::read_file(dir.file("hint")),
        "tavik: " + input + ": " + GetParam().how + "; run again once nothing writes to it\n");
    EXPECT_FALSE(file_exists(dir.file("out")));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedBetweenReadings,
    ::testing::Values(Change{"grows",
                             [](int fd, std::uint64_t size) {
                                 ASSERT_EQ(pwrite(fd, "more", 4, static_cast<off_t>(size)), 4);
                             },
                             "the file got longer while it was read (2147483648 bytes, then "
                             "2147483652)"},
                      Change{"shrinks",
                             [](int fd, std::uint64_t size) {
                                 ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size / 2)), 0);
                             },
                             "the file got shorter while it was read (2147483648 bytes, then "
                             "1073741824)"},
                      Change{"same_size_new_content",
                             [](int fd, std::uint64_t size) {
                                 ASSERT_EQ(pwrite(fd, "\x02", 1, static_cast<off_t>(size - 10)), 1);
                             },
                             "the file's contents changed while it was read (its size stayed "
                             "2147483648 bytes)"}),
    [](const ::testing::TestParamInfo<Change>& p) { return p.param.name; });

// The report says the file was compressed, so it comes only once the archive is in place: when
// that last step fails (here a folder took the output's name while tavik worked), the error is
// printed without a report.
TEST(LargeInput, AnOutputThatCannotBePutInPlaceGivesTheErrorWithoutAReport) {
    TempDir dir;
    const std::string input = dir.file("big");
    make_sparse(input, 2 * GiB, 4096);
    const std::string output = dir.file("out");
    test_support::RunOptions options = long_run();
    options.out = test_support::Stdio::file(dir.file("log"));
    options.err = test_support::Stdio::file(dir.file("hint"));
    test_support::Process tavik(bin_path("tavik"), {input, output}, options);
    ASSERT_TRUE(tavik.started());
    ASSERT_TRUE(test_support::wait_for(
        [&] { return test_support::read_file(dir.file("log")).find("(5)") != std::string::npos; },
        120));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(mkdir(output.c_str(), 0755), 0);
    test_support::write_file(output + "/kept", "a file in the folder");
    EXPECT_EQ(tavik.wait_exit(300), 1);
    const std::string log = test_support::read_file(dir.file("log"));
    EXPECT_NE(log.find("\nERROR: Couldn't write output file " + output + "\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("Raw characters"), std::string::npos) << log;
    EXPECT_EQ(test_support::read_file(output + "/kept"), "a file in the folder");
}

// An input without end through a device: refused once it passes 4 GiB, with no output.
TEST(LargeInput, EndlessDeviceIsRefusedAt4GiB) {
    TempDir dir;
    test_support::RunOptions options = long_run();
    options.env = {"TMPDIR=" + dir.path()};
    auto r = run_program(bin_path("tavik"), {"/dev/zero", dir.file("out")}, options);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("(1) Getting Frequency Counts.\n\nERROR:  /dev/zero -- File too large (4 "
                         "GiB or more)!\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(file_exists(dir.file("out")));
}

// An input just under 4 GiB that does not compress: the report shows the true sizes, which no
// longer fit 32 bits.
TEST(LargeInput, ReportNear4GiBShowsTheTrueSizes) {
    TempDir dir;
    const std::string input = dir.file("noise");
    {
        // Every byte value equally often: every code has 8 bits.
        std::string block(1 << 20, '\0');
        for (std::size_t i = 0; i < block.size(); ++i) {
            block[i] = static_cast<char>((i * 167 + (i >> 8)) & 0xFF);
        }
        const int fd = open(input.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::uint64_t size = 4 * GiB - 1;
        for (std::uint64_t at = 0; at < size; at += block.size()) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - at));
            ASSERT_EQ(write(fd, block.data(), n), static_cast<ssize_t>(n));
        }
        close(fd);
    }
    auto r = run_program(bin_path("tavik"), {input, "/dev/null"}, long_run());
    unlink(input.c_str());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\nRaw characters          : 4294967295\n"
                         "Header characters       : 772\n"
                         "Compressed characters   : 4294967296\n"
                         "Total output characters : 4294968068\n"
                         "\nPercentage savings      : -0.00%\n"),
              std::string::npos)
        << r.out;
}

}  // namespace
