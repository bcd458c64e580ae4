// Both encoders as a person runs them: the command line, the files, the messages on standard
// output and standard error, the exit status and what the output file holds afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>

#include "image_support/tests/image_test_files.h"
#include "tests/support/conditions.h"
#include "tests/support/process.h"

namespace {

using test_support::ProcessResult;
using test_support::read_file;
using test_support::run_program;
using test_support::TempDir;

// One parameter of the suite. type_offset is what the encoder adds to the image type of its input:
// a type 1 image comes out as 1 + 128 = 129 or 1 + 129 = 130. ColourMapsTakenWithoutAMessage also
// uses it to tell the two encoders apart.
struct Encoder {
    const char* program;
    int type_offset;
};
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Encoder. Without it a failure would show the parameter as raw bytes.
void PrintTo(const Encoder& c, std::ostream* os) {
    *os << c.program;
}

class EncoderCli : public ::testing::TestWithParam<Encoder> {
  protected:
    ProcessResult run(const std::vector<std::string>& args, const std::string& cwd = "") {
        // The tests pass the temporary directory as cwd and name files relative to it, so the
        // expected messages can hold plain names such as in.tga.
        test_support::RunOptions options;
        options.cwd = cwd;
        return run_program(test_support::bin_path(GetParam().program), args, options);
    }
    // A small valid image: 8 x 4, 256 entries.
    std::string small_image() const {
        // The 32 pixel values all differ and stay below the 256 entries of the map. With header
        // and map the file has 18 + 768 + 32 = 818 bytes.
        const std::vector<image_test::Row> rows = {{1, 2, 3, 4, 5, 6, 7, 8},
                                                   {9, 10, 11, 12, 13, 14, 15, 16},
                                                   {17, 18, 19, 20, 21, 22, 23, 24},
                                                   {25, 26, 27, 28, 29, 30, 31, 32}};
        return image_test::header_bytes(image_test::mapped_header(8, 4)) +
               test_support::tga_test_colour_map(256) + image_test::pixel_bytes(rows);
    }
    // GoogleTest builds a new fixture object for each test and parameter, so files left by one
    // test are not seen by the next. The checks for an empty directory and for exact file names
    // depend on that.
    TempDir dir;
};

const char* const USAGE = "Must specify a filename for both input and output\n\n";
// This is no sign of success: several failing runs below print it too and end with status 1. A
// test of a good run therefore also checks the status.
const char* const DONE = "Done.\n\n";

TEST_P(EncoderCli, TooFewArgumentsGiveTheUsageAndTouchNothing) {
    // In the second case in.tga does not exist, yet the usage is expected and not an error about
    // opening it: the arguments are counted before the input is opened.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"in.tga"}}) {
        const ProcessResult r = run(args, dir.path());
        EXPECT_EQ(r.out, USAGE);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

TEST_P(EncoderCli, EncodesAnImageAndIgnoresFurtherArguments) {
    test_support::write_file(dir.file("in.tga"), small_image());
    const ProcessResult r = run({"in.tga", "out.bin", "extra.bin", "more"}, dir.path());
    EXPECT_EQ(r.out, DONE);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    const std::string out = read_file(dir.file("out.bin"));
    // 18 bytes of header, 256 map entries of 3 bytes and 8 x 4 pixels make 818. This is an ASSERT
    // because the lines below index into the string, and substr throws when its start lies past
    // the end.
    ASSERT_EQ(out.size(), 18u + 768u + 32u);
    // Byte 2 of a TGA header is the image type. The cast matters where char is signed: 129 would
    // otherwise compare as -127.
    EXPECT_EQ(static_cast<std::uint8_t>(out[2]), 1 + GetParam().type_offset);
    EXPECT_EQ(out.substr(18, 768), test_support::tga_test_colour_map(256));
    EXPECT_FALSE(test_support::file_exists(dir.file("extra.bin")));
}

TEST_P(EncoderCli, MissingInputCreatesNoOutput) {
    const ProcessResult r = run({"missing.tga", "out.bin"}, dir.path());
    EXPECT_EQ(r.out, "Error opening missing.tga for input\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(test_support::file_exists(dir.file("out.bin")));
}

TEST_P(EncoderCli, OutputThatCannotBeCreated) {
    test_support::write_file(dir.file("in.tga"), small_image());
    // The input is valid, so only the output can fail. A missing parent directory stops the
    // creation for root as well, which a test based on permissions would not.
    const ProcessResult r = run({"in.tga", "no/such/dir/out.bin"}, dir.path());
    EXPECT_EQ(r.out, "Error opening no/such/dir/out.bin for output\n");
    EXPECT_EQ(r.status, 1);
}

// Opening the output would empty the image before it is read: refused, the image untouched.
TEST_P(EncoderCli, SameFileForInputAndOutputIsRefused) {
    const std::string image = small_image();
    test_support::write_file(dir.file("in.tga"), image);
    std::filesystem::create_directory(dir.file("sub"));
    // A hard link has a path of its own that does not lead back to in.tga, so neither comparing
    // names nor resolving symbolic links would reveal it; only the identity of the file does. The
    // target of the symbolic link below is relative to the directory that holds the link.
    ASSERT_EQ(link(dir.file("in.tga").c_str(), dir.file("hard.tga").c_str()), 0);
    ASSERT_EQ(symlink("in.tga", dir.file("soft.tga").c_str()), 0);
    for (const std::string& output :
         {std::string("in.tga"), std::string("./sub/../in.tga"), dir.file("in.tga"),
          std::string("hard.tga"), std::string("soft.tga")}) {
        // The message has to repeat the output as it was typed, not in a resolved form. The image
        // is compared after each run, so a failure names the spelling that damaged it.
        const ProcessResult r = run({"in.tga", output}, dir.path());
        EXPECT_EQ(r.out, "Error: " + output + " is the input file and cannot be the output\n");
        EXPECT_EQ(r.status, 1) << output;
        EXPECT_EQ(read_file(dir.file("in.tga")), image) << output;
    }
}

// One input and the complete text expected on both streams. The input is a std::string because its
// bytes include zeros, which would end a C string.
struct RefusedCase {
    const char* name;
    std::string input;
    std::string stdout_text;
    std::string stderr_text;  // after "<program>: in.tga: "
};

// Changes single fields of a valid header and leaves the rest alone, so a case differs from a good
// image just where it says. The map type and depth are narrowed to 8 bits and must lie in 0 to
// 255.
std::string header_with(int width, int height, int colour_map_type, int depth, int type = 1) {
    image_support::TgaHeader h = image_test::mapped_header(width, height, type);
    h.colour_map_type = static_cast<std::uint8_t>(colour_map_type);
    h.pixel_depth = static_cast<std::uint8_t>(depth);
    return image_test::header_bytes(h);
}

// The first resize only shrinks, to fit within 320x240; the second takes the height to five
// sixths, so 640x480 becomes 320x240 and then 320x200. The quotes belong to the expected text:
// without them the shell would take > as a redirection.
const std::string FIT =
    "convert in.tga -auto-orient +set comment -resize '320x240>' -resize '100%x83.3333%' "
    "-background black -gravity center -extent 320x200 -quantize sRGB -colors 255 -type Palette "
    "./in-fit.tga";
// The common end of the hints that do not scale the picture. Each case puts its own beginning
// before it, with the padding step where one is needed.
const std::string COLOURS =
    "-quantize sRGB -colors 255 -type Palette -set colorspace sRGB ./in-fit.tga";

std::vector<RefusedCase> refused_cases() {
    const std::string map = test_support::tga_test_colour_map(256);
    // 20480 bytes, enough for the small cases but fewer than the 64200 pixels of 321x200. The
    // cases that are too large are thus incomplete as well, and the size is what must be reported.
    const std::string pixels(8 * 320 * 8, '\x05');
    const std::string too_large = "Can only handle images of dimension 320x200\n\n";
    const std::string short_header =
        "shorter than the 18-byte header of a TGA image; give a TGA image";
    const std::string not_accepted =
        " is none of the TGA types 1, 2, 3, 9, 10 and 11: not a TGA image; if it is a picture, "
        "make a fitting TGA with: " +
        FIT;
    const std::string larger = " pixels, larger than 320x200; make a copy that fits with: " + FIT;
    // Also expected when the file ends inside the colour map, since no pixel data is left then
    // either.
    const std::string cut_short =
        "the pixel data ends before the last row of the image: the file was cut short; copy or "
        "make it again";
    // Some inputs have two faults and so fix the order of the checks: 321x4 without a map is
    // refused for its size, and true colour with 24 bits for its missing map, not its depth.
    // Height 6 is padded to 8, the next multiple of 4. pixels_short holds 40 of 64 bytes, five of
    // eight rows.
    return {
        {"seventeen_bytes", std::string(17, '\x01'), DONE, "17 bytes, " + short_header},
        {"empty", "", DONE, "0 bytes, " + short_header},
        {"type_0", header_with(4, 4, 1, 8, 0) + map, DONE, "image type 0" + not_accepted},
        {"type_32", header_with(4, 4, 1, 8, 32) + map, DONE, "image type 32" + not_accepted},
        {"width_321", header_with(321, 200, 1, 8) + map + pixels, too_large,
         "the image is 321x200" + larger},
        {"height_201", header_with(320, 201, 1, 8) + map + pixels, too_large,
         "the image is 320x201" + larger},
        {"both_too_large", header_with(400, 300, 1, 8) + map, too_large,
         "the image is 400x300" + larger},
        {"too_large_without_palette", header_with(321, 4, 0, 8), too_large,
         "the image is 321x4" + larger},
        {"no_palette", header_with(4, 4, 0, 8) + pixels, "Image must have a palette\n\n",
         "the image has no colour map (image type 1: colour-mapped, but the header announces no "
         "colour map); make a colour-mapped copy with: convert in.tga -auto-orient +set comment " +
             COLOURS},
        {"true_colour", header_with(4, 4, 0, 24, 2) + pixels, "Image must have a palette\n\n",
         "the image has no colour map (image type 2: true colour); make a colour-mapped copy "
         "with: convert in.tga -auto-orient +set comment " +
             COLOURS},
        {"two_bytes_per_pixel", header_with(4, 4, 1, 16) + map + pixels,
         "Can only handle images of one byte per pixel\n\n",
         "the image has 16 bits per pixel, but only one byte per pixel (an index into the colour "
         "map) is taken; make a colour-mapped copy with: convert in.tga -auto-orient +set "
         "comment " +
             COLOURS},
        {"height_6", header_with(4, 6, 1, 8) + map + pixels,
         "Image height must be a multiple of 4\n\n",
         "the image is 4x6 pixels, and its height, 6, is not a multiple of 4; make a padded copy "
         "with: convert in.tga -auto-orient +set comment -background black -extent 4x8 " +
             COLOURS},
        {"pixels_short", header_with(8, 8, 1, 8) + map + std::string(40, '\x03'), DONE, cut_short},
        {"colour_map_cut_short", header_with(8, 8, 1, 8) + map.substr(0, 500), DONE, cut_short},
    };
}

// An image refused (with a message or without) or cut short leaves the output path as it was:
// no file where there was none, the old file untouched where there was one.
TEST_P(EncoderCli, RefusedAndIncompleteImagesLeaveTheOutputAsItWas) {
    for (const RefusedCase& c : refused_cases()) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (existing ? ", output existing" : ", no output"));
            test_support::write_file(dir.file("in.tga"), c.input);
            // All cases share one directory, so the output of the round before has to go first.
            // Removing a file that is not there is no error.
            std::filesystem::remove(dir.file("out.bin"));
            if (existing) {
                test_support::write_file(dir.file("out.bin"), "previous output");
            }
            const ProcessResult r = run({"in.tga", "out.bin"}, dir.path());
            EXPECT_EQ(r.out, c.stdout_text);
            // Compared as a whole, so a second line on standard error would fail the test too.
            EXPECT_EQ(r.err, std::string(GetParam().program) + ": in.tga: " + c.stderr_text + "\n");
            EXPECT_EQ(r.status, 1);
            if (existing) {
                EXPECT_EQ(read_file(dir.file("out.bin")), "previous output");
            } else {
                EXPECT_FALSE(test_support::file_exists(dir.file("out.bin")));
            }
            // in.tga alone, or in.tga and the old out.bin: a file left under another name raises
            // the count.
            EXPECT_EQ(test_support::names_in(dir.path()).size(), existing ? 2u : 1u)
                << "a temporary stayed";
        }
    }
}

// Images taken without a message: a colour map of an entry size other than 16 or 24 is not read
// (its bytes come first in the pixel rows), and a colour map cut short is completed with FFh.
TEST_P(EncoderCli, ColourMapsTakenWithoutAMessage) {
    const std::string map = test_support::tga_test_colour_map(256);
    image_support::TgaHeader eight_bit = image_test::mapped_header(16, 4);
    eight_bit.colour_map_entry_size = 8;
    // With the map unread, the 16 x 4 image takes its 64 pixels from the first 64 of these 256
    // bytes. The output is then 18 + 64 bytes, with no map in it.
    const std::string unread = image_test::header_bytes(eight_bit) + map.substr(0, 256);
    test_support::write_file(dir.file("in.tga"), unread);
    ProcessResult r = run({"in.tga", "out.bin"}, dir.path());
    EXPECT_EQ(r.out, DONE);
    EXPECT_EQ(r.status, 0);
    std::string out = read_file(dir.file("out.bin"));
    ASSERT_EQ(out.size(), 18u + 64u);
    // 129 selects ilvenc. For pyrenc only the size of the output is checked here.
    if (GetParam().type_offset == 129) {
        EXPECT_EQ(out.substr(18, 16), map.substr(0, 16));  // band 0 starts with input row 0
    }

    // Height 0 asks for no pixel rows, so the file is not refused as cut short, unlike the 8x8
    // case colour_map_cut_short with the same 500 bytes of map. The missing 768 - 500 = 268 bytes
    // are the filling expected below.
    const std::string cut = header_with(4, 0, 1, 8) + map.substr(0, 500);
    test_support::write_file(dir.file("in.tga"), cut);
    r = run({"in.tga", "out.bin"}, dir.path());
    EXPECT_EQ(r.out, DONE);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    out = read_file(dir.file("out.bin"));
    EXPECT_EQ(out.substr(18), map.substr(0, 500) + std::string(268, '\xFF'));
}

TEST_P(EncoderCli, OutputThatCannotBeWritten) {
    // A Linux device that can be opened for writing but fails each write as if the disk were full.
    if (!test_support::file_exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    test_support::write_file(dir.file("in.tga"), small_image());
    const ProcessResult r = run({"in.tga", "/dev/full"}, dir.path());
    EXPECT_EQ(r.out, DONE);
    EXPECT_EQ(r.err, "Error writing /dev/full\n");
    EXPECT_EQ(r.status, 1);
    // Cleaning up after a failed write must not remove a path that is a device.
    EXPECT_TRUE(test_support::file_exists("/dev/full"));
}

// A file size limit (its signal ignored) makes the writes fail part-way: the output path stays
// as it was.
TEST_P(EncoderCli, IncompleteOutputLeavesThePathAsItWas) {
    test_support::write_file(dir.file("in.tga"), std::string());
    const std::string sample = test_support::bin_path("make_sample_tga");
    ASSERT_EQ(run_program(sample, {dir.file("in.tga")}).status, 0);
    // sh -c puts the first argument after the script into $0, here the encoder, and the rest into
    // $@. An ignored signal stays ignored across exec, so the encoder gets an error from its write
    // instead of being killed. Status 99 marks a shell that could not set the limit.
    const std::string script =
        "trap '' XFSZ; ulimit -f 8 || exit 99; exec \"$0\" \"$@\"";  // 8 blocks: a few KiB
    const ProcessResult r =
        run_program("/bin/sh", {"-c", script, test_support::bin_path(GetParam().program),
                                dir.file("in.tga"), dir.file("out.bin")});
    ASSERT_NE(r.status, 99) << "ulimit not available";
    EXPECT_EQ(r.out, DONE);
    EXPECT_EQ(r.err,
              "Error writing " + dir.file("out.bin") + "; the output path was left as it was\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(test_support::file_exists(dir.file("out.bin")));
    // The exact list also shows that no partly written file stayed under another name.
    EXPECT_EQ(test_support::names_in(dir.path()), std::vector<std::string>{"in.tga"});
}

INSTANTIATE_TEST_SUITE_P(Encoders, EncoderCli,
                         ::testing::Values(Encoder{"pyrenc", 128}, Encoder{"ilvenc", 129}),
                         [](const ::testing::TestParamInfo<Encoder>& param_info) {
                             // GoogleTest appends this to the test name, so it must be unique and
                             // made of letters, digits and underscores.
                             return std::string(param_info.param.program);
                         });

}  // namespace
