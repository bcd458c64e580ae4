// Inputs of several gigabytes, made as sparse files so they cost no disk: the 32-bit length limit,
// a long run of one byte value, and interruption part way through a large file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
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
    while (test_support::temporary_size(output) < 1024 * 1024 &&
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
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& p) { return p.param == SIGINT ? "SIGINT" : "SIGTERM"; });

}  // namespace
