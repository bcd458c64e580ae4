// The README's recipe for a fitting TGA, run as printed on real pictures made by ImageMagick,
// and what comes out measured as the window shows it (pyrstages' pictures are the screen at
// 4:3): a round disc stays round, a photo with an EXIF rotation or a TGA stored bottom row first
// or right to left comes out upright, a JPEG's comment does not become the image ID. Also the
// encoders' warning about such a TGA given to them directly, and the command it gives.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "image_support/tests/image_test_files.h"
#include "tests/support/png_picture.h"
#include "tests/support/process.h"

namespace {

using test_support::bin_path;
using test_support::Picture;
using test_support::ProcessResult;
using test_support::read_file;
using test_support::read_png;
using test_support::run_program;
using test_support::TempDir;

std::string source_file(const std::string& relative) {
    std::ifstream in(std::string(TAVIK_SOURCE_DIR) + "/" + relative);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The recipe as the README prints it: the block that starts with "    convert photo.jpg", its
// lines joined where they end in a backslash.
std::string readme_recipe() {
    const std::string readme = source_file("README.md");
    std::size_t at = readme.find("\n    convert photo.jpg ");
    if (at == std::string::npos) {
        return "";
    }
    std::string command;
    for (at += 5;;) {
        const std::size_t end = readme.find('\n', at);
        std::string line = readme.substr(at, end - at);
        const bool more = !line.empty() && line.back() == '\\';
        if (more) {
            line.pop_back();
        }
        command += line;
        if (!more) {
            return command;
        }
        at = end + 1;
        while (readme[at] == ' ') {
            ++at;
        }
    }
}

// The command of a manual page's example, its groff escapes undone.
std::string manual_recipe(const std::string& page) {
    const std::string text = source_file("packaging/man/" + page);
    const std::size_t at = text.find("\nconvert photo.jpg ");
    if (at == std::string::npos) {
        return "";
    }
    std::string line = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
    std::string plain;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line.compare(i, 2, "\\-") == 0) {
            plain += '-';
            ++i;
        } else if (line.compare(i, 4, "\\(aq") == 0) {
            plain += '\'';
            i += 3;
        } else {
            plain += line[i];
        }
    }
    return plain;
}

// The TGA through pyrenc (nothing shown) and pyrstages: the exact picture as the window shows
// it.
Picture as_shown(const TempDir& dir, const std::string& tga) {
    const ProcessResult enc = run_program(bin_path("pyrenc"), {tga, dir.file("shown.pyr")});
    EXPECT_EQ(enc.status, 0) << enc.err;
    EXPECT_EQ(enc.err, "");
    const ProcessResult stages =
        run_program(bin_path("pyrstages"), {dir.file("shown.pyr"), dir.file("shown")});
    EXPECT_EQ(stages.status, 0) << stages.err;
    return read_png(dir.file("shown-pass4.png"));
}

// The recipe with its input and output names replaced, run by the shell in `dir`.
void run_recipe(const TempDir& dir, const std::string& input, const std::string& output) {
    std::string command = readme_recipe();
    command.replace(command.find(" photo.jpg "), 11, " " + input + " ");
    command.replace(command.rfind(" photo.tga"), 10, " " + output);
    test_support::RunOptions options;
    options.cwd = dir.path();
    const ProcessResult r = run_program("/bin/sh", {"-c", command}, options);
    ASSERT_EQ(r.status, 0) << command << "\n" << r.err;
}

bool has_convert() {
    return !test_support::find_tool("convert").empty();
}

TEST(Recipe, TheReadmeTheManualPagesAndTheHelpPrintTheSameCommand) {
    const std::string recipe = readme_recipe();
    ASSERT_NE(recipe, "");
    for (const char* program : {"pyrenc", "ilvenc"}) {
        const ProcessResult help = run_program(bin_path(program), {"--help"});
        EXPECT_NE(help.out.find("\n  " + recipe + "\n"), std::string::npos)
            << program << "\n"
            << help.out << "\nREADME: " << recipe;
        EXPECT_EQ(manual_recipe(std::string(program) + ".1"), recipe) << program;
    }
}

// An 800 x 600 photo with a disc 500 pixels across: fitted into 320 x 240 (0.4 times) and
// squashed to 200 rows, the disc is 200 pixels across both ways as shown.
TEST(Recipe, ARoundPictureShowsRound) {
    if (!has_convert()) {
        GTEST_SKIP() << "needs ImageMagick's convert";
    }
    TempDir dir;
    image_test::run_convert({"-size", "800x600", "xc:gray20", "-fill", "white", "-draw",
                             "circle 400,300 400,50", "-set", "comment", "a disc on grey",
                             dir.file("disc.jpg")});
    run_recipe(dir, "disc.jpg", "disc.tga");
    const image_test::DecodedImage tga = image_test::decode_tga(read_file(dir.file("disc.tga")));
    EXPECT_EQ(tga.header.id_length, 0) << "the JPEG's comment became the image ID";
    EXPECT_EQ(tga.header.image_type, 1);
    EXPECT_EQ(tga.header.image_descriptor & 0x30, 0x20) << "not stored top row first";

    const Picture shown = as_shown(dir, dir.file("disc.tga"));
    ASSERT_EQ(shown.width, 320);
    ASSERT_EQ(shown.height, 240);
    int left = shown.width;
    int right = -1;
    int top = shown.height;
    int bottom = -1;
    for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x) {
            const std::uint8_t* p = shown.pixel(x, y);
            if (p[0] + p[1] + p[2] > 3 * 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    const int width = right - left + 1;
    const int height = bottom - top + 1;
    EXPECT_NEAR(width, 200, 4) << "disc " << width << " x " << height;
    EXPECT_NEAR(height, 200, 4) << "disc " << width << " x " << height;

    // pyrdec gives back the very file the recipe made, as the README says.
    ASSERT_EQ(run_program(bin_path("pyrdec"), {dir.file("shown.pyr"), dir.file("back.tga")}).status,
              0);
    EXPECT_TRUE(read_file(dir.file("back.tga")) == read_file(dir.file("disc.tga")));
}

// The upright picture: 200 x 100, its top left quarter red, the rest blue.
void make_upright(const TempDir& dir, const std::string& name) {
    image_test::run_convert({"-size", "200x100", "xc:blue", "-fill", "red", "-draw",
                             "rectangle 0,0 99,49", dir.file(name)});
}

// A JPEG turned on its side, with the EXIF orientation that turns it upright (RightTop: the
// stored picture is to be turned a quarter clockwise).
void make_sideways_photo(const TempDir& dir, const std::string& name) {
    make_upright(dir, "upright.png");
    image_test::run_convert({dir.file("upright.png"), "-rotate", "-90", dir.file("plain.jpg")});
    const std::string jpeg = read_file(dir.file("plain.jpg"));
    // APP1 with a TIFF header and one IFD entry: orientation (0x0112), SHORT, 6.
    const std::string exif(
        "\xff\xe1\x00\x22"
        "Exif\0\0"
        "MM\x00\x2a\x00\x00\x00\x08"
        "\x00\x01"
        "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"
        "\x00\x00\x00\x00",
        36);
    test_support::write_file(dir.file(name), jpeg.substr(0, 2) + exif + jpeg.substr(2));
}

bool is_red(const std::uint8_t* p) {
    return p[0] > 200 && p[2] < 60;
}
bool is_blue(const std::uint8_t* p) {
    return p[2] > 200 && p[0] < 60;
}

// The upright picture as shown, its top left at (x0, y0) of the picture and w x h shown pixels
// large: red in the top left quarter only.
void expect_upright(const Picture& shown, int x0, int y0, int w, int h) {
    ASSERT_EQ(shown.height, 240);
    const int xs[2] = {x0 + w / 4, x0 + 3 * w / 4};
    const int ys[2] = {y0 + h / 4, y0 + 3 * h / 4};
    EXPECT_TRUE(is_red(shown.pixel(xs[0], ys[0]))) << "top left";
    EXPECT_TRUE(is_blue(shown.pixel(xs[1], ys[0]))) << "top right";
    EXPECT_TRUE(is_blue(shown.pixel(xs[0], ys[1]))) << "bottom left";
    EXPECT_TRUE(is_blue(shown.pixel(xs[1], ys[1]))) << "bottom right";
}

struct TurnedCase {
    const char* name;
    void (*make)(const TempDir&, const std::string&);
    const char* file_name;
    friend void PrintTo(const TurnedCase& c, std::ostream* os) { *os << c.name; }
};

// A TGA stored bottom row first, as many programs write it, labelled so (origin lower left).
void make_bottom_up_tga(const TempDir& dir, const std::string& name) {
    make_upright(dir, "upright.png");
    image_test::run_convert({dir.file("upright.png"), "-flip", "-colors", "16", "-type", "Palette",
                             "-orient", "BottomLeft", dir.file(name)});
}

// A TGA stored right to left, labelled so (origin upper right).
void make_right_to_left_tga(const TempDir& dir, const std::string& name) {
    make_upright(dir, "upright.png");
    image_test::run_convert({dir.file("upright.png"), "-flop", "-colors", "16", "-type", "Palette",
                             "-orient", "TopRight", dir.file(name)});
}

const TurnedCase TURNED[] = {
    {"exif_rotated_jpeg", make_sideways_photo, "phone.jpg"},
    {"bottom_up_tga", make_bottom_up_tga, "bottom.tga"},
    {"right_to_left_tga", make_right_to_left_tga, "mirrored.tga"},
};

class RecipeOnTurned : public ::testing::TestWithParam<TurnedCase> {};

// 200 x 100 fits; squashed to 200 x 83 and centred: columns 60 .. 259, rows 58 .. 140 of the
// screen, shown at rows 70 .. 169.
TEST_P(RecipeOnTurned, ComesOutUpright) {
    if (!has_convert()) {
        GTEST_SKIP() << "needs ImageMagick's convert";
    }
    const TurnedCase& c = GetParam();
    TempDir dir;
    c.make(dir, c.file_name);
    run_recipe(dir, c.file_name, "fit.tga");
    expect_upright(as_shown(dir, dir.file("fit.tga")), 60, 70, 200, 100);
}

INSTANTIATE_TEST_SUITE_P(Pictures, RecipeOnTurned, ::testing::ValuesIn(TURNED),
                         [](const auto& p) { return std::string(p.param.name); });

struct OriginCase {
    const char* name;
    void (*make)(const TempDir&, const std::string&);
    const char* file_name;
    std::string warning;  // after "<program>: <file>: warning: the header puts the first pixel at "
    friend void PrintTo(const OriginCase& c, std::ostream* os) { *os << c.name; }
};

const OriginCase ORIGINS[] = {
    {"bottom_up", make_bottom_up_tga, "bottom.tga",
     "the lower left, but the rows are taken as stored, the first at the top left, so the picture "
     "shows upside down; if it does, make an upright copy with: convert bottom.tga -auto-orient "
     "+set comment -quantize sRGB -colors 255 -type Palette -set colorspace sRGB "
     "./bottom-fit.tga"},
    {"right_to_left", make_right_to_left_tga, "mirrored.tga",
     "the upper right, but the rows are taken as stored, the first at the top left, so the "
     "picture shows mirrored; if it does, make an upright copy with: convert mirrored.tga "
     "-auto-orient +set comment -quantize sRGB -colors 255 -type Palette -set colorspace sRGB "
     "./mirrored-fit.tga"},
};

class EncoderOnTurnedTga : public ::testing::TestWithParam<std::tuple<const char*, OriginCase>> {};

// The encoder takes the file and warns; the command it gives makes a copy it takes without a
// word, which shows upright (at the screen's top left, 200 x 100 shown 200 x 120).
TEST_P(EncoderOnTurnedTga, WarnsWithTheCommandThatTurnsItUpright) {
    if (!has_convert()) {
        GTEST_SKIP() << "needs ImageMagick's convert";
    }
    const auto& [program, c] = GetParam();
    TempDir dir;
    c.make(dir, c.file_name);
    test_support::RunOptions options;
    options.cwd = dir.path();
    const ProcessResult r = run_program(bin_path(program), {c.file_name, "out.bin"}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Done.\n\n");
    EXPECT_EQ(r.err, std::string(program) + ": " + c.file_name +
                         ": warning: the header puts the first pixel at " + c.warning + "\n");
    EXPECT_TRUE(test_support::file_exists(dir.file("out.bin")));

    const std::string command = r.err.substr(r.err.find("with: ") + 6);
    const ProcessResult made = run_program("/bin/sh", {"-c", command}, options);
    ASSERT_EQ(made.status, 0) << command << made.err;
    const std::string fit =
        dir.file(command.substr(command.rfind("./") + 2, command.size() - command.rfind("./") - 3));
    expect_upright(as_shown(dir, fit), 0, 0, 200, 120);
}

INSTANTIATE_TEST_SUITE_P(Encoders, EncoderOnTurnedTga,
                         ::testing::Combine(::testing::Values("pyrenc", "ilvenc"),
                                            ::testing::ValuesIn(ORIGINS)),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param)) + "_" +
                                    std::get<1>(p.param).name;
                         });

// A grey picture stored bottom row first: the command keeps it colour-mapped, which ImageMagick
// does not do by itself for a TGA of a few grey shades.
TEST(EncoderOnTurnedTga, GreyPictureStaysColourMapped) {
    if (!has_convert()) {
        GTEST_SKIP() << "needs ImageMagick's convert";
    }
    TempDir dir;
    image_test::run_convert({"-size", "64x32", "gradient:", "-flip", "-colors", "16", "-type",
                             "Palette", "-set", "colorspace", "sRGB", "-orient", "BottomLeft",
                             dir.file("grey.tga")});
    test_support::RunOptions options;
    options.cwd = dir.path();
    const ProcessResult r = run_program(bin_path("pyrenc"), {"grey.tga", "out.pyr"}, options);
    ASSERT_EQ(r.status, 0);
    ASSERT_NE(r.err.find("with: "), std::string::npos) << r.err;
    const std::string command = r.err.substr(r.err.find("with: ") + 6);
    ASSERT_EQ(run_program("/bin/sh", {"-c", command}, options).status, 0) << command;
    const image_test::DecodedImage fit =
        image_test::decode_tga(read_file(dir.file("grey-fit.tga")));
    EXPECT_EQ(fit.header.image_type, 1) << command;
    const ProcessResult taken =
        run_program(bin_path("pyrenc"), {"grey-fit.tga", "out.pyr"}, options);
    EXPECT_EQ(taken.status, 0);
    EXPECT_EQ(taken.err, "");
}

}  // namespace
