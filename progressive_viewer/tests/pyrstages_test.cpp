// pyrstages as a process: the five pictures it writes, their sizes and colours, and that a
// failure leaves none of them behind.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "image_support/tga_header.h"
#include "platform/pc/vga.h"
#include "progressive_viewer/tests/pyramid_bytes.h"
#include "tests/support/conditions.h"
#include "tests/support/png_picture.h"
#include "tests/support/process.h"

namespace {

using test_support::bin_path;
using test_support::Picture;
using test_support::read_png;
using test_support::run_program;
using test_support::TempDir;
using test_support::write_file;

// Looks only at the direct children of the folder and adds one for each regular file whose
// extension is exactly ".png". The four passes and the sheet therefore give 5, while in.pyr or
// in.tga beside them adds nothing.
int png_count(const std::string& dir) {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        // The regular-file test matters: PyrstagesFails makes a folder named blocked-pass3.png,
        // which would otherwise be counted as a picture and break its expected count of 0.
        n += entry.is_regular_file() && entry.path().extension() == ".png";
    }
    return n;
}

// The colour the display shows for a palette index after the test palette was loaded: the
// 8-bit table value cut to 6 bits, then widened back; entry 255 keeps the mode's default.
void shown_colour(std::uint8_t index, std::uint8_t out[3]) {
    std::uint8_t rgb[256][3];
    viewer_test::test_palette(rgb);
    for (int c = 0; c < 3; ++c) {
        // Entry 255 is taken from the default palette as it is, because those values are already 6
        // bits wide; shifting them as well would lose two more bits.
        const int six_bit =
            index == 255 ? platform::default_mode13_palette()[255][c] : rgb[index][c] >> 2;
        // Adding 31 before dividing by 63 rounds to the nearest value. A table value of 80 is cut
        // to 20, and (20 * 255 + 31) / 63 gives 81, where plain division would give 80; 63 gives
        // exactly 255.
        out[c] = static_cast<std::uint8_t>((six_bit * 255 + 31) / 63);
    }
}

// Suffixes added to the output prefix; index p holds the name of pass p + 1.
const char* const PASS_NAMES[] = {"-pass1.png", "-pass2.png", "-pass3.png", "-pass4.png"};

// Runs the program once on a known image, then checks its pictures against each other and against
// colours worked out here from the image and the palette, so no stored reference picture is
// needed.
TEST(Pyrstages, WritesFourPassesAndTheSheet) {
    TempDir dir;
    std::mt19937 rng(99);
    // The height is a multiple of 4, as pyramid_rows needs, and the image is smaller than the
    // screen, so the area around it is tested too. The fixed seed gives the same pixels on each
    // run with the same library.
    viewer_test::Image image = viewer_test::random_image(40, 24, rng);
    image.pixels[0] = 255;  // the one entry the palette load leaves alone
    write_file(dir.file("in.pyr"), viewer_test::pyramid_file(image));
    const std::string prefix = dir.file("stages");
    const auto r = run_program(bin_path("pyrstages"), {dir.file("in.pyr"), prefix});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(png_count(dir.path()), 5);

    Picture passes[4];
    for (int p = 0; p < 4; ++p) {
        // The sizes are asserted before any pixel is looked at, because the loops below index the
        // pictures as 320 x 240 without further checks.
        passes[p] = read_png(prefix + PASS_NAMES[p]);
        // The screen as the window shows it: 320 x 200 at 4:3.
        ASSERT_EQ(passes[p].width, 320) << PASS_NAMES[p];
        ASSERT_EQ(passes[p].height, 240) << PASS_NAMES[p];
    }
    // Each of the 240 rows shows the screen row nearest to its centre: rows 0, 1, 2, 3, 4, 5
    // show screen rows 0, 1, 2, 3, 4, 4.
    const auto screen_row = [](int y) { return (2 * y + 1) * 200 / 480; };
    ASSERT_EQ(screen_row(5), 4);
    // The last picture row gives 479 * 200 / 480 = 199, so the mapping stays inside the 200 screen
    // rows.
    ASSERT_EQ(screen_row(239), 199);
    // Pass 4 shows the image in its palette's colours; outside it, index 0.
    int wrong = 0;
    for (int y = 0; y < 240; ++y) {
        const int row = screen_row(y);
        for (int col = 0; col < 320; ++col) {
            const bool inside = row < image.height && col < image.width;
            std::uint8_t want[3];
            shown_colour(inside ? image.at(row, col) : 0, want);
            // Mismatches are counted and reported once; an expectation for each pixel could print
            // up to 76,800 failures.
            wrong += std::memcmp(passes[3].pixel(col, y), want, 3) != 0;
        }
    }
    EXPECT_EQ(wrong, 0);
    // Pass 1 repeats each group's coarse row four times; pass 3 has the upper pairs exact.
    for (int y = 0; y < 240; ++y) {
        const int row = screen_row(y);
        // Walks back to the first picture row that shows the same group of four screen rows. For y
        // = 9 the screen row is 7 and its group starts at 4; rows 8, 7, 6 and 5 show 7, 6, 5 and
        // 4, row 4 shows 3, so the walk stops at 5. Picture rows cannot simply be grouped by four,
        // since some screen rows are shown twice.
        int first_of_group = y;
        while (first_of_group > 0 && screen_row(first_of_group - 1) >= row - row % 4) {
            --first_of_group;
        }
        // The row test does not change inside the loop; it makes the loop empty for picture rows
        // below the image.
        for (int col = 0; row < image.height && col < image.width; ++col) {
            EXPECT_EQ(std::memcmp(passes[0].pixel(col, y), passes[0].pixel(col, first_of_group), 3),
                      0);
            // Rows 0 and 1 of a group are the upper pair, which band 2 completes. Rows 2 and 3
            // still lack the differences of band 3 at this pass, so they are not compared with the
            // final picture.
            if (row % 4 < 2) {
                EXPECT_EQ(std::memcmp(passes[2].pixel(col, y), passes[3].pixel(col, y), 3), 0);
            }
        }
    }

    // The sheet: the four passes side by side.
    const Picture sheet = read_png(prefix + "-sheet.png");
    ASSERT_EQ(sheet.height, 240);
    // The gap is worked out from the sheet's width instead of being fixed here. The division drops
    // a remainder, which the next assertion catches: a width of 1300 gives a gap of 6, but 1280 +
    // 18 is 1298.
    const int gap = (sheet.width - 4 * 320) / 3;
    ASSERT_EQ(sheet.width, 4 * 320 + 3 * gap);
    for (int p = 0; p < 4; ++p) {
        for (int y = 0; y < 240; ++y) {
            // Compares a whole row of 320 three-byte pixels at once, starting at the left edge of
            // pass p. The colour of the gaps is left open.
            ASSERT_EQ(std::memcmp(sheet.pixel(p * (320 + gap), y), passes[p].pixel(0, y), 320 * 3),
                      0)
                << "pass " << p + 1 << ", sheet row " << y;
        }
    }
}

// One way to make pyrstages fail. Empty bytes mean that in.pyr is not created at all, and the
// prefix is taken relative to the test's own folder. PrintTo makes GoogleTest show the case's name
// instead of dumping the object.
struct FailureCase {
    const char* name;
    std::string bytes;        // written to in.pyr
    bool give_prefix = true;  // false: only the input is named
    std::string prefix = "out";
    std::string err_start;  // what stands on standard error before the one line of the reason
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class PyrstagesFails : public ::testing::TestWithParam<FailureCase> {};

// Each case must end with status 1, an empty standard output, one line of reason after err_start,
// and no picture left in the folder.
TEST_P(PyrstagesFails, StatusOneAndNoPictures) {
    const FailureCase& c = GetParam();
    TempDir dir;
    if (!c.bytes.empty()) {
        write_file(dir.file("in.pyr"), c.bytes);
    }
    // A folder where the third picture should go makes its write fail.
    std::filesystem::create_directory(dir.file("blocked-pass3.png"));
    // The folder made above is present in every case, but it blocks a picture only when the prefix
    // is "blocked", which turns into blocked-pass3.png.
    std::vector<std::string> args = {dir.file("in.pyr")};
    if (c.give_prefix) {
        args.push_back(dir.file(c.prefix));
    }
    const auto r = run_program(bin_path("pyrstages"), args);
    EXPECT_EQ(r.status, 1);
    // Every message goes to standard error.
    EXPECT_EQ(r.out, "");
    // rfind with position 0 matches only at the very start, so this is a prefix test; an empty
    // err_start passes. It is an assertion because substr below would throw if the text were
    // shorter than err_start.
    ASSERT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
    const std::string reason = r.err.substr(c.err_start.size());
    EXPECT_EQ(reason.rfind("pyrstages: ", 0), 0u) << r.err;
    // The first newline must also be the last character, so the reason is exactly one line. An
    // empty reason would pass here, as both sides become the largest size_t; the check before it
    // rules that out.
    EXPECT_EQ(reason.find('\n'), reason.size() - 1) << r.err;
    // In the case that fails at the third picture, this also demands that passes 1 and 2 are gone.
    EXPECT_EQ(png_count(dir.path()), 0);
}

// A complete file of 18 + 768 + 80 bytes: header, colour map and 10 x 8 pixels. The generator is
// seeded anew in each call, so repeated calls return the same bytes.
std::string good() {
    std::mt19937 rng(5);
    return viewer_test::pyramid_file(viewer_test::random_image(10, 8, rng));
}

// Only a header: 400 columns do not fit the 320 of the screen, and the case expects the refusal
// without any colour map or rows.
std::string too_wide() {
    viewer_test::HeaderFields h;
    h.width = 400;
    h.height = 8;
    return test_support::tga_header(h);
}

// The rows_short case keeps 79 of the 80 pixel bytes, so a single missing byte must count as a
// failure. The usage case ignores its prefix because give_prefix is false.
INSTANTIATE_TEST_SUITE_P(
    Cases, PyrstagesFails,
    ::testing::Values(FailureCase{"usage", good(), false, "",
                                  "Usage: pyrstages <pyramid file> <output prefix>\n"},
                      FailureCase{"missing_input", "", true, "out", ""},
                      FailureCase{"short_header", std::string(10, 'a'), true, "out", ""},
                      FailureCase{"rows_short", good().substr(0, 18 + 768 + 79), true, "out", ""},
                      FailureCase{"too_large", too_wide(), true, "out",
                                  std::string(image_support::MESSAGE_TOO_LARGE) + "\n"},
                      FailureCase{"unwritable_folder", good(), true, "no/such/folder/out", ""},
                      FailureCase{"third_picture_fails", good(), true, "blocked", ""}),
    [](const ::testing::TestParamInfo<FailureCase>& case_info) {
        // GoogleTest builds the test's name from this, so case names must be unique in the suite
        // and use only letters, digits and underscores.
        return std::string(case_info.param.name);
    });

// A plain TGA image is drawn as if it were a pyramid file, with a warning.
TEST(Pyrstages, WarnsAboutAFileThatIsNotAPyramid) {
    TempDir dir;
    std::string file = good();
    // Byte 2 of a TGA header is the image type; 1 in place of 129 turns the pyramid into a plain
    // colour-mapped image with the same data.
    file[2] = 1;
    write_file(dir.file("in.tga"), file);
    const auto r = run_program(bin_path("pyrstages"), {dir.file("in.tga"), dir.file("out")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "pyrstages: " + dir.file("in.tga") +
                         ": a colour-mapped TGA image (image type 1), not a pyramid file: drawn as "
                         "if it were one; make the pyramid file with: pyrenc " +
                         dir.file("in.tga") + " " + dir.file("in.pyr") + "\n");
    EXPECT_EQ(png_count(dir.path()), 5);
}

// A picture name that is the pyramid itself (also through a link, a hard link or another
// spelling) is refused before anything is written: the pyramid stays, nothing is added.
struct OwnInputCase {
    const char* name;
    // Puts the pyramid, and any link or folder the case needs, into the temporary folder before
    // the program starts.
    std::function<void(const TempDir&, const std::string&)> setup;  // given the pyramid's bytes
    std::string input;
    std::string prefix;
    std::string refused;  // the picture name in the message
    friend void PrintTo(const OwnInputCase& c, std::ostream* os) { *os << c.name; }
};

class PyrstagesOwnInput : public ::testing::TestWithParam<OwnInputCase> {};

// The program runs inside the temporary folder, so the short relative names of the case are both
// what it opens and what its messages repeat.
TEST_P(PyrstagesOwnInput, IsRefusedAndNothingIsWritten) {
    const OwnInputCase& c = GetParam();
    TempDir dir;
    const std::string pyramid = good();
    c.setup(dir, pyramid);
    // Taken after the setup, so that the case's own links and folders belong to the expected list.
    const std::vector<std::string> before = test_support::names_in(dir.path());
    test_support::RunOptions options;
    options.cwd = dir.path();
    const auto r = run_program(bin_path("pyrstages"), {c.input, c.prefix}, options);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: " + c.refused +
                         " is the input file and cannot be the output\npyrstages: " + c.refused +
                         " is the input file; give the output another name\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(test_support::names_in(dir.path()), before);
    // EXPECT_TRUE on a comparison keeps the binary contents out of the failure message. Reading
    // through c.input follows the link where the input is one.
    EXPECT_TRUE(test_support::read_file(dir.file(c.input)) == pyramid) << "the pyramid changed";
}

void pyramid_at(const TempDir& dir, const std::string& bytes, const char* name) {
    write_file(dir.file(name), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PyrstagesOwnInput,
    ::testing::Values(OwnInputCase{"first_picture",
                                   [](const TempDir& d, const std::string& b) {
                                       pyramid_at(d, b, "view-pass1.png");
                                   },
                                   "view-pass1.png", "view", "view-pass1.png"},
                      OwnInputCase{"sheet",
                                   [](const TempDir& d, const std::string& b) {
                                       // Only the sheet's name clashes here, so the unchanged list
                                       // of names also shows that no pass picture was left behind.
                                       pyramid_at(d, b, "view-sheet.png");
                                   },
                                   "view-sheet.png", "view", "view-sheet.png"},
                      OwnInputCase{"other_spelling",
                                   [](const TempDir& d, const std::string& b) {
                                       pyramid_at(d, b, "view-pass1.png");
                                       // The folder has to exist, because "./sub/../view" is
                                       // resolved through it.
                                       std::filesystem::create_directory(d.file("sub"));
                                   },
                                   "view-pass1.png", "./sub/../view", "./sub/../view-pass1.png"},
                      OwnInputCase{"picture_is_a_symlink_to_it",
                                   [](const TempDir& d, const std::string& b) {
                                       pyramid_at(d, b, "in.pyr");
                                       // A relative link target is resolved from the folder of the
                                       // link, so the plain name is enough.
                                       std::filesystem::create_symlink("in.pyr",
                                                                       d.file("view-pass3.png"));
                                   },
                                   "in.pyr", "view", "view-pass3.png"},
                      OwnInputCase{"input_is_a_symlink_to_a_picture",
                                   [](const TempDir& d, const std::string& b) {
                                       pyramid_at(d, b, "view-pass2.png");
                                       std::filesystem::create_symlink("view-pass2.png",
                                                                       d.file("link.pyr"));
                                   },
                                   "link.pyr", "view", "view-pass2.png"},
                      OwnInputCase{"hard_link",
                                   [](const TempDir& d, const std::string& b) {
                                       pyramid_at(d, b, "in.pyr");
                                       // Both names are equal entries for the same file and there
                                       // is no link to follow, so resolving the paths would not
                                       // show that they are one file.
                                       std::filesystem::create_hard_link(d.file("in.pyr"),
                                                                         d.file("view-pass4.png"));
                                   },
                                   "in.pyr", "view", "view-pass4.png"}),
    [](const ::testing::TestParamInfo<OwnInputCase>& case_info) {
        return std::string(case_info.param.name);
    });

// PyrstagesFails checks only the form of the reason; this one checks that it contains the path
// that was given.
TEST(Pyrstages, MissingInputIsNamed) {
    TempDir dir;
    const auto r = run_program(bin_path("pyrstages"), {dir.file("nope.pyr"), dir.file("out")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(dir.file("nope.pyr")), std::string::npos) << r.err;
}

}  // namespace
