// A program whose output file is its own standard output (/dev/stdout, /dev/fd/1,
// /proc/self/fd/1, or a path naming the very FIFO it writes to) puts only the data there: every
// message it would print on standard output goes to standard error, word for word.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <thread>

#include "tests/support/process.h"
#include "tests/support/random_bytes.h"
#include "tests/support/tga_bytes.h"

using test_support::bin_path;
using test_support::read_file;
using test_support::run_program;
using test_support::TempDir;
using test_support::write_file;

namespace {

std::string picture() {
    std::string pixels;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            pixels += static_cast<char>((x * 3 + y * 5) & 0xFF);
        }
    }
    return test_support::tga_file(320, 200, pixels);
}

// A program, and the program that makes its input (none: it reads a file made here).
struct Program {
    const char* name;
    const char* made_by;  // the program whose output is this one's input, or null
    friend void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }
};
const Program kPrograms[] = {{"tavik", nullptr},  {"untavik", "tavik"}, {"pyrenc", nullptr},
                             {"ilvenc", nullptr}, {"pyrdec", "pyrenc"}, {"ilvdec", "ilvenc"}};

// The input of `p`, and what `p` writes and prints given it, from a run into a regular file.
struct Reference {
    std::string input;
    std::string data;
    std::string messages;
};

Reference reference(const TempDir& dir, const Program& p) {
    Reference ref;
    const bool packing = p.name == std::string("tavik") || p.name == std::string("untavik");
    ref.input = dir.file(std::string("input-") + p.name);
    write_file(ref.input, packing ? test_support::random_bytes(300000, 5) + std::string(9000, 'a')
                                  : picture());
    if (p.made_by != nullptr) {
        const std::string made = dir.file(std::string("made-") + p.name);
        EXPECT_EQ(run_program(bin_path(p.made_by), {ref.input, made}).status, 0);
        ref.input = made;
    }
    const std::string out = dir.file(std::string("reference-") + p.name);
    const auto r = run_program(bin_path(p.name), {ref.input, out});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "") << "the reference run should print nothing on standard error";
    EXPECT_FALSE(r.out.empty());
    ref.data = read_file(out);
    ref.messages = r.out;
    return ref;
}

class DataOnStdout : public ::testing::TestWithParam<Program> {};

TEST_P(DataOnStdout, ThroughAPipeTheDataStaysCleanAndTheMessagesGoToStandardError) {
    TempDir dir;
    const Reference ref = reference(dir, GetParam());
    ASSERT_FALSE(ref.data.empty());
    for (const char* path : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        SCOPED_TRACE(path);
        const auto r = run_program(bin_path(GetParam().name), {ref.input, path});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.size(), ref.data.size());
        EXPECT_TRUE(r.out == ref.data) << "standard output is not exactly the data";
        EXPECT_EQ(r.err, ref.messages);
    }
}

// Standard output is a FIFO, and the output path names that FIFO.
TEST_P(DataOnStdout, APathNamingTheFifoThatIsStandardOutputCountsToo) {
    TempDir dir;
    const Reference ref = reference(dir, GetParam());
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(fcntl(reader, F_SETFL, 0), 0);
    std::string received;
    test_support::RunOptions options;
    options.out = test_support::Stdio::file(fifo);
    test_support::Process program(bin_path(GetParam().name), {ref.input, fifo}, options);
    ASSERT_TRUE(program.started()) << program.start_error();
    std::thread drain([&] {
        char buffer[65536];
        for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) {
            received.append(buffer, static_cast<std::size_t>(n));
        }
    });
    const auto r = program.finish();
    drain.join();
    close(reader);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(received == ref.data)
        << "the FIFO got " << received.size() << " bytes, not " << ref.data.size();
    EXPECT_EQ(r.err, ref.messages);
}

// Input and output both pipes, as in a pipeline (cat file | program /dev/stdin /dev/stdout).
TEST_P(DataOnStdout, FromAPipeToAPipe) {
    TempDir dir;
    const Reference ref = reference(dir, GetParam());
    test_support::RunOptions options;
    options.stdin_data = read_file(ref.input);
    const auto r = run_program(bin_path(GetParam().name), {"/dev/stdin", "/dev/stdout"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == ref.data) << "standard output is not exactly the data";
    EXPECT_EQ(r.err, ref.messages);
}

INSTANTIATE_TEST_SUITE_P(Programs, DataOnStdout, ::testing::ValuesIn(kPrograms),
                         [](const auto& p) { return std::string(p.param.name); });

// Standard output is the null device and so is the output: nothing written there is kept, so the
// messages stay where they were sent (a run with >/dev/null stays quiet).
TEST(DataOnStdout, TheNullDeviceKeepsTheMessagesOnStandardOutput) {
    TempDir dir;
    write_file(dir.file("in"), "aaaabbc");
    test_support::RunOptions options;
    options.out = test_support::Stdio::file("/dev/null");
    const auto r = run_program(bin_path("tavik"), {dir.file("in"), "/dev/null"}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

}  // namespace
