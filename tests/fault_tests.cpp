// Faults that every program must survive: outputs that cannot be written, inputs that are not
// files, inputs that are empty or tiny. Each case ends with a clear message, status 1, no crash,
// the input untouched and no partial output left behind where one was created.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/random_bytes.h"
#include "tests/support/tga_bytes.h"

using test_support::bin_path;
using test_support::file_exists;
using test_support::random_bytes;
using test_support::read_file;
using test_support::run_program;
using test_support::TempDir;
using test_support::write_file;

namespace {

// A small 256-colour picture with a pattern of pixel values.
std::string tga_image(int width, int height) {
    std::string pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels += static_cast<char>((x * 3 + y * 5) & 0xFF);
        }
    }
    return test_support::tga_file(width, height, pixels);
}

// A program that writes one output file from one input file, with a valid input for it.
struct Writer {
    const char* program;
    std::string (*make_input)(const TempDir&);
};
void PrintTo(const Writer& c, std::ostream* os) {
    *os << c.program;
}

std::string plain_input(const TempDir& dir) {
    std::string path = dir.file("input.bin");
    write_file(path, random_bytes(300000, 1));
    return path;
}

std::string compressed_input(const TempDir& dir) {
    std::string raw = plain_input(dir);
    std::string path = dir.file("input.tvk");
    EXPECT_EQ(run_program(bin_path("tavik"), {raw, path}).status, 0);
    return path;
}

std::string image_input(const TempDir& dir) {
    std::string path = dir.file("input.tga");
    write_file(path, tga_image(320, 200));
    return path;
}

std::string encoded_input(const TempDir& dir, const char* encoder) {
    std::string image = image_input(dir);
    std::string path = dir.file(std::string("input.") + encoder);
    EXPECT_EQ(run_program(bin_path(encoder), {image, path}).status, 0);
    return path;
}

std::string pyramid_input(const TempDir& dir) {
    return encoded_input(dir, "pyrenc");
}

std::string interlaced_input(const TempDir& dir) {
    return encoded_input(dir, "ilvenc");
}

const Writer kWriters[] = {
    {"tavik", plain_input},  {"untavik", compressed_input}, {"pyrenc", image_input},
    {"ilvenc", image_input}, {"pyrdec", pyramid_input},     {"ilvdec", interlaced_input},
};

class WriterFaults : public ::testing::TestWithParam<Writer> {};

TEST_P(WriterFaults, FullDiskIsAFailureAndTheInputStays) {
    TempDir dir;
    std::string input = GetParam().make_input(dir);
    std::string before = read_file(input);
    auto r = run_program(bin_path(GetParam().program), {input, "/dev/full"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_FALSE((r.out + r.err).empty());
    EXPECT_EQ(read_file(input), before);
}

// A small file system fills up part way through the output: the partial output is removed.
TEST_P(WriterFaults, SmallFileSystemFillsUpAndThePartialOutputGoes) {
    TempDir dir;
    std::string input = GetParam().make_input(dir);
    std::string before = read_file(input);
    std::string mnt = dir.file("small");
    ASSERT_EQ(mkdir(mnt.c_str(), 0700), 0);
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=16k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    std::string output = mnt + "/out";
    auto r = run_program(bin_path(GetParam().program), {input, output});
    bool left = file_exists(output);
    umount(mnt.c_str());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_FALSE((r.out + r.err).empty());
    EXPECT_FALSE(left) << "partial output left behind";
    EXPECT_EQ(read_file(input), before);
}

// tavik and untavik writing from several threads into a file system that keeps files in memory
// copy their pieces into the output's pages; when it fills up part way, the run still ends with
// the write failure and its reason, not by the fault that a missing page raises.
struct ThreadedWriter {
    const char* program;
    bool compressed_input;
};
void PrintTo(const ThreadedWriter& c, std::ostream* os) {
    *os << c.program;
}

class ThreadedWriterFaults : public ::testing::TestWithParam<ThreadedWriter> {};

TEST_P(ThreadedWriterFaults, InMemoryFileSystemFillsUpMidWrite) {
    TempDir dir;
    std::string input = dir.file("input.bin");
    write_file(input, random_bytes(4 << 20, 7));
    if (GetParam().compressed_input) {
        const std::string raw = input;
        input = dir.file("input.tvk");
        ASSERT_EQ(run_program(bin_path("tavik"), {raw, input}).status, 0);
    }
    const std::string before = read_file(input);
    const std::string mnt = dir.file("small");
    ASSERT_EQ(mkdir(mnt.c_str(), 0700), 0);
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    const std::string output = mnt + "/out";
    test_support::RunOptions options;
    options.env = {"TAVIK_THREADS=4"};
    auto r = run_program(bin_path(GetParam().program), {input, output}, options);
    const bool left = file_exists(output);
    umount(mnt.c_str());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("\nERROR: Couldn't write output file " + output + "\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_FALSE(left) << "partial output left behind";
    EXPECT_EQ(read_file(input), before);
}

INSTANTIATE_TEST_SUITE_P(Compressor, ThreadedWriterFaults,
                         ::testing::Values(ThreadedWriter{"tavik", false},
                                           ThreadedWriter{"untavik", true}),
                         [](const auto& c) { return std::string(c.param.program); });

TEST_P(WriterFaults, DirectoryAsInput) {
    TempDir dir;
    std::string output = dir.file("out");
    auto r = run_program(bin_path(GetParam().program), {dir.path(), output});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_FALSE((r.out + r.err).empty());
    EXPECT_LT(r.status, 128);
    EXPECT_TRUE(!file_exists(output) || read_file(output).empty());
}

TEST_P(WriterFaults, MissingInput) {
    TempDir dir;
    std::string output = dir.file("out");
    auto r = run_program(bin_path(GetParam().program), {dir.file("missing"), output});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("missing"), std::string::npos) << r.out;
    EXPECT_FALSE(file_exists(output));
}

TEST_P(WriterFaults, EmptyAndOneByteInputsEndCleanly) {
    for (const std::string& content : {std::string(), std::string("x")}) {
        TempDir dir;
        std::string input = dir.file("in");
        write_file(input, content);
        auto r = run_program(bin_path(GetParam().program), {input, dir.file("out")});
        EXPECT_LT(r.status, 128) << "crashed on " << content.size() << " bytes";
        EXPECT_EQ(read_file(input), content);
    }
}

TEST_P(WriterFaults, OutputDirectoryMissing) {
    TempDir dir;
    std::string input = GetParam().make_input(dir);
    auto r = run_program(bin_path(GetParam().program), {input, dir.file("nowhere/out")});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("nowhere/out"), std::string::npos) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Programs, WriterFaults, ::testing::ValuesIn(kWriters),
                         [](const auto& p) { return std::string(p.param.program); });

// The compressor and the decompressor read a FIFO as any reader does, once and to its end: with
// a writer it works like a file.
TEST(FifoInput, CompressorAndDecompressorReadWhatIsWritten) {
    TempDir dir;
    const std::string data = "Bytes through a FIFO, once compressed and once restored.\n";
    write_file(dir.file("data"), data);
    ASSERT_EQ(run_program(bin_path("tavik"), {dir.file("data"), dir.file("data.tvk")}).status, 0);
    for (const char* program : {"tavik", "untavik"}) {
        SCOPED_TRACE(program);
        const std::string fifo = dir.file(std::string("fifo-") + program);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const std::string sent =
            read_file(dir.file(program == std::string("tavik") ? "data" : "data.tvk"));
        std::thread writer([&] { write_file(fifo, sent); });
        test_support::RunOptions options;
        options.timeout_seconds = 10;
        const std::string out = dir.file(std::string("out-") + program);
        auto r = run_program(bin_path(program), {fifo, out}, options);
        // Should the program never have opened the FIFO, a reader here lets the writer finish.
        const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        writer.join();
        if (fd >= 0) {
            close(fd);
        }
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(read_file(out) ==
                    read_file(dir.file(program == std::string("tavik") ? "data.tvk" : "data")));
    }
}

// The image programs read their input front to back, so a FIFO with a writer works like a file.
TEST(FifoInput, EncoderReadsAPipedImage) {
    TempDir dir;
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string image = tga_image(16, 8);
    std::thread writer([&] { write_file(fifo, image); });
    auto r = run_program(bin_path("ilvenc"), {fifo, dir.file("out")});
    // Should the program never have opened the FIFO, a reader here lets the writer finish.
    int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (fd >= 0) {
        close(fd);
    }
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(read_file(dir.file("out")).size(), 18u + 768u + 16u * 8u);
}

// An address space limited to a few MiB (ulimit -v), as some hosts set for their users: every
// program either runs (on fewer threads when it must) and writes the right output, or ends with
// a message and status 1 and leaves nothing behind; it never dies by a signal.
bool built_with_address_sanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

TEST(MemoryLimit, EveryProgramRunsOrSaysWhyWithoutASignal) {
    if (built_with_address_sanitizer()) {
        GTEST_SKIP() << "AddressSanitizer reserves far more address space than any limit here";
    }
    TempDir dir;
    struct Program {
        const char* name;
        std::string input;
        std::string expected;  // what the output holds after a run without a limit
    };
    std::vector<Program> programs;
    for (const Writer& w : kWriters) {
        Program p{w.program, w.make_input(dir), {}};
        const std::string reference = dir.file(std::string("reference-") + w.program);
        EXPECT_EQ(run_program(bin_path(w.program), {p.input, reference}).status, 0) << w.program;
        p.expected = read_file(reference);
        programs.push_back(p);
    }
    // These two are only watched for how they end: pyrview writes nothing, and pyrstages writes
    // its pictures under a prefix.
    programs.push_back({"pyrview", pyramid_input(dir), {}});
    programs.push_back({"pyrstages", pyramid_input(dir), {}});
    // The shell sets the limit and then becomes the program.
    const std::string limited = "ulimit -v \"$LIMIT_KIB\" || exit 99; exec \"$0\" \"$@\"";
    for (const Program& p : programs) {
        for (int mib = 8; mib <= 32; ++mib) {
            SCOPED_TRACE(std::string(p.name) + " under " + std::to_string(mib) + " MiB");
            const std::string output = dir.file("out");
            std::vector<std::string> args = {"-c", limited, bin_path(p.name), p.input};
            if (p.name != std::string("pyrview")) {
                args.push_back(output);
            }
            test_support::RunOptions options;
            options.env = {"LIMIT_KIB=" + std::to_string(mib * 1024)};
            options.core_files = false;
            const auto r = run_program("/bin/sh", args, options);
            ASSERT_NE(r.status, 99) << "ulimit -v is not available";
            EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << "\n" << r.out << r.err;
            if (r.status == 1) {
                EXPECT_NE(r.err.find(std::string(p.name) + ": "), std::string::npos) << r.err;
                EXPECT_FALSE(file_exists(output));
            } else if (!p.expected.empty()) {
                EXPECT_TRUE(read_file(output) == p.expected) << "the output differs";
            }
            unlink(output.c_str());
        }
    }
}

}  // namespace
