// The line tavik and untavik add on standard error after a failure: the reason in terms of the
// file at hand and what to do. Standard output keeps its message; each case names the end of it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "compressor/tests/test_data.h"
#include "tests/support/process.h"
#include "tests/support/tga_bytes.h"

namespace {

using namespace test_support;
using namespace compressor_test;
using namespace std::string_literals;

// A file whose byte value `first` occurs `scale` times, the next value `scale` times, then
// 2, 3, 5, ... times `scale`, for `n` values: the rarest need the longest codes.
std::string fibonacci_from(char first, int n, int scale) {
    std::string s;
    // Example: first 7, n 20 and scale 3 give 3 * 17710 = 53130 bytes, with values 7 and 8 three
    // times each. A common factor leaves the code lengths unchanged, so the longest code has n - 1
    // = 19 bits.
    const std::vector<std::uint64_t> counts = fibonacci(n);
    for (int v = 0; v < n; ++v) {
        s.append(counts[static_cast<std::size_t>(v)] * static_cast<std::uint64_t>(scale),
                 static_cast<char>(first + v));
    }
    return s;
}

// Runs the real tavik, so that the untavik cases start from a file as the program writes it. The
// result is returned as bytes, and a case can cut or extend it without needing this folder any
// more.
std::string compressed(const std::string& input) {
    TempDir dir;
    write_file(dir.file("in"), input);
    EXPECT_EQ(run_program(bin_path("tavik"), {dir.file("in"), dir.file("out")}).status, 0);
    return read_file(dir.file("out"));
}

// One run in a fresh folder with relative names, so that the expected texts are fixed.
struct ReasonCase {
    // Also the last part of the test name, so it is limited to letters, digits and underscores.
    const char* name;
    const char* program;
    // Fills the fresh folder before the program starts; args then name the files relative to it.
    std::function<void(const TempDir&)> prepare;
    std::vector<std::string> args;
    // Compared with the end of standard output, so a case does not fix what the program prints
    // before its message.
    std::string stdout_end;
    // The whole of standard error, less the program name and colon in front and the newline at the
    // end, which the test adds.
    std::string stderr_line;
    friend void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }
};

class CompressorReason : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(CompressorReason, FollowsTheMessageOnStandardError) {
    const ReasonCase& c = GetParam();
    TempDir dir;
    c.prepare(dir);
    RunOptions options;
    options.cwd = dir.path();
    const ProcessResult r = run_program(bin_path(c.program), c.args, options);
    // Guards the subtraction in the next check: with less output than expected the unsigned
    // difference would wrap round and substr would throw.
    ASSERT_GE(r.out.size(), c.stdout_end.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - c.stdout_end.size()), c.stdout_end) << r.out;
    EXPECT_EQ(r.err, std::string(c.program) + ": " + c.stderr_line + "\n");
    EXPECT_EQ(r.status, 1);
    // A failed run must not leave a partial output behind. This matters for the cases that name
    // out; those that write to ./in, folder or /dev/full meet it anyway.
    EXPECT_FALSE(file_exists(dir.file("out")));
}

// For the usage cases, where the number of arguments is wrong and the folder can stay empty.
void nothing(const TempDir&) {}

// The lambda copies both strings. It runs long after this call, when temporaries passed in are
// gone, so captured references would dangle.
std::function<void(const TempDir&)> file(const std::string& name, const std::string& bytes) {
    return [=](const TempDir& dir) { write_file(dir.file(name), bytes); };
}

// The common end of several expected reasons. As this is a plain pointer, the literals joined to
// it carry the s suffix: two char pointers cannot be added.
const char* const FOR_TAVIK_FILES = "untavik restores only files written by tavik";

std::vector<ReasonCase> cases() {
    // A 772-byte header and a stream of two bytes, so cutting it to 771 bytes takes away the
    // stream and the last byte of the header.
    const std::string worked = compressed("aaaabbc");
    // Its header announces 100000 bytes, the number that the reason for the shortened file
    // repeats.
    const std::string text = compressed(text_bytes(100000, 5));
    // The s suffix keeps the full literal; taken as a plain char pointer, the text would end at
    // its first zero byte.
    const std::string png = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s + std::string(800, '\x11');
    // Ten bytes of header and 800 of filling are more than 772, so the file passes the size check
    // and is refused for its code lengths instead.
    const std::string gzip = "\x1f\x8b\x08\0\0\0\0\0\0\x03"s + std::string(800, '\x22');
    // 64 * 48 pixels put this file past 772 bytes as well. The format has no signature at its
    // start, so the expected reason says no more than that it does not look like a tavik file.
    const std::string tga = tga_file(64, 48, std::string(64 * 48, '\x07'));
    // The numbers follow from the inputs: fibonacci_input(18) has 6764 bytes, and of 65 and 66,
    // which both occur once, the lower is named. Value 7 is not printable, so its text shows no
    // character. The name ./in is spelled differently from in, so comparing names would miss that
    // they are one file. /dev/full can be opened but fails on writing for lack of space. The
    // shortened PNG counts as too short on standard output, while standard error names its kind.
    return {
        {"tavik_usage",
         "tavik",
         nothing,
         {"in"},
         "Usage:  TAVIK <input filename> <output filename>\n\n",
         "give the file to compress and the file to write; see tavik --help"},
        {"untavik_usage",
         "untavik",
         nothing,
         {"a", "b", "c"},
         "Usage:  UNTAVIK <input filename> <output filename>\n\n",
         "give the file written by tavik and the file to restore; see untavik --help"},
        {"tavik_code_17_bits",
         "tavik",
         file("in", fibonacci_input(18)),
         {"in", "out"},
         "ERROR!  Code Value Out of Range. Cannot Compress.\n",
         "in: byte value 65 (0x41, 'A') occurs once in 6764 bytes, so rarely that its code would "
         "be 17 bits long, and codes are limited to 16 bits; compress it with every code fitted "
         "into 16 bits, a little larger: tavik --limit-lengths in out"},
        {"tavik_code_19_bits",
         "tavik",
         file("in", fibonacci_from('\x07', 20, 3)),
         {"in", "out"},
         "ERROR!  Code Value Out of Range. Cannot Compress.\n",
         "in: byte value 7 (0x07) occurs 3 times in 53130 bytes, so rarely that its code would "
         "be 19 bits long, and codes are limited to 16 bits; compress it with every code fitted "
         "into 16 bits, a little larger: tavik --limit-lengths in out"},
        {"tavik_directory",
         "tavik",
         [](const TempDir& d) { mkdir(d.file("in").c_str(), 0755); },
         {"in", "out"},
         "\nERROR:  in -- Not a regular file!\n",
         "in: a directory, not a regular file; give a file in it instead"},
        {"untavik_directory",
         "untavik",
         [](const TempDir& d) { mkdir(d.file("in").c_str(), 0755); },
         {"in", "out"},
         "\nERROR:  in -- Not a regular file!\n",
         "in: a directory, not a regular file; give a file in it instead"},
        {"tavik_output_is_input",
         "tavik",
         file("in", "aaaabbc"),
         {"in", "./in"},
         "\nERROR: Couldn't create output file ./in -- it is the input file!\n",
         "./in is the input file; give the output another name"},
        {"tavik_output_is_a_folder",
         "tavik",
         [](const TempDir& d) {
             // The input has to be in order, so that the folder given as output is the one reason
             // to fail.
             write_file(d.file("in"), "aaaabbc");
             mkdir(d.file("folder").c_str(), 0755);
         },
         {"in", "folder"},
         "\nERROR: Couldn't create output file folder\n",
         "cannot create folder: Is a directory; that is a folder; give the name of a file"},
        {"tavik_full_disk",
         "tavik",
         file("in", "aaaabbc"),
         {"in", "/dev/full"},
         "\nERROR: Couldn't write output file /dev/full\n",
         "cannot write /dev/full: No space left on device; free some space or write somewhere "
         "else"},
        {"untavik_full_disk",
         "untavik",
         file("in", text),
         {"in", "/dev/full"},
         "\nERROR: Couldn't write output file /dev/full\n",
         "cannot write /dev/full: No space left on device; free some space or write somewhere "
         "else"},
        {"untavik_empty",
         "untavik",
         file("in", ""),
         {"in", "out"},
         "ERROR!  File Shorter Than Its Header. Cannot Decompress.\n",
         "in: 0 bytes, shorter than the 772-byte header of a tavik file: not a tavik file, or "
         "one cut short; "s +
             FOR_TAVIK_FILES},
        {"untavik_header_cut",
         "untavik",
         file("in", worked.substr(0, 771)),
         {"in", "out"},
         "ERROR!  File Shorter Than Its Header. Cannot Decompress.\n",
         "in: 771 bytes, shorter than the 772-byte header of a tavik file: not a tavik file, or "
         "one cut short; "s +
             FOR_TAVIK_FILES},
        {"untavik_gzip",
         "untavik",
         file("in", gzip),
         {"in", "out"},
         "ERROR!  Code Length Out of Range. Cannot Decompress.\n",
         "in: a gzip-compressed file, not a tavik file; "s + FOR_TAVIK_FILES},
        {"untavik_short_png",
         "untavik",
         file("in", png.substr(0, 100)),
         {"in", "out"},
         "ERROR!  File Shorter Than Its Header. Cannot Decompress.\n",
         "in: a PNG image, not a tavik file; "s + FOR_TAVIK_FILES},
        {"untavik_tga",
         "untavik",
         file("in", tga),
         {"in", "out"},
         "ERROR!  Code Length Out of Range. Cannot Decompress.\n",
         "in: does not look like a tavik file: its first 772 bytes hold no code table that "
         "tavik writes (another kind of file, or a damaged one); "s +
             FOR_TAVIK_FILES},
        {"untavik_stream_cut",
         "untavik",
         file("in", text.substr(0, text.size() - 3)),
         {"in", "out"},
         "ERROR!  Compressed Data Ends Too Soon. Cannot Decompress.\n",
         "in: the compressed data ends before the 100000 bytes the header announces: the file "
         "was cut short; get a whole copy of it"},
        {"untavik_bytes_added",
         "untavik",
         file("in", worked + "\n"),
         {"in", "out"},
         "ERROR!  Extra Data After the Compressed Data. Cannot Decompress.\n",
         "in: bytes follow the compressed data: something was added to the file, or it is not "
         "a tavik file; get the file as tavik wrote it"},
    };
}

// Making the list already runs tavik, through compressed(), so the program has to exist before the
// tests are set up and not just when they run.
INSTANTIATE_TEST_SUITE_P(Cases, CompressorReason, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<ReasonCase>& p) {
                             return std::string(p.param.name);
                         });

// A program file is not a tavik file either, and is named as what it is.
TEST(UntavikReason, AProgramIsNamedAsOne) {
    TempDir dir;
    // The built tavik itself serves as input. The reason has to repeat its path as given on the
    // command line, which is why the expected text is put together from bin_path.
    const ProcessResult r = run_program(bin_path("untavik"), {bin_path("tavik"), dir.file("out")});
    EXPECT_EQ(r.err, "untavik: " + bin_path("tavik") +
                         ": an ELF program or library, not a tavik file; " + FOR_TAVIK_FILES +
                         "\n");
    EXPECT_EQ(r.status, 1);
}

}  // namespace
