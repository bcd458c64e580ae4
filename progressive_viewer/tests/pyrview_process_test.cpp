// pyrview as a person runs it: its messages, its exit status, and the files it opens. Standard
// input and output are pipes here, so no presenter runs and the key wait ends at once.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "image_support/tga_header.h"
#include "progressive_viewer/tests/pyramid_bytes.h"
#include "tests/support/process.h"

namespace {

using test_support::bin_path;
using test_support::run_program;
using test_support::TempDir;
using test_support::write_file;
using viewer_test::HeaderFields;

std::string good_file() {
    std::mt19937 rng(3);
    return viewer_test::pyramid_file(viewer_test::random_image(17, 12, rng));
}

std::string sized_header(std::uint16_t width, std::uint16_t height) {
    HeaderFields h;
    h.width = width;
    h.height = height;
    return test_support::tga_header(h);
}

// One line on standard error naming the file and the reason.
void expect_reason_line(const test_support::ProcessResult& r, const std::string& path) {
    EXPECT_EQ(r.err.rfind("pyrview: " + path + ": ", 0), 0u) << r.err;
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

TEST(PyrviewProcess, NoFileName) {
    const auto r = run_program(bin_path("pyrview"), {});
    EXPECT_EQ(r.out, "Must specify a filename\n\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
}

TEST(PyrviewProcess, FileThatCannotBeOpened) {
    TempDir dir;
    const std::string missing = dir.file("missing.pyr");
    const auto r = run_program(bin_path("pyrview"), {missing});
    EXPECT_EQ(r.out, "Error opening " + missing + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
}

TEST(PyrviewProcess, CompleteFileEndsQuietly) {
    TempDir dir;
    write_file(dir.file("a.pyr"), good_file());
    const auto r = run_program(bin_path("pyrview"), {dir.file("a.pyr")});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(PyrviewProcess, OnlyTheLastArgumentIsOpened) {
    TempDir dir;
    write_file(dir.file("b.pyr"), good_file());
    // The first is missing and never looked at.
    auto r = run_program(bin_path("pyrview"), {dir.file("a.pyr"), dir.file("b.pyr")});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
    // The first exists, the last does not: it is the last that is reported.
    r = run_program(bin_path("pyrview"), {dir.file("b.pyr"), dir.file("a.pyr")});
    EXPECT_EQ(r.out, "Error opening " + dir.file("a.pyr") + "\n");
    EXPECT_EQ(r.status, 1);
}

struct HostileCase {
    const char* name;
    std::string bytes;
    std::string out;  // exact standard output
    bool reason;      // a one-line reason on standard error
    friend void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }
};

class PyrviewHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(PyrviewHostile, MessageAndStatusOne) {
    const HostileCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("in.pyr");
    write_file(path, c.bytes);
    const auto r = run_program(bin_path("pyrview"), {path});
    EXPECT_EQ(r.out, c.out);
    if (c.reason) {
        expect_reason_line(r, path);
    } else {
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(r.status, 1);
}

const std::string TOO_LARGE = std::string(image_support::MESSAGE_TOO_LARGE) + "\n";

INSTANTIATE_TEST_SUITE_P(
    Files, PyrviewHostile,
    ::testing::Values(
        HostileCase{"empty", "", "", true},
        HostileCase{"header_17_bytes", sized_header(4, 4).substr(0, 17), "", true},
        HostileCase{"width_321", sized_header(321, 4) + std::string(2000, 'x'), TOO_LARGE, false},
        HostileCase{"height_201", sized_header(4, 201) + std::string(2000, 'x'), TOO_LARGE, false},
        HostileCase{"both_65535", sized_header(65535, 65535), TOO_LARGE, false},
        HostileCase{"colour_map_only", sized_header(8, 8) + std::string(768, 'c'), "", true},
        HostileCase{"rows_cut_short", good_file().substr(0, 18 + 768 + 17 * 12 - 1), "", true}),
    [](const ::testing::TestParamInfo<HostileCase>& case_info) {
        return std::string(case_info.param.name);
    });

}  // namespace
