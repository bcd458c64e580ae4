// --help and --version as the only argument of every program: the usage, one paragraph and
// where the manual is, or the version; status 0. A file of that name is still a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace {

using test_support::bin_path;
using test_support::ProcessResult;
using test_support::run_program;
using test_support::TempDir;
using test_support::write_file;

// One row drives four tests: usage is compared in full, while the two with_file texts are only
// prefixes of what the program prints.
struct Program {
    const char* name;
    const char* usage;
    // What the program does with the single argument "--help" when a file of that name exists:
    // the start of its standard output and of its standard error.
    const char* out_with_file;
    // An empty prefix matches whatever was printed, so a row with "" here leaves that stream
    // unchecked.
    const char* err_with_file;
    // GoogleTest finds this friend through its argument and shows the program name in failure
    // messages instead of the raw bytes of the struct.
    friend void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }
};

const Program PROGRAMS[] = {
    {"tavik", "tavik [--limit-lengths] <input filename> <output filename>",
     "Usage:  TAVIK <input filename> <output filename>\n\n", "tavik: give "},
    {"untavik", "untavik <input filename> <output filename>",
     "Usage:  UNTAVIK <input filename> <output filename>\n\n", "untavik: give "},
    {"pyrenc", "pyrenc <input image> <output file>",
     "Must specify a filename for both input and output\n\n", "pyrenc: give "},
    {"ilvenc", "ilvenc <input image> <output file>",
     "Must specify a filename for both input and output\n\n", "ilvenc: give "},
    {"pyrview", "pyrview <pyramid file>", "", "pyrview: --help: 0 bytes"},
    {"pyrstages", "pyrstages <pyramid file> <output prefix>", "",
     "Usage: pyrstages <pyramid file> <output prefix>\n"},
    {"pyrdec", "pyrdec <pyramid file> <output image>",
     "Must specify a filename for both input and output\n\n", ""},
    {"ilvdec", "ilvdec <interlaced file> <output image>",
     "Must specify a filename for both input and output\n\n", ""},
};

// The newline that ends the text adds no empty line: "a\n\nb\n" gives "a", "", "b". That is why
// back() in the help test is the last line with words.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class HelpAndVersion : public ::testing::TestWithParam<Program> {
  protected:
    ProcessResult run(const std::vector<std::string>& args, const std::string& cwd = "") {
        test_support::RunOptions options;
        options.cwd = cwd;
        return run_program(bin_path(GetParam().name), args, options);
    }
};

TEST_P(HelpAndVersion, HelpGivesUsageOneParagraphAndTheManualPage) {
    // The run starts in an empty directory, so no file called --help can be taken as input, and
    // the last check can tell whether the program created one.
    TempDir dir;
    const ProcessResult r = run({"--help"}, dir.path());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> lines = lines_of(r.out);
    // Five is the least that fits: usage, blank, one line of paragraph, blank, manual line. ASSERT
    // ends the test here, which keeps the indexing below within the vector.
    ASSERT_GE(lines.size(), 5u) << r.out;
    EXPECT_EQ(lines[0], std::string("Usage: ") + GetParam().usage);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines.back(), std::string("See man ") + GetParam().name +
                                " for the messages, the exit status and more.");
    // Only the paragraph is visited, without the two lines at either end; with five lines that is
    // index 2 alone.
    for (std::size_t i = 2; i + 2 < lines.size(); ++i) {
        EXPECT_NE(lines[i], "") << "more than one paragraph:\n" << r.out;
        // A command to copy stays on one line; the words around it fit a terminal.
        if (lines[i].rfind("  convert ", 0) != 0) {
            EXPECT_LE(lines[i].size(), 79u) << lines[i];
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "--help made a file";
}

TEST_P(HelpAndVersion, VersionIsTheProjectsVersion) {
    const ProcessResult r = run({"--version"});
    // PROJECT_VERSION_TEXT has to be a string literal macro, since it is joined to its neighbours
    // at compile time.
    EXPECT_EQ(r.out, std::string(GetParam().name) + " (tavik-pyramid) " PROJECT_VERSION_TEXT "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST_P(HelpAndVersion, AFileOfThatNameIsTakenAsAFile) {
    TempDir dir;
    // The file is empty, hence the "0 bytes" expected from pyrview.
    write_file(dir.file("--help"), "");
    const ProcessResult r = run({"--help"}, dir.path());
    // rfind with position 0 tries only the start of the text, so a result of 0 means "begins
    // with".
    EXPECT_EQ(r.out.rfind(GetParam().out_with_file, 0), 0u) << r.out;
    EXPECT_EQ(r.err.rfind(GetParam().err_with_file, 0), 0u) << r.err;
    EXPECT_EQ(r.status, 1);
}

TEST_P(HelpAndVersion, OnlyAsTheOnlyArgument) {
    TempDir dir;
    // Either argument alone would be answered; together they must bring neither the version nor
    // the usage line on standard output.
    const ProcessResult r = run({"--version", "--help"}, dir.path());
    EXPECT_EQ(r.out.find("tavik-pyramid"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Usage: " + std::string(GetParam().usage)), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1);
}

INSTANTIATE_TEST_SUITE_P(Programs, HelpAndVersion, ::testing::ValuesIn(PROGRAMS),
                         [](const ::testing::TestParamInfo<Program>& p) {
                             // The name becomes part of the test's name, so each row needs a
                             // distinct one made of letters, digits or underscores.
                             return std::string(p.param.name);
                         });

}  // namespace
