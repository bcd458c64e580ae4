// tavik as a person sees it: its messages on standard output, its exit status and its files.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "compressor/common/threads.h"
#include "compressor/decode/decoder.h"
#include "compressor/encode/encoder.h"
#include "compressor/tests/interrupt.h"
#include "compressor/tests/test_data.h"
#include "tests/support/process.h"

namespace {

using namespace test_support;
using namespace compressor_test;
using namespace std::string_literals;

// Runs the built tavik program as a separate process and compares its standard output, standard
// error, exit status and output file with exact expected values. The expected text is put together
// from the constants below and report(), so a test shows how far a run got by which pieces it
// joins: banner, steps, then an error or the report. The first tests fix the file layout byte by
// byte; later ones cover refusals, inputs that arrive through pipes or misreport their size, and
// interruption. The last groups feed tavik's output to untavik, with varied data and thread
// counts, and compare the restored bytes with the input.
const std::string USAGE = "Usage:  TAVIK <input filename> <output filename>\n\n";
// Printed once the number of arguments is accepted; the usage error comes without it.
const std::string BANNER =
    "\nTAVIK:  Huffman Code Compression Program.\n        Release 2026-12-21, Version 1.0\n\n";
// Kept apart from step 5 because a code that is too long is refused after step 4, before the line
// of step 5 is printed.
const std::string STEPS_1_TO_4 =
    "(1) Getting Frequency Counts.\n(2) Building Initial Heap.\n(3) Building the Code "
    "Tree.\n(4) Generating the Code Table.\n";
const std::string STEP_5 = "(5) Compressing & Creating the Output File.\n";

// Builds the closing report. `compressed` leaves out the 772 header bytes, which are added for the
// total: report(7, 2, ...) expects 774. The savings come in as text, so each test fixes the
// rounding to two decimals instead of repeating the program's arithmetic.
std::string report(long raw, long compressed, const std::string& savings) {
    return "\nRaw characters          : " + std::to_string(raw) +
           "\nHeader characters       : 772\nCompressed characters   : " +
           std::to_string(compressed) +
           "\nTotal output characters : " + std::to_string(772 + compressed) +
           "\n\nPercentage savings      : " + savings + "%\n";
}

// Runs with default options. Tests that feed standard input or set an environment variable call
// run_program themselves.
ProcessResult tavik(const std::vector<std::string>& args) {
    return run_program(bin_path("tavik"), args);
}

// Each test gets a new fixture object and so a folder of its own. Neither `in` nor `out` exists
// until something writes it, which is what lets a test check that a refused run created no output.
class Tavik : public ::testing::Test {
  protected:
    // Must stay the first member: the initialisers of `in` and `out` call dir.file(), and members
    // are initialised in the order of declaration.
    TempDir dir;
    std::string in = dir.file("in");
    std::string out = dir.file("out.tav");
};

TEST(TavikUsage, WrongArgumentCountPrintsOnlyTheUsageLine) {
    // None, one and three arguments: the counts next to the accepted two, and the empty command
    // line.
    const std::vector<std::vector<std::string>> cases = {{}, {"a"}, {"a", "b", "c"}};
    for (const auto& args : cases) {
        const ProcessResult r = tavik(args);
        EXPECT_EQ(r.out, USAGE) << args.size() << " arguments";
        EXPECT_EQ(r.err,
                  "tavik: give the file to compress and the file to write; see tavik --help\n");
        EXPECT_EQ(r.status, 1);
    }
}

TEST_F(Tavik, MissingInputGivesBannerAndNotFound) {
    const ProcessResult r = tavik({dir.file("nope"), out});
    EXPECT_EQ(r.out, BANNER + "\nERROR:  " + dir.file("nope") + " -- File not found!\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(file_exists(out));
}

// The output is opened only after the code table is complete, so a bad output path shows up after
// all five step lines and not at the start.
TEST_F(Tavik, OutputThatCannotBeCreatedComesAfterAllFiveSteps) {
    write_file(in, "aaaabbc");
    const std::string bad = dir.file("no/such/dir/out");
    const ProcessResult r = tavik({in, bad});
    EXPECT_EQ(r.out, BANNER + STEPS_1_TO_4 + STEP_5 + "\nERROR: Couldn't create output file " +
                         bad + "\n");
    EXPECT_EQ(r.status, 1);
}

// The counts are a 4, b 2, c 1, which give the codes a = 1, b = 01, c = 00. The text becomes 1111
// 01 01 00, ten bits, so two bytes follow the header. The savings are 100 * (7 - 774) / 7 =
// -10957.14, negative because the header outweighs so small an input.
TEST_F(Tavik, WorkedExampleByteForByte) {
    write_file(in, "aaaabbc");
    const ProcessResult r = tavik({in, out});
    EXPECT_EQ(r.out, BANNER + STEPS_1_TO_4 + STEP_5 + report(7, 2, "-10957.14"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    std::string expected(774, '\0');
    // The header starts with the input length in four bytes, lowest byte first.
    expected[0] = 7;
    // The code of value v takes two bytes at 4 + 2 * v, lowest byte first. For 'a' (97) that is
    // 198 and for 'b' 200. The code of 'c' is 0, so its bytes at 202 need no line here.
    expected[198] = 1;
    expected[200] = 1;
    // The code length of value v is the byte at 516 + v: 613 for 'a', 614 for 'b', 615 for 'c'.
    // The length is what tells b = 01 from a = 1, since both store the code 1.
    expected[613] = 1;
    expected[614] = 2;
    expected[615] = 2;
    // 11110101 holds the first eight bits, filled from the highest bit down. The last two bits,
    // 00, are in byte 773, which is zero already.
    expected[772] = '\xF5';
    EXPECT_TRUE(read_file(out) == expected);
}

// Four equal counts can be joined in several orders that are equally short, so this fixes which
// codes the program picks. A change in how the heap breaks ties would still round-trip but would
// fail here.
TEST_F(Tavik, TieExampleByteForByte) {
    write_file(in, "abcd");
    const ProcessResult r = tavik({in, out});
    EXPECT_EQ(r.status, 0);
    std::string expected(774, '\0');
    expected[0] = 4;
    // The codes of a, b, c, d in two bits each: 01, 10, 00, 11. In input order they make 01100011,
    // which is 0x63.
    const int codes[4] = {1, 2, 0, 3};
    for (int i = 0; i < 4; ++i) {
        expected[static_cast<std::size_t>(4 + 2 * (97 + i))] = static_cast<char>(codes[i]);
        expected[static_cast<std::size_t>(516 + 97 + i)] = 2;
    }
    // The codes fill this byte exactly, yet the file is 774 bytes long: one more byte, zero,
    // follows the last full one.
    expected[772] = '\x63';
    EXPECT_TRUE(read_file(out) == expected);
}

// A single distinct value gets a code of length zero, so 900 bytes need no code bits and the data
// part is one byte. The savings are 100 * (900 - 773) / 900 = 14.11.
TEST_F(Tavik, NineHundredEqualBytesSave14Percent) {
    write_file(in, std::string(900, 'Z'));
    const ProcessResult r = tavik({in, out});
    EXPECT_EQ(r.out, BANNER + STEPS_1_TO_4 + STEP_5 + report(900, 1, "14.11"));
    EXPECT_EQ(r.status, 0);
    // The header says only the length; the value itself is the final byte.
    std::string expected(773, '\0');
    // 900 is 3 * 256 + 132, so the two low length bytes are 132 and 3.
    expected[0] = static_cast<char>(900 & 0xFF);
    expected[1] = static_cast<char>(900 >> 8);
    expected[772] = 'Z';
    EXPECT_TRUE(read_file(out) == expected);
}

// With no input the percentage has nothing to divide by, and the report has to show 0.00. The file
// is still a whole header, all zero, and one zero data byte.
TEST_F(Tavik, EmptyInputGivesAValidFileAndAFiniteReport) {
    write_file(in, "");
    const ProcessResult r = tavik({in, out});
    EXPECT_EQ(r.out, BANNER + STEPS_1_TO_4 + STEP_5 + report(0, 1, "0.00"));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(read_file(out) == std::string(773, '\0'));
}

// Fibonacci counts make the deepest tree for their total: every join takes the tree built so far
// and the next value, so n values give a longest code of n - 1 bits. With 18 values that is 17
// bits, one more than the format's codes can have.
TEST_F(Tavik, CodeLongerThan16BitsIsRefusedBeforeAnyOutput) {
    write_file(in, fibonacci_input(18));
    const ProcessResult r = tavik({in, out});
    EXPECT_EQ(r.out, BANNER + STEPS_1_TO_4 + "ERROR!  Code Value Out of Range. Cannot Compress.\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(file_exists(out));
}

// The other side of the limit: 17 values need a longest code of exactly 16 bits, which must still
// be accepted.
TEST_F(Tavik, SeventeenFibonacciCountsAreAccepted) {
    write_file(in, fibonacci_input(17));
    const ProcessResult r = tavik({in, out});
    EXPECT_EQ(r.status, 0);
    const std::string file = read_file(out);
    // The loop below reads up to index 516 + 255 = 771, so a shorter file has to stop the test
    // here.
    ASSERT_EQ(file.size() > 772, true);
    int longest = 0;
    for (int v = 0; v < 256; ++v) {
        longest = std::max(longest, static_cast<int>(file[static_cast<std::size_t>(516 + v)]));
    }
    EXPECT_EQ(longest, 16);
}

// Opening the output for writing could destroy the input, so the program has to recognise the same
// file under another name. Only the first name equals the input path as text; the symbolic link,
// the hard link and the path with "/./" can be matched only by the file they lead to.
TEST_F(Tavik, OutputNamingTheInputIsRefusedAndTheInputStays) {
    const std::string data = text_bytes(5000, 1);
    write_file(in, data);
    ASSERT_EQ(symlink(in.c_str(), dir.file("link").c_str()), 0);
    ASSERT_EQ(link(in.c_str(), dir.file("hard").c_str()), 0);
    const std::vector<std::string> names = {in, dir.file("link"), dir.file("hard"),
                                            dir.path() + "/./in"};
    for (const std::string& name : names) {
        const ProcessResult r = tavik({in, name});
        EXPECT_EQ(r.out, BANNER + STEPS_1_TO_4 + STEP_5 + "\nERROR: Couldn't create output file " +
                             name + " -- it is the input file!\n");
        EXPECT_EQ(r.status, 1);
        // Checked after every name, because each run starts from the file the previous one left.
        EXPECT_TRUE(read_file(in) == data) << name;
    }
}

// Inputs that do not tell their size: tavik compresses exactly the bytes it reads, and the same
// bytes give the same file however they arrive.
struct Arrival {
    // Also becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    // Runs tavik on `data` arriving this way, writing `out`.
    std::function<ProcessResult(const TempDir& dir, const std::string& data,
                                const std::string& out)>
        run;
    friend void PrintTo(const Arrival& c, std::ostream* os) { *os << c.name; }
};

class TavikInputArrival : public ::testing::TestWithParam<Arrival> {};

// The reference file is made from a regular file with the same bytes, so whatever differs must
// come from the way of arrival. The length goes past three of the smallest encoding units, with 11
// bytes over, so the data does not end on a unit boundary.
TEST_P(TavikInputArrival, GivesTheFileOfTheBytesRead) {
    TempDir dir;
    const std::string data = text_bytes(3 * compressor::ENCODE_UNIT_LEAST + 11, 41);
    // Written before run() is called: two of the ways read this file and ignore their `data`
    // argument.
    write_file(dir.file("regular"), data);
    ASSERT_EQ(tavik({dir.file("regular"), dir.file("expected.tvk")}).status, 0);
    const ProcessResult r = GetParam().run(dir, data, dir.file("out.tvk"));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Raw characters          : " + std::to_string(data.size()) + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(read_file(dir.file("out.tvk")) == read_file(dir.file("expected.tvk")));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, TavikInputArrival,
    ::testing::Values(
        Arrival{"pipe_on_dev_stdin",
                [](const TempDir&, const std::string& data, const std::string& out) {
                    RunOptions options;
                    options.stdin_data = data;
                    return run_program(bin_path("tavik"), {"/dev/stdin", out}, options);
                }},
        Arrival{"file_on_dev_stdin",
                [](const TempDir& dir, const std::string&, const std::string& out) {
                    RunOptions options;
                    // Here /dev/stdin leads to a regular file, unlike the case above, where the
                    // bytes are supplied through stdin_data.
                    options.in = Stdio::file(dir.file("regular"));
                    return run_program(bin_path("tavik"), {"/dev/stdin", out}, options);
                }},
        Arrival{"fifo",
                [](const TempDir& dir, const std::string& data, const std::string& out) {
                    const std::string fifo = dir.file("fifo");
                    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
                    // Opening a FIFO for writing waits until a reader opens it, so the write needs
                    // its own thread while tavik runs on this one.
                    std::thread writer([&] { write_file(fifo, data); });
                    const ProcessResult r = run_program(bin_path("tavik"), {fifo, out});
                    // Should tavik never have opened the FIFO, a reader here lets the writer end.
                    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
                    // The descriptor above stays open until the writer has ended; it must be
                    // closed after the join, not before.
                    writer.join();
                    if (fd >= 0) {
                        close(fd);
                    }
                    return r;
                }},
        Arrival{"process_substitution",
                [](const TempDir& dir, const std::string&, const std::string& out) {
                    // Process substitution is a bash feature, hence bash by name. The arguments
                    // after the script become $0, $1 and $2: tavik, the input and the output. With
                    // exec, tavik takes the place of the shell, so the status seen here is its
                    // own.
                    return run_program("/bin/bash", {"-c", "exec \"$0\" <(cat \"$1\") \"$2\"",
                                                     bin_path("tavik"), dir.file("regular"), out});
                }}),
    [](const ::testing::TestParamInfo<Arrival>& p) { return p.param.name; });

// Files that report a size other than what they hold: the archive holds what was read.
TEST_F(Tavik, FileThatReportsNoSizeIsCompressedAsRead) {
    const std::string version = read_file("/proc/version");
    ASSERT_FALSE(version.empty());
    struct stat st {};
    ASSERT_EQ(stat("/proc/version", &st), 0);
    // Makes sure the test means something: the file reports zero bytes although the read above
    // returned some. A program trusting the reported size would write the archive of an empty
    // file.
    ASSERT_EQ(st.st_size, 0);
    const ProcessResult r = tavik({"/proc/version", out});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Raw characters          : " + std::to_string(version.size()) + "\n"),
              std::string::npos)
        << r.out;
    ASSERT_EQ(run_program(bin_path("untavik"), {out, dir.file("restored")}).status, 0);
    EXPECT_EQ(read_file(dir.file("restored")), version);
}

TEST_F(Tavik, FileThatReportsMoreThanItHoldsIsCompressedAsRead) {
    // sysfs reports a page for every attribute.
    std::string source;
    for (const char* path : {"/sys/kernel/mm/transparent_hugepage/enabled",
                             "/sys/devices/system/cpu/online", "/sys/kernel/kexec_loaded"}) {
        struct stat st {};
        // Takes the first attribute that exists, reports a full page and has something to read.
        // Kernels differ in which of them they offer.
        if (stat(path, &st) == 0 && st.st_size == 4096 && !read_file(path).empty()) {
            source = path;
            break;
        }
    }
    if (source.empty()) {
        GTEST_SKIP() << "no sysfs attribute to read here";
    }
    const std::string content = read_file(source);
    const ProcessResult r = tavik({source, out});
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(run_program(bin_path("untavik"), {out, dir.file("restored")}).status, 0);
    EXPECT_EQ(read_file(dir.file("restored")), content);
}

// A folder that cannot be opened counts as not empty, so a missing folder fails the caller's check
// instead of passing it.
bool folder_is_empty(const std::string& path) {
    DIR* d = opendir(path.c_str());
    if (d == nullptr) {
        return false;
    }
    int entries = 0;
    while (const dirent* e = readdir(d)) {
        // Every folder lists "." and "..", so those two add 0 and any other entry adds 1.
        entries += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
    }
    closedir(d);
    return entries == 0;
}

// A pipe can be read only once, while tavik needs the bytes for counting and again for encoding,
// so it keeps a temporary copy. Giving it a TMPDIR of its own means that anything found there
// afterwards was left by this run.
TEST_F(Tavik, CopyOfAPipeLeavesNothingInTmpdir) {
    ASSERT_EQ(mkdir(dir.file("tmp").c_str(), 0700), 0);
    RunOptions options;
    options.stdin_data = skewed_bytes(2 << 20, 42);
    options.env = {"TMPDIR=" + dir.file("tmp")};
    const ProcessResult r = run_program(bin_path("tavik"), {"/dev/stdin", out}, options);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(folder_is_empty(dir.file("tmp")));
}

// The copy is made while the bytes are being counted, so the failure comes after the line of step
// 1 and before step 2. The output is not open at that point. Standard error has to name the folder
// that could not be used.
TEST_F(Tavik, PipeThatCannotBeCopiedIsRefusedBeforeAnyOutput) {
    RunOptions options;
    options.stdin_data = "aaaabbc";
    options.env = {"TMPDIR=" + dir.file("no-such-folder")};
    const ProcessResult r = run_program(bin_path("tavik"), {"/dev/stdin", out}, options);
    EXPECT_EQ(r.out, BANNER +
                         "(1) Getting Frequency Counts.\n\nERROR:  /dev/stdin -- Couldn't "
                         "copy the input into a temporary file!\n");
    EXPECT_NE(r.err.find(dir.file("no-such-folder")), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(file_exists(out));
}

// An empty regular file reports size zero, just as the /proc file above does, but has no bytes to
// keep. The unusable TMPDIR turns any attempt to make a copy into a failure.
TEST_F(Tavik, EmptyFileNeedsNoCopy) {
    write_file(in, "");
    RunOptions options;
    options.env = {"TMPDIR=" + dir.file("no-such-folder")};
    const ProcessResult r = run_program(bin_path("tavik"), {in, out}, options);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(read_file(out) == std::string(773, '\0'));
}

// A folder is refused before step 1, so no step line follows the banner.
TEST_F(Tavik, InputThatIsNotARegularFileIsRefused) {
    const ProcessResult r = tavik({dir.path(), out});
    EXPECT_EQ(r.out, BANNER + "\nERROR:  " + dir.path() + " -- Not a regular file!\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(file_exists(out));
}

TEST_F(Tavik, FullDiskGivesAnErrorAndNoReport) {
    // Every write to /dev/full fails for lack of space. Random bytes hardly compress, so about
    // 300000 bytes of output overflow the stream's buffer and the failure comes during writing,
    // not at closing.
    write_file(in, random_bytes(300000, 3));
    for (const std::string& target : {"/dev/full"s}) {
        const ProcessResult r = tavik({in, target});
        EXPECT_EQ(r.out, BANNER + STEPS_1_TO_4 + STEP_5 + "\nERROR: Couldn't write output file " +
                             target + "\n");
        EXPECT_EQ(r.status, 1);
    }
    // A small input fails only when the file is closed; the message is the same.
    write_file(in, "aaaabbc");
    const ProcessResult r = tavik({in, "/dev/full"});
    EXPECT_EQ(r.out,
              BANNER + STEPS_1_TO_4 + STEP_5 + "\nERROR: Couldn't write output file /dev/full\n");
    EXPECT_EQ(r.status, 1);
}

// The header keeps the length in four bytes, so 4294967295 is the largest it can hold and this
// file is one byte over. The size alone decides: no step line is printed.
TEST_F(Tavik, InputOf4GiBIsRefusedBeforeAnyOutput) {
    // A sparse file: no disk space is used.
    {
        FILE* f = std::fopen(in.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The 1 has to be an off_t: shifting a 32-bit int by 32 is undefined.
        ASSERT_EQ(ftruncate(fileno(f), off_t{1} << 32), 0);
        std::fclose(f);
    }
    const ProcessResult r = tavik({in, out});
    EXPECT_EQ(r.out, BANNER + "\nERROR:  " + in + " -- File too large (4 GiB or more)!\n");
    EXPECT_EQ(r.err, "tavik: " + in +
                         ": 4294967296 bytes; a tavik file holds a length below 4 GiB (4294967296 "
                         "bytes), so split the file first (split -b 2G " +
                         in + " part.) and compress the parts\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(file_exists(out));
}

TEST_F(Tavik, InterruptWhileWritingLeavesNoOutput) {
    // 2 GiB, sparse apart from a few bytes: quick to read, long enough to interrupt.
    {
        FILE* f = std::fopen(in.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // With zeros alone there would be one distinct value and a single data byte, leaving
        // nothing to interrupt. With a few other values present each zero costs one bit, so 2 GiB
        // of input gives about 256 MiB of output.
        std::fputs("some bytes that are not zero", f);
        ASSERT_EQ(ftruncate(fileno(f), off_t{1} << 31), 0);
        std::fclose(f);
    }
    // Both signals use the same output path, so the second run also shows that the first left
    // nothing in its way.
    for (int sig : {SIGINT, SIGTERM}) {
        EXPECT_EQ(interrupt_while_writing(bin_path("tavik"), {in, out}, out, sig), sig);
        EXPECT_FALSE(file_exists(out));
        // The absence of `out` is not enough: the data is written under a temporary name first,
        // and that file has to be gone too.
        EXPECT_EQ(test_support::temporary_size(out), -1) << "the temporary stayed";
    }
}

struct RoundTripCase {
    const char* name;
    std::string input;
};
// Prints the name alone; otherwise a failure would print the input, which can be several MiB.
void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.name;
}

class TavikRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// The ASSERT macros return from this function only, not from the test that calls it. That is
// enough here, as nothing follows the call. Contents are compared inside EXPECT_TRUE so that a
// mismatch prints the label and not the bytes.
void expect_round_trip(const std::string& input, const std::string& label) {
    TempDir dir;
    write_file(dir.file("in"), input);
    const ProcessResult c = run_program(bin_path("tavik"), {dir.file("in"), dir.file("c")});
    ASSERT_EQ(c.status, 0) << label << "\n" << c.out;
    const ProcessResult d = run_program(bin_path("untavik"), {dir.file("c"), dir.file("d")});
    ASSERT_EQ(d.status, 0) << label << "\n" << d.out;
    EXPECT_EQ(d.err, "");
    EXPECT_TRUE(read_file(dir.file("d")) == input) << label;
}

TEST_P(TavikRoundTrip, UntavikRestoresTheInput) {
    expect_round_trip(GetParam().input, GetParam().name);
}

// 40 * 256 = 10240 bytes in which every value is equally frequent, so each code is 8 bits long and
// no table entry stays unused.
std::string all_values() {
    std::string s;
    for (int rep = 0; rep < 40; ++rep) {
        for (int v = 0; v < 256; ++v) {
            s.push_back(static_cast<char>(v));
        }
    }
    return s;
}

// "zeros" and "empty" both end in a single zero data byte, so only the length in the header tells
// them apart. "one_byte" and "one_value" use values above 127, where a char taken as signed would
// go wrong as an index.
INSTANTIATE_TEST_SUITE_P(
    Inputs, TavikRoundTrip,
    ::testing::Values(
        RoundTripCase{"random", random_bytes(1 << 20, 21)},
        RoundTripCase{"text", text_bytes(300000, 22)}, RoundTripCase{"all_values", all_values()},
        RoundTripCase{"skewed", skewed_bytes(500000, 23)},
        RoundTripCase{"one_value", std::string(70000, '\xff')},
        RoundTripCase{"zeros", std::string(5000, '\0')}, RoundTripCase{"empty", ""},
        RoundTripCase{"one_byte", "\x80"}, RoundTripCase{"fibonacci17", fibonacci_input(17)},
        RoundTripCase{"few_MiB", skewed_bytes(2 << 20, 24) + alphabet_bytes(1 << 20, 8, 25) +
                                     random_bytes(1 << 20, 26)}),
    [](const ::testing::TestParamInfo<RoundTripCase>& p) { return p.param.name; });

// Any number of threads writes the same file, and untavik on any number restores it: on the
// usual temporary folder and on a file system that keeps files in memory, where the threads
// copy their pieces into the output's pages rather than write them.
struct ThreadCase {
    const char* name;
    std::string input;
    friend void PrintTo(const ThreadCase& c, std::ostream* os) { *os << c.name; }
};

class TavikThreads : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(TavikThreads, SameFileAndSameRestoredBytes) {
    TempDir dir;
    write_file(dir.file("in"), GetParam().input);
    std::string expected;
    std::vector<std::unique_ptr<TempDir>> places;
    places.push_back(std::make_unique<TempDir>());
    if (access("/dev/shm", W_OK) == 0) {
        places.push_back(std::make_unique<TempDir>("/dev/shm"));
    }
    for (const std::unique_ptr<TempDir>& place : places) {
        for (const char* threads : {"1", "2", "3", "16"}) {
            SCOPED_TRACE(place->path() + ", " + threads + " threads");
            RunOptions options;
            options.env = {std::string("TAVIK_THREADS=") + threads};
            const std::string packed = place->file(std::string("c") + threads);
            const ProcessResult c =
                run_program(bin_path("tavik"), {dir.file("in"), packed}, options);
            ASSERT_EQ(c.status, 0) << c.out;
            if (expected.empty()) {
                expected = read_file(packed);
            }
            EXPECT_TRUE(read_file(packed) == expected);
            const std::string restored = place->file(std::string("d") + threads);
            const ProcessResult d = run_program(bin_path("untavik"), {packed, restored}, options);
            ASSERT_EQ(d.status, 0) << d.out;
            EXPECT_TRUE(read_file(restored) == GetParam().input);
        }
    }
}

// Repeating the input multiplies all counts by 60, which keeps the tree and its 16-bit codes but
// gives 60 * 4180 = 250800 bytes to share out among threads.
std::string long_codes() {
    std::string s;
    for (int i = 0; i < 60; ++i) {
        s += fibonacci_input(17);
    }
    return s;
}

// The sizes are tied to the unit constants so that they stay on the edges when those change: one
// byte less than a smallest unit, one more than four of them, and enough data for several decoding
// units.
INSTANTIATE_TEST_SUITE_P(
    Inputs, TavikThreads,
    ::testing::Values(
        ThreadCase{"empty", ""}, ThreadCase{"one_byte", "\x41"},
        ThreadCase{"one_value", std::string(3 * compressor::ENCODE_UNIT_LEAST + 5, '\x07')},
        ThreadCase{"all_values", all_values() + all_values() + all_values()},
        ThreadCase{"sixteen_bit_codes", long_codes()},
        ThreadCase{"eight_bit_codes", random_bytes(5 * compressor::ENCODE_UNIT_LEAST, 31)},
        ThreadCase{"encode_unit_less_one", skewed_bytes(compressor::ENCODE_UNIT_LEAST - 1, 32)},
        ThreadCase{"encode_units_and_one", text_bytes(4 * compressor::ENCODE_UNIT_LEAST + 1, 33)},
        ThreadCase{"decode_units", skewed_bytes(12 * compressor::DECODE_UNIT_CAPACITY, 34)}),
    [](const ::testing::TestParamInfo<ThreadCase>& p) { return p.param.name; });

// A TAVIK_THREADS that is not a number of threads from 1 to 16 is not used as given, and both
// programs say on standard error what was given and what they use instead; the files are the
// same.
TEST(TavikThreadsVariable, AnUnusableValueIsNamedWithTheThreadsUsed) {
    struct Case {
        const char* value;
        bool above_the_most;  // a number larger than 16: 16 are used
    };
    // Only 17 is read as a number that is too large. 1e9 is not in plain digits, so it is treated
    // like abc and the default applies.
    const Case cases[] = {{"0", false},   {"-1", false},  {"4x", false},
                          {"1e9", false}, {"abc", false}, {"17", true}};
    TempDir dir;
    const std::string input = text_bytes(300000, 41);
    write_file(dir.file("in"), input);
    // The expected message depends on the machine, so the test asks the same function for the
    // processor count.
    const unsigned processors = compressor::usable_processors();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("TAVIK_THREADS=") + c.value);
        RunOptions options;
        options.env = {std::string("TAVIK_THREADS=") + c.value};
        // The order matters: tavik writes in.tvk, which untavik then reads with the same variable
        // set.
        for (const char* program : {"tavik", "untavik"}) {
            const bool packing = program == std::string("tavik");
            const unsigned most =
                packing ? compressor::DEFAULT_MAX_THREADS : compressor::DECODE_DEFAULT_MAX_THREADS;
            // Without a usable value each program takes the number of processors, up to its own
            // default limit. With 8 processors and a limit of 4 it would name 4 threads.
            const unsigned used =
                c.above_the_most ? compressor::MAX_THREADS : std::min(processors, most);
            const ProcessResult r = run_program(
                bin_path(program),
                {dir.file(packing ? "in" : "in.tvk"), dir.file(packing ? "in.tvk" : "restored")},
                options);
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_EQ(r.err, std::string(program) + ": TAVIK_THREADS=" + c.value +
                                 " is not a number from 1 to 16; using " + std::to_string(used) +
                                 (used == 1 ? " thread\n" : " threads\n"));
        }
        EXPECT_TRUE(read_file(dir.file("restored")) == input);
    }
}

TEST(TavikRoundTripExecutables, ProgramsOnThisMachine) {
    // Executables whose code fits in 16 bits round-trip; one that needs more is refused with
    // the range message and leaves no file.
    int tried = 0;
    for (const char* path : {"/bin/sh", "/usr/bin/env", "/usr/bin/ls", "/usr/bin/cmake",
                             "/usr/bin/perl", "/usr/bin/gdb"}) {
        const std::string bytes = read_file(path);
        // A program that is not installed here reads as empty and is passed over.
        if (bytes.empty()) {
            continue;
        }
        TempDir dir;
        const ProcessResult c = run_program(bin_path("tavik"), {path, dir.file("c")});
        // Status 1 is accepted only along with the range message, so a refusal for another reason
        // still fails the test.
        if (c.status == 1) {
            EXPECT_NE(c.out.find("ERROR!  Code Value Out of Range. Cannot Compress.\n"),
                      std::string::npos)
                << path;
            EXPECT_FALSE(file_exists(dir.file("c")));
            continue;
        }
        ASSERT_EQ(c.status, 0) << path;
        const ProcessResult d = run_program(bin_path("untavik"), {dir.file("c"), dir.file("d")});
        ASSERT_EQ(d.status, 0) << path;
        EXPECT_TRUE(read_file(dir.file("d")) == bytes) << path;
        ++tried;
    }
    // Counts completed round trips only. Without this the test would pass on a machine where every
    // program was absent or refused.
    EXPECT_GT(tried, 0);
}

}  // namespace
