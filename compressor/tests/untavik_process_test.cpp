// untavik as a person sees it: messages, exit status, the restored file, and the refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "compressor/tests/interrupt.h"
#include "compressor/tests/tavik_file.h"
#include "compressor/tests/test_data.h"
#include "tests/support/process.h"

namespace {

using namespace test_support;
using namespace compressor_test;
using namespace std::string_literals;

const std::string USAGE = "Usage:  UNTAVIK <input filename> <output filename>\n\n";
// The tests compare whole outputs, so a change to the program's name, release or spacing has to be
// made here too.
const std::string BANNER =
    "\nUNTAVIK:  Huffman Code Decompression Program.\n        Release 2026-12-21, Version "
    "1.0\n\n";
// The steps are kept in two halves because a file refused for its header or code table stops
// before step 3, while errors about the output file come after step 4 is announced.
const std::string STEPS_1_TO_2 = "(1) Reading the Header.\n(2) Checking the Code Table.\n";
const std::string STEPS_3_TO_4 =
    "(3) Building the Decoding Tables.\n(4) Decompressing & Creating the Output File.\n";

ProcessResult untavik(const std::vector<std::string>& args) {
    return run_program(bin_path("untavik"), args);
}

class Untavik : public ::testing::Test {
  protected:
    TempDir dir;
    // These paths are built from dir, so dir has to stay declared before them: members are
    // initialized in the order of their declaration.
    std::string in = dir.file("in.tav");
    std::string out = dir.file("out");
};

TEST(UntavikUsage, WrongArgumentCountPrintsOnlyTheUsageLine) {
    const std::vector<std::vector<std::string>> cases = {{}, {"a"}, {"a", "b", "c"}};
    for (const auto& args : cases) {
        const ProcessResult r = untavik(args);
        EXPECT_EQ(r.out, USAGE);
        EXPECT_EQ(r.status, 1);
    }
}

TEST_F(Untavik, MissingInput) {
    const ProcessResult r = untavik({dir.file("nope"), out});
    EXPECT_EQ(r.out, BANNER + "\nERROR:  " + dir.file("nope") + " -- File not found!\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(Untavik, RestoresTheWorkedExample) {
    write_file(in, compressed("aaaabbc"));
    const ProcessResult r = untavik({in, out});
    // 774 is the 772-byte header plus 2 bytes of codes: a takes 1 bit, b and c take 2 each, so 4 +
    // 4 + 2 = 10 bits, which need two bytes.
    EXPECT_EQ(r.out, BANNER + STEPS_1_TO_2 + STEPS_3_TO_4 +
                         "\nCompressed characters   : 774\nRestored characters     : 7\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(out), "aaaabbc");
}

TEST_F(Untavik, RestoresOneValueAndEmptyInputs) {
    // The s suffix keeps the length of the literal, so "\0"s is one zero byte; without it the
    // string would end at that byte and repeat the empty case.
    for (const std::string& input : {std::string(900, 'Z'), ""s, "\0"s, std::string(3, '\0')}) {
        write_file(in, compressed(input));
        const ProcessResult r = untavik({in, out});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(file_exists(out));
        // Compared inside EXPECT_TRUE so that a failure prints the size and not the raw contents.
        EXPECT_TRUE(read_file(out) == input) << input.size();
    }
}

TEST_F(Untavik, OutputNamingTheInputIsRefused) {
    const std::string file = compressed("aaaabbc");
    write_file(in, file);
    ASSERT_EQ(symlink(in.c_str(), dir.file("link").c_str()), 0);
    // The second name reaches the same file through a symbolic link, so comparing the two path
    // strings would not be enough to notice it.
    for (const std::string& name : {in, dir.file("link")}) {
        const ProcessResult r = untavik({in, name});
        EXPECT_EQ(r.out, BANNER + STEPS_1_TO_2 + STEPS_3_TO_4 +
                             "\nERROR: Couldn't create output file " + name +
                             " -- it is the input file!\n");
        EXPECT_EQ(r.status, 1);
        // The input must be untouched, as opening it for output could have truncated it; the next
        // pass also reads it again.
        EXPECT_TRUE(read_file(in) == file);
    }
}

TEST_F(Untavik, FullDiskGivesAnError) {
    write_file(in, compressed(text_bytes(200000, 1)));
    // On Linux each write to /dev/full fails as if the disk had no space left, while opening it
    // succeeds.
    const ProcessResult r = untavik({in, "/dev/full"});
    EXPECT_EQ(r.out, BANNER + STEPS_1_TO_2 + STEPS_3_TO_4 +
                         "\nERROR: Couldn't write output file /dev/full\n");
    EXPECT_EQ(r.status, 1);
}

// A compressed file through a pipe is copied, then restored like a file.
TEST_F(Untavik, RestoresFromAPipe) {
    const std::string input = text_bytes(300001, 8);
    RunOptions options;
    options.stdin_data = compressed(input);
    const ProcessResult r = run_program(bin_path("untavik"), {"/dev/stdin", out}, options);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(read_file(out) == input);
    // 700 bytes are fewer than the 772 of the header, so the run has to stop in step 1.
    options.stdin_data = options.stdin_data.substr(0, 700);
    const ProcessResult cut = run_program(bin_path("untavik"), {"/dev/stdin", out}, options);
    EXPECT_EQ(cut.out, BANNER +
                           "(1) Reading the Header.\nERROR!  File Shorter Than Its Header. "
                           "Cannot Decompress.\n");
    EXPECT_EQ(cut.status, 1);
}

TEST_F(Untavik, InputThatIsNotARegularFileIsRefused) {
    const ProcessResult r = untavik({dir.path(), out});
    EXPECT_EQ(r.out, BANNER + "\nERROR:  " + dir.path() + " -- Not a regular file!\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(file_exists(out));
}

struct Hostile {
    const char* name;
    std::string file;
    const char* message;
    bool after_header_checks;  // found while decoding, once the output was opened
};
// gtest finds this by argument type when it describes a parameter, so it must stay in the
// namespace of Hostile. It prints the name in place of the object's bytes.
void PrintTo(const Hostile& c, std::ostream* os) {
    *os << c.name;
}

class UntavikRefuses : public ::testing::TestWithParam<Hostile> {};

TEST_P(UntavikRefuses, WithAClearMessageAndNoOutput) {
    TempDir dir;
    write_file(dir.file("in"), GetParam().file);
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r = untavik({dir.file("in"), dir.file("out")});
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
    std::string expected = BANNER + "(1) Reading the Header.\n";
    const std::string message = GetParam().message;
    // Only the short-header message contains the word "Header", and that refusal comes before step
    // 2 is announced. A new message with this word would change which steps are expected.
    if (message.find("Header") == std::string::npos) {
        expected += "(2) Checking the Code Table.\n";
    }
    if (GetParam().after_header_checks) {
        expected += STEPS_3_TO_4;
    }
    EXPECT_EQ(r.out, expected + message);
    // Then one line on standard error about the file (compressor_reasons_test has the texts).
    EXPECT_EQ(r.err.rfind("untavik: " + dir.file("in") + ": ", 0), 0u) << r.err;
    // The first newline must also be the last character, which allows exactly one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.status, 1);
    // This holds also for the cases found while decoding, when writing had already begun.
    EXPECT_FALSE(file_exists(dir.file("out")));
    // A wide limit that still catches work in proportion to a claimed length of 4294967295
    // characters.
    EXPECT_LT(seconds.count(), 20.0);
}

const std::string worked = compressed("aaaabbc");
const std::string text = compressed(text_bytes(100000, 5));
// Entries are value, code, length: 'a' is 0 and 'b' is 1, one bit each, for 8 characters. These
// use 8 of the 16 bits that "filler_not_zero" appends, and the rest must be zero but are not.
const std::string two_codes = header_with(8, {{{'a', 0, 1}}, {{'b', 1, 1}}});

const char* const SHORT_HEADER = "ERROR!  File Shorter Than Its Header. Cannot Decompress.\n";
const char* const ENDS_SOON = "ERROR!  Compressed Data Ends Too Soon. Cannot Decompress.\n";
const char* const NOT_PREFIX = "ERROR!  Codes Do Not Form a Prefix Code. Cannot Decompress.\n";
const char* const EXTRA = "ERROR!  Extra Data After the Compressed Data. Cannot Decompress.\n";

// Each code table breaks one rule. Code 6 is 110 in binary and does not fit 2 bits; 0 begins 01;
// with 0 and 1 both taken, no room is left for 00; and 0 with 10 leaves 11 unused. In
// "huge_claimed_length", 4294967295 one-bit codes would need 536870912 bytes but only 252 follow,
// so it is refused before decoding. With no codes in the table, a single byte after the header
// gives the repeated value, so the second byte of "ab" is extra.
INSTANTIATE_TEST_SUITE_P(
    Files, UntavikRefuses,
    ::testing::Values(
        Hostile{"empty", "", SHORT_HEADER, false},
        Hostile{"header_cut", worked.substr(0, 771), SHORT_HEADER, false},
        Hostile{"no_stream", worked.substr(0, 772), ENDS_SOON, false},
        Hostile{"stream_cut", text.substr(0, text.size() - 3), ENDS_SOON, true},
        Hostile{"stream_cut_by_one", text.substr(0, text.size() - 1), ENDS_SOON, true},
        Hostile{"length_17", header_with(4, {{{1, 0, 17}}, {{2, 1, 1}}}) + "\0\0"s,
                "ERROR!  Code Length Out of Range. Cannot Decompress.\n", false},
        Hostile{"length_255", header_with(4, {{{1, 0, 255}}, {{2, 1, 1}}}) + "\0\0"s,
                "ERROR!  Code Length Out of Range. Cannot Decompress.\n", false},
        Hostile{"code_wider_than_length", header_with(2, {{{1, 6, 2}}, {{2, 1, 1}}}) + "\0"s,
                "ERROR!  Code Value Out of Range. Cannot Decompress.\n", false},
        Hostile{"code_begins_another", header_with(2, {{{1, 0, 1}}, {{2, 1, 2}}}) + "\0"s,
                NOT_PREFIX, false},
        Hostile{"over_full", header_with(2, {{{1, 0, 1}}, {{2, 1, 1}}, {{3, 0, 2}}}) + "\0"s,
                NOT_PREFIX, false},
        Hostile{"incomplete", header_with(8, {{{1, 0, 1}}, {{2, 2, 2}}}) + "\0\0"s,
                "ERROR!  Code Table Incomplete. Cannot Decompress.\n", false},
        Hostile{"huge_claimed_length",
                header_with(0xFFFFFFFF, {{{'a', 0, 1}}, {{'b', 1, 1}}}) + std::string(252, 'x'),
                ENDS_SOON, false},
        Hostile{"huge_length_one_value", header_with(0xFFFFFFFF, {}) + "ab"s, EXTRA, false},
        Hostile{"extra_bytes", worked + "\0\0"s, EXTRA, false},
        Hostile{"filler_not_zero", two_codes + "\x5a\x01"s,
                "ERROR!  Filler Bits Not Zero. Cannot Decompress.\n", true}),
    [](const ::testing::TestParamInfo<Hostile>& p) { return p.param.name; });

TEST_F(Untavik, InterruptWhileWritingLeavesNoOutput) {
    // One value repeated 4 GiB - 1 times: a tiny file with a long run of output.
    write_file(in, header_with(0xFFFFFFFF, {}) + "Q"s);
    // Both signals use the same output path, so the second pass starts clean only if the first
    // left nothing behind.
    for (int sig : {SIGINT, SIGTERM}) {
        EXPECT_EQ(interrupt_while_writing(bin_path("untavik"), {in, out}, out, sig), sig);
        EXPECT_FALSE(file_exists(out));
        // The output name alone would not show a leftover, because the bytes being written are
        // held in a temporary; -1 means there is none.
        EXPECT_EQ(test_support::temporary_size(out), -1) << "the temporary stayed";
    }
}

}  // namespace
