// Every program that writes a file, run as a careless or hostile user runs it: over an existing
// file, through a symlink, into /dev/null or a FIFO, two at once on the same output, with
// standard descriptors closed, under a file size limit, and with the reader of its messages gone.
// Each run ends with the complete, correct output, or fails and leaves the output path exactly as
// it was (contents, permission bits, the link itself), with no temporary left beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/conditions.h"
#include "tests/support/process.h"

using test_support::bin_path;
using test_support::Conditions;
using test_support::file_exists;
using test_support::names_in;
using test_support::ProcessResult;
using test_support::read_file;
using test_support::run_program;
using test_support::run_under;
using test_support::StdoutReader;
using test_support::TempDir;
using test_support::write_file;

namespace {

std::string skewed_text(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) {
        c = static_cast<char>(gen() % 5 == 0 ? gen() & 0xFF : 'a' + gen() % 20);
    }
    return s;
}

// The inputs every case draws on, made once per test program in a folder of their own.
struct Inputs {
    TempDir dir;
    Inputs() {
        write_file(dir.file("text.txt"), skewed_text(300000, 1));
        write_file(dir.file("other.txt"), skewed_text(450000, 2));
        must(run_program(bin_path("tavik"), {dir.file("text.txt"), dir.file("text.tvk")}));
        const std::string archive = read_file(dir.file("text.tvk"));
        // Cut short: found only while decoding, once the output is open.
        write_file(dir.file("damaged.tvk"), archive.substr(0, archive.size() - 3));
        must(run_program(bin_path("make_sample_tga"), {dir.file("sample.tga")}));
        must(run_program(bin_path("make_sample_tga"), {dir.file("small.tga"), "160", "100"}));
        must(run_program(bin_path("pyrenc"), {dir.file("sample.tga"), dir.file("sample.pyr")}));
        std::string wide = read_file(dir.file("sample.tga"));
        wide[12] = static_cast<char>(400 & 0xFF);
        wide[13] = static_cast<char>(400 >> 8);
        write_file(dir.file("wide.tga"), wide);
        write_file(dir.file("short.tga"), std::string(10, '\x01'));
    }
    static void must(const ProcessResult& r) {
        if (r.status != 0) {
            throw std::runtime_error("cannot make the test inputs: " + r.out + r.err);
        }
    }
    std::string path(const char* name) const { return dir.file(name); }
};

const Inputs& inputs() {
    static const Inputs made;  // removed when the test program ends
    return made;
}

const std::vector<std::string> ONE_FILE = {""};
const std::vector<std::string> STAGES = {"-pass1.png", "-pass2.png", "-pass3.png", "-pass4.png",
                                         "-sheet.png"};

// One run of a program: its input (a file of Inputs, or none) and the files it writes, named by
// what is added to the output argument.
struct Writer {
    const char* name;
    const char* program;
    const char* input;  // nullptr: the program takes only its output
    bool succeeds;
    const std::vector<std::string>* written = &ONE_FILE;
};

void PrintTo(const Writer& w, std::ostream* os) {
    *os << w.name;
}

std::vector<std::string> arguments(const Writer& run, const std::string& output) {
    std::vector<std::string> args;
    if (run.input != nullptr) {
        args.push_back(inputs().path(run.input));
    }
    args.push_back(output);
    return args;
}

// What a successful run writes, each file in the order of run.written, and what it prints.
struct Reference {
    std::vector<std::string> files;
    std::string out;
};

Reference reference(const Writer& run) {
    TempDir dir;
    const std::string output = dir.file("reference");
    const ProcessResult r = run_program(bin_path(run.program), arguments(run, output));
    EXPECT_EQ(r.status, 0) << run.name << ": " << r.out << r.err;
    Reference ref{{}, r.out};
    for (const std::string& suffix : *run.written) {
        ref.files.push_back(read_file(output + suffix));
    }
    return ref;
}

// Hidden names in `folder`: the temporaries a run left.
std::vector<std::string> temporaries_in(const std::string& folder) {
    std::vector<std::string> hidden;
    for (const std::string& name : names_in(folder)) {
        if (name[0] == '.') {
            hidden.push_back(name);
        }
    }
    return hidden;
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool is_symlink(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// ---------------------------------------------------------------------------------------------
// The output path before the run: nothing, a file of its own, or a symlink to a file elsewhere.

enum class Before { nothing, file, symlink };

const char* before_name(Before b) {
    return b == Before::nothing ? "NewOutput" : b == Before::file ? "ExistingFile" : "Symlink";
}

void PrintTo(Before b, std::ostream* os) {
    *os << before_name(b);
}

// A folder for one run, with the output path set up as `before` says for each file written.
struct Place {
    TempDir dir;
    std::string output = dir.file("out");
    std::string real = dir.file("real");  // where a symlink points
    Before before;

    Place(Before b, const std::vector<std::string>& written) : before(b) {
        std::filesystem::create_directory(real);
        for (const std::string& suffix : written) {
            if (b == Before::file) {
                write_file(output + suffix, old_bytes(suffix));
                chmod((output + suffix).c_str(), 0640);
            } else if (b == Before::symlink) {
                write_file(target(suffix), old_bytes(suffix));
                chmod(target(suffix).c_str(), 0640);
                symlink(("real/target" + suffix).c_str(), (output + suffix).c_str());
            }
        }
    }
    std::string target(const std::string& suffix) const { return real + "/target" + suffix; }
    static std::string old_bytes(const std::string& suffix) {
        return "the old contents of out" + suffix;
    }
    // The file that holds the output's bytes.
    std::string holder(const std::string& suffix) const {
        return before == Before::symlink ? target(suffix) : output + suffix;
    }

    // The path exactly as it was before the run.
    void expect_as_before(const std::vector<std::string>& written) const {
        for (const std::string& suffix : written) {
            SCOPED_TRACE("out" + suffix);
            if (before == Before::nothing) {
                EXPECT_FALSE(file_exists(output + suffix));
                continue;
            }
            EXPECT_EQ(is_symlink(output + suffix), before == Before::symlink);
            EXPECT_EQ(read_file(holder(suffix)), old_bytes(suffix));
            EXPECT_EQ(mode_of(holder(suffix)), 0640U);
        }
        expect_no_temporaries();
    }
    // The complete new output in place, the link and the permission bits kept.
    void expect_written(const std::vector<std::string>& written, const Reference& ref) const {
        for (std::size_t i = 0; i < written.size(); ++i) {
            const std::string& suffix = written[i];
            SCOPED_TRACE("out" + suffix);
            EXPECT_EQ(is_symlink(output + suffix), before == Before::symlink);
            EXPECT_TRUE(read_file(holder(suffix)) == ref.files[i]) << "wrong contents";
            if (before != Before::nothing) {
                EXPECT_EQ(mode_of(holder(suffix)), 0640U);
            }
        }
        expect_no_temporaries();
    }
    void expect_no_temporaries() const {
        EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{});
        EXPECT_EQ(temporaries_in(real), std::vector<std::string>{});
    }
};

const Writer RUNS[] = {
    {"tavik", "tavik", "text.txt", true},
    {"untavik", "untavik", "text.tvk", true},
    {"untavik_damaged_mid_stream", "untavik", "damaged.tvk", false},
    {"pyrenc", "pyrenc", "sample.tga", true},
    {"pyrenc_arguments_swapped", "pyrenc", "sample.pyr", false},
    {"pyrenc_too_large", "pyrenc", "wide.tga", false},
    {"ilvenc", "ilvenc", "sample.tga", true},
    {"ilvenc_short_header", "ilvenc", "short.tga", false},
    {"make_sample_tga", "make_sample_tga", nullptr, true},
    {"pyrstages", "pyrstages", "sample.pyr", true, &STAGES},
    {"pyrstages_short_header", "pyrstages", "short.tga", false, &STAGES},
};

class OutputPath : public ::testing::TestWithParam<std::tuple<Writer, Before>> {};

TEST_P(OutputPath, HoldsTheCompleteOutputOrStaysAsItWas) {
    const Writer& run = std::get<0>(GetParam());
    const Place place(std::get<1>(GetParam()), *run.written);
    const Reference ref = run.succeeds ? reference(run) : Reference{};
    const ProcessResult r = run_program(bin_path(run.program), arguments(run, place.output));
    if (run.succeeds) {
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, ref.out);
        place.expect_written(*run.written, ref);
    } else {
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out + r.err, "");
        place.expect_as_before(*run.written);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, OutputPath,
                         ::testing::Combine(::testing::ValuesIn(RUNS),
                                            ::testing::Values(Before::nothing, Before::file,
                                                              Before::symlink)),
                         [](const ::testing::TestParamInfo<std::tuple<Writer, Before>>& p) {
                             return std::string(std::get<0>(p.param).name) + "_" +
                                    before_name(std::get<1>(p.param));
                         });

// ---------------------------------------------------------------------------------------------
// Outputs that are not regular files are written as they are.

const Writer WRITERS[] = {
    {"tavik", "tavik", "text.txt", true},
    {"untavik", "untavik", "text.tvk", true},
    {"pyrenc", "pyrenc", "sample.tga", true},
    {"ilvenc", "ilvenc", "sample.tga", true},
    {"make_sample_tga", "make_sample_tga", nullptr, true},
};

std::string run_name(const ::testing::TestParamInfo<Writer>& p) {
    return p.param.name;
}

class SpecialOutput : public ::testing::TestWithParam<Writer> {};

TEST_P(SpecialOutput, DevNullTakesEverything) {
    const ProcessResult r =
        run_program(bin_path(GetParam().program), arguments(GetParam(), "/dev/null"));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    struct stat st {};
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_P(SpecialOutput, FifoGetsTheWholeOutput) {
    const Reference ref = reference(GetParam());
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] { got = read_file(fifo); });
    const ProcessResult r = run_program(bin_path(GetParam().program), arguments(GetParam(), fifo));
    // Should the program never have opened the FIFO, opening and closing it here lets the
    // reader finish.
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
        close(fd);
    }
    reader.join();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(got == ref.files[0]) << got.size() << " bytes read";
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"fifo"});
}

INSTANTIATE_TEST_SUITE_P(Programs, SpecialOutput, ::testing::ValuesIn(WRITERS), run_name);

// ---------------------------------------------------------------------------------------------
// Two runs writing the same output at once: the file at the end is one of the two outputs,
// whole.

struct Race {
    const char* name;
    Writer first;
    Writer second;
};

void PrintTo(const Race& r, std::ostream* os) {
    *os << r.name;
}

class SameOutputAtOnce : public ::testing::TestWithParam<Race> {};

TEST_P(SameOutputAtOnce, LeavesOneCompleteOutput) {
    const Race& race = GetParam();
    const Reference a = reference(race.first);
    const Reference b = reference(race.second);
    ASSERT_NE(a.files[0], b.files[0]);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir;
        const std::string output = dir.file("x");
        ProcessResult ra;
        ProcessResult rb;
        std::thread one(
            [&] { ra = run_program(bin_path(race.first.program), arguments(race.first, output)); });
        std::thread two([&] {
            rb = run_program(bin_path(race.second.program), arguments(race.second, output));
        });
        one.join();
        two.join();
        EXPECT_EQ(ra.status, 0) << ra.out << ra.err;
        EXPECT_EQ(rb.status, 0) << rb.out << rb.err;
        const std::string got = read_file(output);
        EXPECT_TRUE(got == a.files[0] || got == b.files[0])
            << "a mix of the two outputs, " << got.size() << " bytes";
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"x"});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SameOutputAtOnce,
    ::testing::Values(
        Race{"tavik", {"a", "tavik", "text.txt", true}, {"b", "tavik", "other.txt", true}},
        Race{"untavik_and_tavik",
             {"a", "untavik", "text.tvk", true},
             {"b", "tavik", "other.txt", true}},
        Race{"pyrenc", {"a", "pyrenc", "sample.tga", true}, {"b", "pyrenc", "small.tga", true}},
        Race{"ilvenc", {"a", "ilvenc", "sample.tga", true}, {"b", "ilvenc", "small.tga", true}}),
    [](const ::testing::TestParamInfo<Race>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------------
// Started with standard input, output or error closed: the output file is not taken for one of
// them, so it holds only what it should, and the messages go where they are still seen.

struct Closed {
    const char* name;
    std::vector<int> fds;
};

const Writer ALL_WRITERS[] = {
    {"tavik", "tavik", "text.txt", true},
    {"untavik", "untavik", "text.tvk", true},
    {"pyrenc", "pyrenc", "sample.tga", true},
    {"ilvenc", "ilvenc", "sample.tga", true},
    {"make_sample_tga", "make_sample_tga", nullptr, true},
    {"pyrstages", "pyrstages", "sample.pyr", true, &STAGES},
};

void PrintTo(const Closed& c, std::ostream* os) {
    *os << c.name;
}

class ClosedDescriptors : public ::testing::TestWithParam<std::tuple<Writer, Closed>> {};

TEST_P(ClosedDescriptors, OutputHoldsOnlyItsOwnBytes) {
    const Writer& run = std::get<0>(GetParam());
    const Closed& closed = std::get<1>(GetParam());
    const Reference ref = reference(run);
    TempDir dir;
    Conditions c;
    c.closed = closed.fds;
    const ProcessResult r = run_under(bin_path(run.program), arguments(run, dir.file("out")), c);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const bool stdout_open = std::find(closed.fds.begin(), closed.fds.end(), 1) == closed.fds.end();
    EXPECT_EQ(r.out, stdout_open ? ref.out : "");
    EXPECT_EQ(r.err, "");
    for (std::size_t i = 0; i < run.written->size(); ++i) {
        EXPECT_TRUE(read_file(dir.file("out") + (*run.written)[i]) == ref.files[i])
            << "out" << (*run.written)[i] << " differs";
    }
    EXPECT_EQ(names_in(dir.path()).size(), run.written->size());
}

TEST(ClosedDescriptorsViewer, ReadsItsFileAndEndsCleanly) {
    for (const std::vector<int>& fds : {std::vector<int>{0}, {1}, {2}, {0, 1, 2}}) {
        Conditions c;
        c.closed = fds;
        const ProcessResult r = run_under(bin_path("pyrview"), {inputs().path("sample.pyr")}, c);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out + r.err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ClosedDescriptors,
    ::testing::Combine(::testing::ValuesIn(ALL_WRITERS),
                       ::testing::Values(Closed{"stdin", {0}}, Closed{"stdout", {1}},
                                         Closed{"stderr", {2}}, Closed{"stdin_stdout", {0, 1}},
                                         Closed{"all_three", {0, 1, 2}})),
    [](const ::testing::TestParamInfo<std::tuple<Writer, Closed>>& p) {
        return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param).name;
    });

// ---------------------------------------------------------------------------------------------
// Ended by a signal while writing: the file size limit (SIGXFSZ) and a reader of standard output
// that has gone (SIGPIPE). The status shows the signal; the output path stays as it was.

class SizeLimit : public ::testing::TestWithParam<Writer> {};

TEST_P(SizeLimit, EndsBySigxfszAndLeavesTheOutputAsItWas) {
    const Writer& run = GetParam();
    const Place place(Before::file, *run.written);
    Conditions c;
    c.file_size_limit = 4096;  // every output here is larger
    const ProcessResult r = run_under(bin_path(run.program), arguments(run, place.output), c);
    EXPECT_EQ(r.status, 128 + SIGXFSZ) << r.out << r.err;
    place.expect_as_before(*run.written);
}

INSTANTIATE_TEST_SUITE_P(Programs, SizeLimit, ::testing::ValuesIn(ALL_WRITERS), run_name);

struct Pipe {
    const char* name;
    const char* program;
    const char* input;
    const char* last_step;  // the message the program flushes before it writes its output
    StdoutReader reader;
    bool in_place;  // the output was put in place before the message the reader missed
};

void PrintTo(const Pipe& p, std::ostream* os) {
    *os << p.name;
}

class ReaderGone : public ::testing::TestWithParam<Pipe> {};

TEST_P(ReaderGone, EndsBySigpipeAndLeavesTheOutputAsItWasOrComplete) {
    const Pipe& p = GetParam();
    const Writer run{p.name, p.program, p.input, true};
    const Reference ref = reference(run);
    const Place place(Before::file, ONE_FILE);
    Conditions c;
    c.reader = p.reader;
    // The reader leaves after the step messages, before the closing report (which comes once the
    // output is in place).
    const std::size_t steps_end = ref.out.find(p.last_step);
    ASSERT_NE(steps_end, std::string::npos) << ref.out;
    c.first_write = steps_end + std::string(p.last_step).size();
    const ProcessResult r = run_under(bin_path(p.program), arguments(run, place.output), c);
    EXPECT_EQ(r.status, 128 + SIGPIPE) << r.out << r.err;
    if (p.in_place) {
        place.expect_written(ONE_FILE, ref);
    } else {
        place.expect_as_before(ONE_FILE);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ReaderGone,
    ::testing::Values(Pipe{"tavik_reader_gone_at_start", "tavik", "text.txt",
                           "(5) Compressing & Creating the Output File.\n",
                           StdoutReader::gone_at_start, false},
                      Pipe{"tavik_reader_leaves_before_the_report", "tavik", "text.txt",
                           "(5) Compressing & Creating the Output File.\n",
                           StdoutReader::leaves_after_first_write, true},
                      Pipe{"untavik_reader_gone_at_start", "untavik", "text.tvk",
                           "(4) Decompressing & Creating the Output File.\n",
                           StdoutReader::gone_at_start, false},
                      Pipe{"untavik_reader_leaves_before_the_report", "untavik", "text.tvk",
                           "(4) Decompressing & Creating the Output File.\n",
                           StdoutReader::leaves_after_first_write, true}),
    [](const ::testing::TestParamInfo<Pipe>& p) { return std::string(p.param.name); });

// The encoders print nothing before "Done.", which comes after the key wait, once the output is
// complete and in place: a reader gone by then ends the run, and the complete output stays.
TEST(ReaderGoneEncoders, CompleteOutputStaysWhenDoneCannotBePrinted) {
    for (const char* program : {"pyrenc", "ilvenc"}) {
        SCOPED_TRACE(program);
        const Writer run{program, program, "sample.tga", true};
        const Reference ref = reference(run);
        const Place place(Before::file, ONE_FILE);
        Conditions c;
        c.reader = StdoutReader::gone_at_start;
        const ProcessResult r = run_under(bin_path(program), arguments(run, place.output), c);
        EXPECT_EQ(r.status, 128 + SIGPIPE) << r.err;
        place.expect_written(ONE_FILE, ref);
    }
}

// ---------------------------------------------------------------------------------------------
// What a replaced output carried, it keeps: its extended attributes and permission bits. It is a
// new file, so another name (hard link) of the old one keeps the old contents. And a path of the
// longest length there is works like any other.

std::string attribute(const std::string& path, const char* name) {
    char value[256];
    const ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(n));
}

// A path of exactly `length` characters in `dir`, through nested folders made here.
std::string longest_path(const TempDir& dir, std::size_t length) {
    std::string folder = dir.path();
    const std::string part(200, 'f');
    while (folder.size() + 1 + part.size() + 1 + 50 < length) {
        folder += "/" + part;
        mkdir(folder.c_str(), 0755);
    }
    return folder + "/" + std::string(length - folder.size() - 1, 'n');
}

class ReplacedOutput : public ::testing::TestWithParam<Writer> {};

TEST_P(ReplacedOutput, KeepsItsAttributesAndLeavesOtherLinksAlone) {
    const Writer& run = GetParam();
    const Reference ref = reference(run);
    TempDir dir;
    const std::string out = dir.file("out");
    write_file(out, "old");
    chmod(out.c_str(), 0640);
    ASSERT_EQ(link(out.c_str(), dir.file("other-name").c_str()), 0);
    const bool tagged = setxattr(out.c_str(), "user.origin", "camera 7", 8, 0) == 0;
    const ProcessResult r = run_program(bin_path(run.program), arguments(run, out));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(read_file(out) == ref.files[0]) << "wrong contents";
    EXPECT_EQ(read_file(dir.file("other-name")), "old");
    EXPECT_EQ(mode_of(out), 0640U);
    if (tagged) {
        EXPECT_EQ(attribute(out, "user.origin"), "camera 7");
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"other-name", "out"}));
}

TEST_P(ReplacedOutput, PathsOfTheLongestLengthsAreWritten) {
    const Writer& run = GetParam();
    const Reference ref = reference(run);
    for (const std::size_t length : {std::size_t{4087}, std::size_t{4095}}) {
        SCOPED_TRACE(length);
        TempDir dir;
        const std::string out = longest_path(dir, length);
        ASSERT_EQ(out.size(), length);
        for (const bool existing : {false, true}) {
            const ProcessResult r = run_program(bin_path(run.program), arguments(run, out));
            EXPECT_EQ(r.status, 0) << (existing ? "over a file: " : "new: ") << r.out << r.err;
            EXPECT_TRUE(read_file(out) == ref.files[0]) << "wrong contents";
            EXPECT_EQ(names_in(out.substr(0, out.rfind('/'))).size(), 1U);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ReplacedOutput, ::testing::ValuesIn(WRITERS), run_name);

// ---------------------------------------------------------------------------------------------
// An output that may be written but not replaced by a rename is written in place, with a word
// on standard error about what a failure during that copy would leave.

const std::string IN_PLACE_WARNING =
    "so the new contents are copied into it; a failure during this copy could leave it "
    "part-written\n";

// The command line that runs `program` as `user`.
std::vector<std::string> as_user(const test_support::OtherUser& user, const std::string& program,
                                 const std::vector<std::string>& args) {
    std::vector<std::string> line = {"--reuid=" + std::to_string(user.uid),
                                     "--regid=" + std::to_string(user.gid), "--clear-groups", "--",
                                     program};
    line.insert(line.end(), args.begin(), args.end());
    return line;
}

// A folder like /tmp (sticky, everyone may write) holding root's files that everyone may
// write, and another user to run the programs.
struct StickyFolder {
    TempDir dir;
    std::string folder = dir.file("shared");
    std::string setpriv = test_support::find_tool("setpriv");
    const test_support::OtherUser& user = test_support::other_user();
    bool usable() const { return user.available && !setpriv.empty(); }
    StickyFolder() {
        chmod(dir.path().c_str(), 0755);
        chmod(inputs().dir.path().c_str(), 0755);  // the other user reads the inputs
        mkdir(folder.c_str(), 0755);
        chmod(folder.c_str(), 01777);
    }
    void root_file(const std::string& path) const {
        write_file(path, "root's old contents, longer than some outputs");
        chmod(path.c_str(), 0666);
    }
};

ino_t inode_of(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class WritableNotReplaceable : public ::testing::TestWithParam<Writer> {};

TEST_P(WritableNotReplaceable, AnotherUsersFileInAStickyFolderIsWritten) {
    const StickyFolder sticky;
    if (!sticky.usable()) {
        GTEST_SKIP() << "needs root, a second user and setpriv";
    }
    const Writer& run = GetParam();
    const Reference ref = reference(run);
    const std::string out = sticky.folder + "/out";
    sticky.root_file(out);
    const ino_t before = inode_of(out);
    const ProcessResult r = run_program(
        sticky.setpriv, as_user(sticky.user, bin_path(run.program), arguments(run, out)));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(
        r.err.find(out + " cannot be replaced (Operation not permitted), " + IN_PLACE_WARNING),
        std::string::npos)
        << r.err;
    EXPECT_TRUE(read_file(out) == ref.files[0]) << "wrong contents";
    EXPECT_EQ(inode_of(out), before);
    EXPECT_EQ(names_in(sticky.folder), std::vector<std::string>{"out"});
}

TEST_P(WritableNotReplaceable, BindMountedFileIsWritten) {
    const Writer& run = GetParam();
    const Reference ref = reference(run);
    TempDir dir;
    const std::string source = dir.file("source");
    const std::string out = dir.file("out");
    write_file(source, "the old contents");
    write_file(out, "");
    if (mount(source.c_str(), out.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "cannot bind-mount here";
    }
    const ProcessResult r = run_program(bin_path(run.program), arguments(run, out));
    const std::string got = read_file(out);
    umount2(out.c_str(), MNT_DETACH);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(
        r.err.find(out + " cannot be replaced (Device or resource busy), " + IN_PLACE_WARNING),
        std::string::npos)
        << r.err;
    EXPECT_TRUE(got == ref.files[0]) << "wrong contents";
    EXPECT_TRUE(read_file(source) == ref.files[0]) << "the mounted file was not written";
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"out", "source"}));
}

INSTANTIATE_TEST_SUITE_P(Programs, WritableNotReplaceable, ::testing::ValuesIn(WRITERS), run_name);

// pyrstages with one of its five pictures another user's file in a sticky folder: that one is
// written in place, the four others are put in place, all five complete.
TEST(WritableNotReplaceablePictures, AllFiveAreWritten) {
    const StickyFolder sticky;
    if (!sticky.usable()) {
        GTEST_SKIP() << "needs root, a second user and setpriv";
    }
    const Writer run{"pyrstages", "pyrstages", "sample.pyr", true, &STAGES};
    const Reference ref = reference(run);
    const std::string prefix = sticky.folder + "/out";
    sticky.root_file(prefix + "-sheet.png");
    const ProcessResult r = run_program(
        sticky.setpriv, as_user(sticky.user, bin_path("pyrstages"), arguments(run, prefix)));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.err.find(IN_PLACE_WARNING), std::string::npos) << r.err;
    for (std::size_t i = 0; i < STAGES.size(); ++i) {
        EXPECT_TRUE(read_file(prefix + STAGES[i]) == ref.files[i]) << STAGES[i];
    }
    EXPECT_EQ(names_in(sticky.folder).size(), STAGES.size());
}

// ---------------------------------------------------------------------------------------------
// A private output stays private while it is replaced: another user who watches the folder and
// opens every name that appears in it never gets one open.

TEST(PrivateOutput, AnotherUserWatchingTheFolderOpensNothing) {
    const test_support::OtherUser& user = test_support::other_user();
    if (!user.available) {
        GTEST_SKIP() << "needs root and a second user";
    }
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    const std::string out = dir.file("private.tvk");
    write_file(out, "old");
    chmod(out.c_str(), 0600);
    test_support::FolderSpy spy(dir.path(), user);
    ASSERT_TRUE(spy.watching());
    for (int round = 0; round < 15; ++round) {
        for (const char* program : {"tavik", "untavik"}) {
            const Writer run{program, program, program[0] == 't' ? "text.txt" : "text.tvk", true};
            const ProcessResult r = run_program(bin_path(program), arguments(run, out));
            ASSERT_EQ(r.status, 0) << r.out << r.err;
        }
    }
    EXPECT_EQ(spy.stop(), 0) << "the other user opened what it may not read";
    EXPECT_EQ(mode_of(out), 0600U);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"private.tvk"});
}

}  // namespace
