// Both encoders given what is not a TGA image they take: the line on standard error says what
// the file is, and for a picture it gives the ImageMagick command that makes a fitting TGA --
// which is run here, and the encoder then takes its result.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "image_support/tests/image_test_files.h"
#include "tests/support/process.h"
#include "tests/support/tga_bytes.h"

namespace {

using test_support::bin_path;
using test_support::ProcessResult;
using test_support::read_file;
using test_support::run_program;
using test_support::TempDir;
using test_support::write_file;
using namespace std::string_literals;

// The unnamed namespace keeps this type apart from the Encoder of the other test file, which has
// different members; with external linkage the two definitions would clash in one program.
struct Encoder {
    const char* program;
    friend void PrintTo(const Encoder& e, std::ostream* os) { *os << e.program; }
};

const Encoder ENCODERS[] = {{"pyrenc"}, {"ilvenc"}};

// Runs in the test's directory so that the messages carry the bare input name. The output is
// out.bin on each call, so a test that wants to keep or reuse a result has to rename it first.
ProcessResult encode(const Encoder& e, const TempDir& dir, const std::string& input) {
    test_support::RunOptions options;
    options.cwd = dir.path();
    return run_program(bin_path(e.program), {input, "out.bin"}, options);
}

// Both names go in as they are, so a caller whose name needs shell quoting passes it already
// quoted, as the case name_with_space does.
std::string fit_command(const std::string& input, const std::string& output) {
    return "convert " + input +
           " -auto-orient +set comment -resize '320x240>' -resize '100%x83.3333%' -background "
           "black -gravity center -extent 320x200 -quantize sRGB -colors 255 -type Palette " +
           output;
}

// Files named by their first bytes: pictures get the command, other files are only named.
struct KindCase {
    // Becomes part of the test name, so only letters, digits and underscores are allowed.
    const char* name;
    const char* file_name;
    std::string bytes;
    std::string line;  // after "<program>: <file_name>: "
    friend void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }
};

std::string bmp_start() {
    // 2 + 12 bytes make the 14-byte file header, and the size of the next header follows in
    // little-endian order. The s suffix is needed for the zeros: a plain literal would be appended
    // only up to its first zero byte.
    std::string b = "BM"s + std::string(12, '\0');
    b += "\x28\0\0\0"s;  // the 40-byte header of most BMP files
    return b + std::string(200, '\x01');
}

// Only the first bytes are genuine and the rest is filler, so these files can be recognised but
// not decoded; the commands are compared as text and not run. The output name drops the extension
// in either case, anim.GIF giving anim-fit.tga, and a space in the name puts quotes around both
// names. gzip is no picture and gets no command.
const KindCase KINDS[] = {
    {"png", "photo.png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s + std::string(200, '\x01'),
     "a PNG image, not a TGA image; make a fitting TGA with: " +
         fit_command("photo.png", "./photo-fit.tga")},
    {"jpeg", "photo.jpg", "\xFF\xD8\xFF\xE0\0\x10JFIF\0"s + std::string(200, '\x01'),
     "a JPEG image, not a TGA image; make a fitting TGA with: " +
         fit_command("photo.jpg", "./photo-fit.tga")},
    {"gif", "anim.GIF", "GIF89a\x40\x01\xC8\0"s + std::string(200, '\x01'),
     "a GIF image, not a TGA image; make a fitting TGA with: " +
         fit_command("anim.GIF", "./anim-fit.tga")},
    {"bmp", "paint.bmp", bmp_start(),
     "a BMP image, not a TGA image; make a fitting TGA with: " +
         fit_command("paint.bmp", "./paint-fit.tga")},
    {"name_with_space", "my photo.png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s + std::string(200, 'x'),
     "a PNG image, not a TGA image; make a fitting TGA with: " +
         fit_command("'my photo.png'", "'./my photo-fit.tga'")},
    {"gzip", "image.tga.gz", "\x1f\x8b\x08\0\0\0\0\0\0\x03"s + std::string(200, '\x01'),
     "a gzip-compressed file, not a TGA image; give a TGA image"},
};

// Combine pairs both encoders with the six kinds, which makes 12 tests.
class EncoderKind : public ::testing::TestWithParam<std::tuple<Encoder, KindCase>> {};

TEST_P(EncoderKind, NamesTheFileByItsFirstBytes) {
    const auto& [encoder, c] = GetParam();
    TempDir dir;
    write_file(dir.file(c.file_name), c.bytes);
    const ProcessResult r = encode(encoder, dir, c.file_name);
    // The whole of standard error is compared, so the wording of the hint and its command are
    // fixed to the letter. A change of wording in the encoders has to be made in KINDS too.
    EXPECT_EQ(r.err, std::string(encoder.program) + ": " + c.file_name + ": " + c.line + "\n");
    EXPECT_EQ(r.status, 1);
}

INSTANTIATE_TEST_SUITE_P(Files, EncoderKind,
                         ::testing::Combine(::testing::ValuesIn(ENCODERS),
                                            ::testing::ValuesIn(KINDS)),
                         [](const auto& p) {
                             // Gives names such as pyrenc_png. Both parts are needed, since each
                             // kind runs once for each encoder and names must not repeat.
                             return std::string(std::get<0>(p.param).program) + "_" +
                                    std::get<1>(p.param).name;
                         });

// Takes the encoder alone as its parameter; each test makes its own input.
class EncoderNotAnImage : public ::testing::TestWithParam<Encoder> {};

TEST_P(EncoderNotAnImage, ADirectoryIsNotARegularFile) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("pictures").c_str(), 0755), 0);
    const ProcessResult r = encode(GetParam(), dir, "pictures");
    // Not an "Error opening" message, so a directory is treated differently from a missing input;
    // only the status and standard error show the failure.
    EXPECT_EQ(r.out, "Done.\n\n");
    EXPECT_EQ(r.err,
              std::string(GetParam().program) +
                  ": pictures: a directory, not a regular file; give a file in it instead\n");
    EXPECT_EQ(r.status, 1);
}

// A file the encoders wrote has a type they do not take.
TEST_P(EncoderNotAnImage, AnEncodedFileIsNotTheImage) {
    TempDir dir;
    std::string image = image_test::header_bytes(image_test::mapped_header(8, 4)) +
                        test_support::tga_test_colour_map(256) + std::string(32, '\x02');
    write_file(dir.file("in.tga"), image);
    // An ASSERT because the rename below throws if no out.bin was written.
    ASSERT_EQ(encode(GetParam(), dir, "in.tga").status, 0);
    // encode writes to out.bin again, so without the rename the second run would have one file as
    // both input and output and be refused for that reason instead.
    std::filesystem::rename(dir.file("out.bin"), dir.file("coded.bin"));
    const ProcessResult r = encode(GetParam(), dir, "coded.bin");
    // The input has type 1, to which pyrenc adds 128 and ilvenc 129. The message is the same for
    // both encoders apart from this number.
    const int type = std::string(GetParam().program) == "pyrenc" ? 129 : 130;
    EXPECT_EQ(r.err, std::string(GetParam().program) +
                         ": coded.bin: a file written by pyrenc or ilvenc (image type " +
                         std::to_string(type) +
                         "), not a TGA image; give the TGA image it was made from\n");
    EXPECT_EQ(r.status, 1);
}

INSTANTIATE_TEST_SUITE_P(Encoders, EncoderNotAnImage, ::testing::ValuesIn(ENCODERS),
                         [](const auto& p) { return std::string(p.param.program); });

// Pictures made by ImageMagick that the encoders refuse; the command in the hint is run as
// given, and the encoder takes what it made.
struct PictureCase {
    // A picture to make, how its hint must start and the height the suggested command must
    // produce. Only the start of the hint is given because the command itself is tested by running
    // it.
    const char* name;
    const char* file_name;
    // The file name is added last, and its extension tells ImageMagick which format to write.
    std::vector<std::string> make;  // convert's arguments before the file name
    std::string refusal;            // the start of the hint, after "<program>: <file_name>: "
    int height_made;                // the height of the fitting TGA
    friend void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }
};

// The fixed seeds make the plasma pictures repeatable. Hints that fit a picture to the screen pad
// it to 200 rows: 720x477 shrinks to 320x212, then to 177 rows, and is extended to 200. The other
// hints keep the size, so the grey TGA stays at 100, a multiple of 4, while 198 is padded to 200.
const PictureCase PICTURES[] = {
    {"photo_png_720x477",
     "photo.png",
     {"-size", "720x477", "-seed", "3", "plasma:fractal"},
     "a PNG image, not a TGA image; make a fitting TGA with: convert",
     200},
    {"grey_png_few_shades",
     "grey.png",
     {"-size", "64x30", "xc:gray50"},
     "a PNG image, not a TGA image; make a fitting TGA with: convert",
     200},
    {"grey_photo_jpeg",
     "grey.jpg",
     {"-size", "500x300", "-seed", "4", "plasma:fractal", "-colorspace", "gray"},
     "a JPEG image, not a TGA image; make a fitting TGA with: convert",
     200},
    {"large_tga",
     "large.tga",
     {"-size", "720x477", "-seed", "5", "plasma:fractal", "-colors", "200", "-type", "Palette"},
     "the image is 720x477 pixels, larger than 320x200; make a copy that fits with: convert",
     200},
    {"true_colour_tga",
     "true.tga",
     {"-size", "320x200", "-seed", "6", "plasma:fractal", "-type", "TrueColor"},
     "the image has no colour map (image type 2: true colour); make a colour-mapped copy with: "
     "convert",
     200},
    {"grey_tga",
     "grey.tga",
     {"-size", "160x100", "gradient:", "-type", "Grayscale"},
     "the image has no colour map (image type 3: black and white); make a colour-mapped copy "
     "with: convert",
     100},
    {"height_198_tga",
     "tall.tga",
     {"-size", "300x198", "-seed", "7", "plasma:fractal", "-colors", "100", "-type", "Palette"},
     "the image is 300x198 pixels, and its height, 198, is not a multiple of 4; make a padded "
     "copy with: convert",
     200},
};

// Two encoders and seven pictures make 14 tests. Each goes through the full circle: make the
// picture, have it refused, run the command from the hint and encode what that made.
class EncoderHintCommand : public ::testing::TestWithParam<std::tuple<Encoder, PictureCase>> {};

TEST_P(EncoderHintCommand, MakesAnImageTheEncoderTakes) {
    if (test_support::find_tool("convert").empty()) {
        GTEST_SKIP() << "needs ImageMagick's convert";
    }
    const auto& [encoder, c] = GetParam();
    TempDir dir;
    // A copy, because the parameter is const and shared, and the path differs with each temporary
    // directory.
    std::vector<std::string> make = c.make;
    make.push_back(dir.file(c.file_name));
    image_test::run_convert(make);

    const ProcessResult refused = encode(encoder, dir, c.file_name);
    EXPECT_EQ(refused.status, 1);
    const std::string start = std::string(encoder.program) + ": " + c.file_name + ": " + c.refusal;
    // rfind from position 0 can match only at the start, so this means "begins with". It also
    // ensures that the search for "with: " below succeeds, as each refusal text contains it.
    ASSERT_EQ(refused.err.rfind(start, 0), 0u) << refused.err;
    ASSERT_EQ(refused.err.back(), '\n');
    // 6 is the length of "with: ". The command keeps its final newline, so the length of made_name
    // further down subtracts 2, one for the space and one for the newline. Taking the text after
    // the last space works only while the output name contains no space.
    const std::string command = refused.err.substr(refused.err.find("with: ") + 6);

    test_support::RunOptions options;
    options.cwd = dir.path();
    // A shell is needed since the command contains quoted arguments such as '320x240>', which have
    // to be unquoted as a user's shell would do it.
    const ProcessResult made = run_program("/bin/sh", {"-c", command}, options);
    ASSERT_EQ(made.status, 0) << command << "\n" << made.err;
    // The command ends with the name of the file it makes.
    const std::string made_name =
        command.substr(command.rfind(' ') + 1, command.size() - command.rfind(' ') - 2);
    const ProcessResult taken = encode(encoder, dir, made_name);
    EXPECT_EQ(taken.out, "Done.\n\n") << command;
    EXPECT_EQ(taken.err, "") << command;
    EXPECT_EQ(taken.status, 0) << command;
    // Decoding the file checks the command's result itself and not just that the encoder accepted
    // it: the expected height, a colour-mapped image and at most the 255 colours the command asks
    // for.
    const image_test::DecodedImage fitting = image_test::decode_tga(read_file(dir.file(made_name)));
    EXPECT_EQ(fitting.header.height, c.height_made);
    EXPECT_EQ(fitting.header.image_type, 1);
    EXPECT_LE(fitting.header.colour_map_length, 255);
}

INSTANTIATE_TEST_SUITE_P(Pictures, EncoderHintCommand,
                         ::testing::Combine(::testing::ValuesIn(ENCODERS),
                                            ::testing::ValuesIn(PICTURES)),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).program) + "_" +
                                    std::get<1>(p.param).name;
                         });

// The command that the encoders' --help shows.
TEST(EncoderHelp, ShowsACommandThatMakesAFittingImage) {
    if (test_support::find_tool("convert").empty()) {
        GTEST_SKIP() << "needs ImageMagick's convert";
    }
    TempDir dir;
    // The name has to be photo.jpg because the command from the help is run unchanged in this
    // directory and is expected to leave photo.tga there.
    image_test::run_convert(
        {"-size", "640x480", "-seed", "8", "plasma:fractal", dir.file("photo.jpg")});
    const ProcessResult help = run_program(bin_path("pyrenc"), {"--help"});
    // The match starts at the newline before the command, so at + 3 skips that newline and two
    // spaces. With at = 100 and the next newline at 160, the command is the 160 - 100 - 3 = 57
    // characters from 103.
    const std::size_t at = help.out.find("\n  convert ");
    ASSERT_NE(at, std::string::npos) << help.out;
    const std::string command = help.out.substr(at + 3, help.out.find('\n', at + 1) - at - 3);
    test_support::RunOptions options;
    options.cwd = dir.path();
    // An ASSERT, since without photo.tga the encoder's failure below would say nothing about the
    // help text.
    ASSERT_EQ(run_program("/bin/sh", {"-c", command}, options).status, 0) << command;
    const ProcessResult taken =
        run_program(bin_path("pyrenc"), {dir.file("photo.tga"), dir.file("photo.pyr")});
    EXPECT_EQ(taken.out, "Done.\n\n");
    EXPECT_EQ(taken.status, 0);
}

}  // namespace
