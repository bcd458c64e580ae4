// pyrview as a person runs it: its messages, its exit status, and the files it opens. Standard
// input and output are pipes here, so no presenter runs and the key wait ends at once.
#include <gtest/gtest.h>

#include <filesystem>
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
using namespace std::string_literals;

// The height of 12 is a multiple of 4, as pyramid_rows needs. The file is 18 + 768 + 17 * 12 = 990
// bytes, and the generator is seeded in each call, so every call gives the same bytes and cases
// can cut or patch them at known offsets.
std::string good_file() {
    std::mt19937 rng(3);
    return viewer_test::pyramid_file(viewer_test::random_image(17, 12, rng));
}

// A header alone, with the pyramid type 129 from HeaderFields. Callers cut it or append the colour
// map and rows, so the stated size need not match the data that follows.
std::string sized_header(std::uint16_t width, std::uint16_t height) {
    HeaderFields h;
    h.width = width;
    h.height = height;
    return test_support::tga_header(h);
}

// The short message belongs on standard output and the advice on standard error, so both streams
// are compared in full.
TEST(PyrviewProcess, NoFileName) {
    const auto r = run_program(bin_path("pyrview"), {});
    EXPECT_EQ(r.out, "Must specify a filename\n\n");
    EXPECT_EQ(r.err, "pyrview: give the pyramid file to show; see pyrview --help\n");
    EXPECT_EQ(r.status, 1);
}

TEST(PyrviewProcess, FileThatCannotBeOpened) {
    TempDir dir;
    const std::string missing = dir.file("missing.pyr");
    const auto r = run_program(bin_path("pyrview"), {missing});
    EXPECT_EQ(r.out, "Error opening " + missing + "\n");
    // The middle of the message is the system's English text for a missing file, and the advice
    // names the folder that was searched.
    EXPECT_EQ(r.err, "pyrview: cannot read " + missing +
                         ": No such file or directory; check the name and the folder it is in "
                         "(ls " +
                         dir.path() + ")\n");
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

// Two runs with the same pair of names in opposite order: only b.pyr exists, so the result depends
// on which name comes last.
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

// A file that must be rejected or found incomplete. The two streams are kept apart: out is
// compared as it stands, while reason gets the program name, the path and a newline added by the
// test.
struct HostileCase {
    const char* name;
    std::string bytes;
    std::string out;     // exact standard output
    std::string reason;  // the line on standard error, after "pyrview: <file>: "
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
    EXPECT_EQ(r.err, "pyrview: " + path + ": " + c.reason + "\n");
    EXPECT_EQ(r.status, 1);
}

const std::string TOO_LARGE = std::string(image_support::MESSAGE_TOO_LARGE) + "\n";
// Begins with a comma because each case puts its own byte count in front, as in "17 bytes, shorter
// than ...".
const std::string NOTHING_DRAWN =
    ", shorter than the 18-byte header of a pyramid file, so nothing was drawn; give a file "
    "written by pyrenc";
// Follows the size that the case writes out, as in "the picture is 321x4 pixels, larger than ...".
const std::string LARGER =
    " pixels, larger than the 320x200 screen, so not a file written by pyrenc; give one that "
    "pyrenc wrote";
const std::string CUT_SHORT =
    "the file ended before all its pixel rows, so the picture is incomplete: the file was cut "
    "short; copy or make it again";

// The cases sit right at the limits: 17 bytes is one short of a header, 321 and 201 are one past
// the screen's width and height, each with a small other side so that the two limits are tested
// separately. 65535 x 65535 is 4,294,836,225 pixels, more than a 32-bit int can hold. The last
// case keeps 989 of 990 bytes, so one missing pixel must be noticed; the case before it has the
// whole colour map and no rows.
INSTANTIATE_TEST_SUITE_P(
    Files, PyrviewHostile,
    ::testing::Values(HostileCase{"empty", "", "", "0 bytes" + NOTHING_DRAWN},
                      HostileCase{"header_17_bytes", sized_header(4, 4).substr(0, 17), "",
                                  "17 bytes" + NOTHING_DRAWN},
                      HostileCase{"width_321", sized_header(321, 4) + std::string(2000, 'x'),
                                  TOO_LARGE, "the picture is 321x4" + LARGER},
                      HostileCase{"height_201", sized_header(4, 201) + std::string(2000, 'x'),
                                  TOO_LARGE, "the picture is 4x201" + LARGER},
                      HostileCase{"both_65535", sized_header(65535, 65535), TOO_LARGE,
                                  "the picture is 65535x65535" + LARGER},
                      HostileCase{"colour_map_only", sized_header(8, 8) + std::string(768, 'c'), "",
                                  CUT_SHORT},
                      HostileCase{"rows_cut_short", good_file().substr(0, 18 + 768 + 17 * 12 - 1),
                                  "", CUT_SHORT}),
    [](const ::testing::TestParamInfo<HostileCase>& case_info) {
        // These names become part of the test names, so they must be unique in the suite and
        // contain only letters, digits and underscores.
        return std::string(case_info.param.name);
    });

// Files that are not pyramid files by their image type or their first bytes: a warning, and
// the file drawn through the four passes all the same, as if it were one (or refused, as a
// pyramid file of that size would be).
struct NotPyramidCase {
    const char* name;
    // A name without a folder: the test runs the program in the temporary folder, and the
    // suggested commands are built from this name.
    const char* file_name;
    // The contents of the file, except that the word "directory" is a marker that makes the test
    // create a folder of that name.
    std::string bytes;
    std::string out;
    std::string err;  // after "pyrview: "; empty: nothing
    int status;
    friend void PrintTo(const NotPyramidCase& c, std::ostream* os) { *os << c.name; }
};

// Works on its own copy of the file and replaces only byte 2, the image type; the size, palette
// and rows stay valid. Values above 127, such as 132, keep their bit pattern in the cast to char.
std::string with_type(std::string file, int type) {
    file[2] = static_cast<char>(type);
    return file;
}

// The six signature bytes and the six after them fill offsets 0 to 11, so the two 4s land at 12
// and 14, where a TGA header has width and height. The s suffix is needed because the text
// contains zero bytes, at which an ordinary C string would end.
std::string gif_start() {
    // Width and height read 4 x 4 where a TGA header has them.
    std::string g = "GIF89a\x40\x01\xC8\0\xF7\0"s + "\x04\0\x04\0"s;
    return g + std::string(400, '\x11');
}

const char* const DRAWN = "drawn as if it were one; ";
// The part of the suggested command between the input and output names. It shrinks larger pictures
// to fit 320 x 240 and then scales the height by 5/6, so 640 x 480 becomes 320 x 240 and then 320
// x 200. The quotes keep the shell from taking ">" as a redirection.
const std::string FIT =
    " -auto-orient +set comment -resize '320x240>' -resize '100%x83.3333%' -background black "
    "-gravity center -extent 320x200 -quantize sRGB -colors 255 -type Palette ";

class PyrviewNotPyramid : public ::testing::TestWithParam<NotPyramidCase> {};

TEST_P(PyrviewNotPyramid, WarnsAndDrawsItAsAPyramidAllTheSame) {
    const NotPyramidCase& c = GetParam();
    TempDir dir;
    // The marker is compared with the whole contents, so a real file holding just this word cannot
    // be a case.
    if (c.bytes == "directory") {
        std::filesystem::create_directory(dir.file(c.file_name));
    } else {
        write_file(dir.file(c.file_name), c.bytes);
    }
    test_support::RunOptions options;
    options.cwd = dir.path();
    const auto r = run_program(bin_path("pyrview"), {c.file_name}, options);
    EXPECT_EQ(r.out, c.out);
    // An empty err means that standard error must be completely silent, without even the program's
    // name.
    EXPECT_EQ(r.err, c.err.empty() ? "" : "pyrview: " + c.err + "\n");
    EXPECT_EQ(r.status, c.status);
}

// Types 130 and 139 are in the list of pyramid types and must give no warning; 1, 10, 132 and 7
// are not, and each has its own wording. The GIF passes the size check as 4 x 4. In the PNG the
// letters IHDR fall at offsets 12 to 15 and read as 18505 x 21060, so it is refused with status 1.
// The s suffix on the first literal makes the following + join strings, not pointers.
INSTANTIATE_TEST_SUITE_P(
    Files, PyrviewNotPyramid,
    ::testing::Values(
        NotPyramidCase{
            "plain_tga", "photo.tga", with_type(good_file(), 1), "",
            "photo.tga: a colour-mapped TGA image (image type 1), not a pyramid file: "s + DRAWN +
                "make the pyramid file with: pyrenc photo.tga photo.pyr",
            0},
        NotPyramidCase{"run_length_tga", "photo.tga", with_type(good_file(), 10), "",
                       "photo.tga: a run-length encoded true-colour TGA image (image type 10), "
                       "not a pyramid file: "s +
                           DRAWN + "make the pyramid file with: pyrenc photo.tga photo.pyr",
                       0},
        NotPyramidCase{"interlaced_132", "grey.ilv", with_type(good_file(), 132), "",
                       "grey.ilv: an interlaced file written by ilvenc (image type 132), not a "
                       "pyramid file: "s +
                           DRAWN + "make the pyramid file from the original TGA image with pyrenc",
                       0},
        NotPyramidCase{"type_7", "odd.pyr", with_type(good_file(), 7), "",
                       "odd.pyr: image type 7 is not a pyramid file's (129, 130, 131, 137, 138 or "
                       "139): "s +
                           DRAWN + "give a file written by pyrenc",
                       0},
        NotPyramidCase{"pyramid_130", "two.pyr", with_type(good_file(), 130), "", "", 0},
        NotPyramidCase{"pyramid_139", "rle.pyr", with_type(good_file(), 139), "", "", 0},
        NotPyramidCase{"gif", "anim.gif", gif_start(), "",
                       "anim.gif: a GIF image, not a pyramid file; make one with: convert "
                       "anim.gif" +
                           FIT + "./anim-fit.tga && pyrenc ./anim-fit.tga ./anim.pyr",
                       0},
        NotPyramidCase{"png", "photo.png",
                       "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x02\x80"s + std::string(200, 'x'),
                       TOO_LARGE,
                       "photo.png: a PNG image, not a pyramid file; make one with: convert "
                       "photo.png" +
                           FIT + "./photo-fit.tga && pyrenc ./photo-fit.tga ./photo.pyr",
                       1},
        NotPyramidCase{"directory", "pictures", "directory", "",
                       "pictures: a directory, not a regular file; give a file in it instead", 1}),
    [](const ::testing::TestParamInfo<NotPyramidCase>& case_info) {
        return std::string(case_info.param.name);
    });

}  // namespace
