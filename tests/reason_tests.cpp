// Every program, when opening a file fails: the message on standard output as it always was,
// then one line on standard error with the system's reason and what to do.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/tga_bytes.h"

namespace {

using test_support::bin_path;
using test_support::file_exists;
using test_support::ProcessResult;
using test_support::run_program;
using test_support::TempDir;
using test_support::write_file;

// A small colour-mapped picture of 8 x 4 pixels.
std::string tga_image() {
    // The pixel string is 32 bytes because 8 x 4 pixels take one byte each; a change of size must
    // change both.
    return test_support::tga_file(8, 4, std::string(32, '\x05'));
}

// What a program reads and writes, and what it prints on standard output when the input or
// the output cannot be opened (%s the path; the end of standard output).
struct Program {
    // Serves as the binary's name, as the prefix of the line expected on standard error and as the
    // test's name suffix, so it must be unique and hold only letters, digits or underscores.
    const char* name;
    const char* input_name;
    // Creates a valid input at `path` and returns that path; `dir` is for files needed on the way,
    // such as "raw" or "image.tga", so `input_name` must not clash with those.
    std::string (*make_input)(const TempDir& dir, const std::string& path);
    const char* input_failure;
    // With nullptr the two output tests skip the program, and the format is never passed to
    // snprintf.
    const char* output_failure;  // nullptr: the program writes no file of that name
    // Only the path on standard error and the file on disk carry it: for an output "d/out" and the
    // suffix "-pass1.png", standard error names "d/out-pass1.png" while standard output is checked
    // with "d/out".
    const char* output_suffix;   // what the program adds to its second argument
    // GoogleTest finds this by argument-dependent lookup and prints the name for a failing case
    // instead of the raw bytes of the struct.
    friend void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }
};

std::string any_file(const TempDir&, const std::string& path) {
    write_file(path, "aaaabbc");
    return path;
}

std::string compressed_file(const TempDir& dir, const std::string& path) {
    write_file(dir.file("raw"), "aaaabbc");
    // EXPECT, not ASSERT, because the fatal macros can only be used in functions that return void;
    // after a failed step the test goes on and fails further down too.
    EXPECT_EQ(run_program(bin_path("tavik"), {dir.file("raw"), path}).status, 0);
    return path;
}

std::string image_file(const TempDir&, const std::string& path) {
    write_file(path, tga_image());
    return path;
}

std::string pyramid_file(const TempDir& dir, const std::string& path) {
    write_file(dir.file("image.tga"), tga_image());
    EXPECT_EQ(run_program(bin_path("pyrenc"), {dir.file("image.tga"), path}).status, 0);
    return path;
}

std::string interlaced_file(const TempDir& dir, const std::string& path) {
    write_file(dir.file("image.tga"), tga_image());
    EXPECT_EQ(run_program(bin_path("ilvenc"), {dir.file("image.tga"), path}).status, 0);
    return path;
}

const Program PROGRAMS[] = {
    {"tavik", "in.txt", any_file, "\nERROR:  %s -- File not found!\n",
     "\nERROR: Couldn't create output file %s\n", ""},
    {"untavik", "in.tvk", compressed_file, "\nERROR:  %s -- File not found!\n",
     "\nERROR: Couldn't create output file %s\n", ""},
    {"pyrenc", "in.tga", image_file, "Error opening %s for input\n",
     "Error opening %s for output\n", ""},
    {"ilvenc", "in.tga", image_file, "Error opening %s for input\n",
     "Error opening %s for output\n", ""},
    {"pyrview", "in.pyr", pyramid_file, "Error opening %s\n", nullptr, ""},
    {"pyrstages", "in.pyr", pyramid_file, "", "", "-pass1.png"},
    {"pyrdec", "in.pyr", pyramid_file, "Error opening %s for input\n",
     "Error opening %s for output\n", ""},
    {"ilvdec", "in.ilv", interlaced_file, "Error opening %s for input\n",
     "Error opening %s for output\n", ""},
};

std::string formatted(const char* format, const std::string& path) {
    char text[4096];
    // The format comes from the table and has at most one %s; when it has none, the extra argument
    // is ignored. A text beyond 4095 characters would be cut and then not match.
    std::snprintf(text, sizeof text, format, path.c_str());
    return text;
}

bool ends_with(const std::string& s, const std::string& end) {
    // The size test comes first because the unsigned subtraction would wrap for an `end` longer
    // than `s`. For "abc" and "bc" the comparison starts at 3 - 2 = 1. An empty `end` matches any
    // string.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Runs the program as the user "nobody" when the tests run as root, so that permissions count.
ProcessResult run_unprivileged(const std::string& program, const std::vector<std::string>& args) {
    // Root passes the permission checks on files, so the modes set by the tests would refuse
    // nothing; an ordinary user can run the program directly.
    if (geteuid() != 0) {
        return run_program(program, args);
    }
    // The "--" ends setpriv's own options, so what follows is the program and its arguments.
    // Clearing the groups keeps root's supplementary groups from granting access.
    std::vector<std::string> wrapped = {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                        program};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    return run_program("/usr/bin/setpriv", wrapped);
}

bool can_drop_privileges() {
    return geteuid() != 0 || file_exists("/usr/bin/setpriv");
}

class OpenFailure : public ::testing::TestWithParam<Program> {
  protected:
    // The program's arguments for an input and an output.
    std::vector<std::string> args(const std::string& input, const std::string& output) const {
        if (std::string(GetParam().name) == "pyrview") {
            return {input};
        }
        return {input, output};
    }
    ProcessResult run(const std::vector<std::string>& a) const {
        return run_program(bin_path(GetParam().name), a);
    }
    void expect_input_failure(const ProcessResult& r, const std::string& input,
                              const std::string& reason) const {
        // Only the end of standard output is compared, so a program may print other text first;
        // standard error must match as a whole, so one extra line there fails the test.
        EXPECT_TRUE(ends_with(r.out, formatted(GetParam().input_failure, input))) << r.out;
        EXPECT_EQ(r.err,
                  std::string(GetParam().name) + ": cannot read " + input + ": " + reason + "\n");
        EXPECT_EQ(r.status, 1);
    }
    void expect_output_failure(const ProcessResult& r, const std::string& output,
                               const std::string& reason) const {
        const std::string written = output + GetParam().output_suffix;
        EXPECT_TRUE(ends_with(r.out, formatted(GetParam().output_failure, output))) << r.out;
        EXPECT_EQ(r.err, std::string(GetParam().name) + ": cannot create " + written + ": " +
                             reason + "\n");
        EXPECT_EQ(r.status, 1);
    }
    // GoogleTest builds a new fixture for each test, so no file is left over from another case.
    TempDir dir;
};

TEST_P(OpenFailure, MissingInput) {
    const std::string input = dir.file("missing");
    expect_input_failure(run(args(input, dir.file("out"))), input,
                         "No such file or directory; check the name and the folder it is in (ls " +
                             dir.path() + ")");
    // The input has to fail before the output is created, or an empty file would be left behind.
    EXPECT_FALSE(file_exists(dir.file("out") + GetParam().output_suffix));
}

TEST_P(OpenFailure, InputBehindAFile) {
    write_file(dir.file("plain"), "x");
    // "plain" is a regular file, so looking up a name beneath it gives "Not a directory" rather
    // than "No such file or directory".
    const std::string input = dir.file("plain/in");
    expect_input_failure(run(args(input, dir.file("out"))), input,
                         "Not a directory; a part of the path is a file, not a folder; check the "
                         "path");
}

TEST_P(OpenFailure, UnreadableInput) {
    if (!can_drop_privileges()) {
        GTEST_SKIP() << "runs as root without setpriv";
    }
    const std::string input = GetParam().make_input(dir, dir.file(GetParam().input_name));
    // Mode 0 refuses the owner as well, which matters when the tests run as an ordinary user who
    // owns the file.
    ASSERT_EQ(chmod(input.c_str(), 0), 0);
    const ProcessResult r =
        run_unprivileged(bin_path(GetParam().name), args(input, dir.file("out")));
    expect_input_failure(r, input,
                         "Permission denied; check the permissions of the file and its folders "
                         "(ls -l " +
                             input + ")");
}

TEST_P(OpenFailure, OutputInAMissingFolder) {
    if (GetParam().output_failure == nullptr) {
        GTEST_SKIP() << "writes no file";
    }
    // The input is valid here, so the only thing that can fail to open is the output.
    const std::string input = GetParam().make_input(dir, dir.file(GetParam().input_name));
    const std::string folder = dir.file("no/such");
    const std::string output = folder + "/out";
    expect_output_failure(run(args(input, output)), output,
                          "No such file or directory; the folder " + folder +
                              " does not exist: make it first (mkdir -p " + folder +
                              ") or write somewhere else");
    // Checks the upper of the two missing folders: the program must report them, not make them.
    EXPECT_FALSE(file_exists(dir.file("no")));
}

TEST_P(OpenFailure, OutputInAFolderThatMayNotBeWritten) {
    if (GetParam().output_failure == nullptr) {
        GTEST_SKIP() << "writes no file";
    }
    if (!can_drop_privileges()) {
        GTEST_SKIP() << "runs as root without setpriv";
    }
    const std::string input = GetParam().make_input(dir, dir.file(GetParam().input_name));
    const std::string folder = dir.file("locked");
    // Mode 0555 lets the folder be entered and listed but no file be created in it.
    ASSERT_EQ(mkdir(folder.c_str(), 0555), 0);
    // The other user must be able to pass through the temporary directory and read the input;
    // otherwise the run would stop at the input and never reach the output.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(input.c_str(), 0644), 0);
    const std::string output = folder + "/out";
    const ProcessResult r = run_unprivileged(bin_path(GetParam().name), args(input, output));
    expect_output_failure(r, output,
                          "Permission denied; choose a folder you may write to, or check the "
                          "permissions (ls -ld " +
                              folder + ")");
}

// Eight programs times five tests give 40 cases, named like
// Programs/OpenFailure.MissingInput/tavik.
INSTANTIATE_TEST_SUITE_P(Programs, OpenFailure, ::testing::ValuesIn(PROGRAMS),
                         [](const ::testing::TestParamInfo<Program>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
