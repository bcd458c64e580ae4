// Colour-mapped TGA files written by ImageMagick, raw and run-length encoded, decoded here: the
// colours of the decoded rows are the colours ImageMagick reads from the same file.
#include <gtest/gtest.h>

#include <ostream>

#include "image_support/tests/image_test_files.h"
#include "platform/os/files.h"
#include "tests/support/process.h"
#include "tools/sample_image.h"

namespace {

using image_test::DecodedImage;
using image_test::Row;

// The decoded image's colours, row by row as stored, as red, green, blue bytes.
std::string colours_of(const DecodedImage& image) {
    // Goes through the palette because ImageMagick hands back colours, not indices. The result has
    // the same layout as imagemagick_rgb, three bytes a pixel with no padding, so the two strings
    // compare directly.
    std::string rgb;
    for (const Row& row : image.rows) {
        for (std::uint8_t index : row) {
            rgb += static_cast<char>(image.palette.rgb[index][0]);
            rgb += static_cast<char>(image.palette.rgb[index][1]);
            rgb += static_cast<char>(image.palette.rgb[index][2]);
        }
    }
    return rgb;
}

struct PictureCase {
    const char* name;
    int width;
    int height;
    const char* source;  // an ImageMagick picture source
    bool run_length;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.name;
}

class ImageMagickFile : public ::testing::TestWithParam<PictureCase> {};

TEST_P(ImageMagickFile, DecodedRowsMatchImageMagick) {
    const PictureCase c = GetParam();
    test_support::TempDir dir;
    const std::string path = dir.file("picture.tga");
    // The fixed seed makes the random plasma repeatable, and the limit of 256 colours lets every
    // pixel be a one-byte index.
    std::vector<std::string> args = {
        "-seed",  "11",      "-size", std::to_string(c.width) + "x" + std::to_string(c.height),
        c.source, "-colors", "256",   "-type",
        "Palette"};
    if (c.run_length) {
        args.insert(args.end(), {"-compress", "RLE"});
    }
    args.push_back(path);
    image_test::run_convert(args);

    const std::string bytes = test_support::read_file(path);
    const DecodedImage image = image_test::decode_tga(bytes);
    // Fatal along with the next three: ImageMagick picks the TGA type itself, and the colour
    // comparison means something only for a colour-mapped file of 8-bit indices and the expected
    // size.
    ASSERT_EQ(image.header.image_type, c.run_length ? 9 : 1);
    ASSERT_EQ(image.header.pixel_depth, 8);
    ASSERT_EQ(image.header.width, c.width);
    ASSERT_EQ(image.header.height, c.height);
    EXPECT_TRUE(image.complete);
    // A plain == inside EXPECT_TRUE keeps a failure short; EXPECT_EQ would print both strings,
    // 192000 bytes each at 320 x 200.
    EXPECT_TRUE(colours_of(image) == image_test::imagemagick_rgb(path));
}

// The flat picture is wider than the 128 pixels one TGA packet can cover, so each of its rows
// needs several packets or a packet that runs on past a row's end. The 37 x 23 and 1 x 1 cases
// cover odd sizes and the smallest picture.
INSTANTIATE_TEST_SUITE_P(
    Pictures, ImageMagickFile,
    ::testing::Values(PictureCase{"plasma_320x200_raw", 320, 200, "plasma:fractal", false},
                      PictureCase{"plasma_320x200_rle", 320, 200, "plasma:fractal", true},
                      PictureCase{"plasma_37x23_rle", 37, 23, "plasma:fractal", true},
                      PictureCase{"gradient_200x40_rle", 200, 40, "gradient:red-blue", true},
                      PictureCase{"flat_300x8_rle", 300, 8, "xc:orange", true},
                      PictureCase{"plasma_1x1_rle", 1, 1, "plasma:fractal", true}),
    [](const ::testing::TestParamInfo<PictureCase>& param_info) {
        // GoogleTest accepts only letters, digits and underscores in these names, and each must be
        // unique.
        return std::string(param_info.param.name);
    });

// The sample picture, raw and run-length encoded, reads the same here and in ImageMagick.
TEST(SampleImage, RawAndRunLengthFilesHoldTheSamePicture) {
    test_support::TempDir dir;
    for (const auto& [width, height] : {std::pair{320, 200}, std::pair{33, 17}}) {
        std::string decoded_colours;
        for (int type : {1, 9}) {
            const std::string path = dir.file("sample" + std::to_string(type) + ".tga");
            {
                // The inner block ends the handle's life before the file is read back, and the
                // checked close reports buffered bytes that could not be written.
                platform::FileHandle f = platform::open_file(path.c_str(), "wb");
                ASSERT_TRUE(image_support::write_sample_tga(f.get(), width, height, type));
                ASSERT_TRUE(platform::close_checked(f));
            }
            const std::string bytes = test_support::read_file(path);
            const DecodedImage image = image_test::decode_tga(bytes);
            EXPECT_TRUE(image.complete);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    // Compares indices rather than colours, so two palette entries of the same
                    // colour cannot hide a wrong index.
                    ASSERT_EQ(image.rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)],
                              image_support::sample_pixel(x, y, width, height));
                }
            }
            EXPECT_TRUE(colours_of(image) == image_test::imagemagick_rgb(path)) << type;
            if (type == 9) {
                // The bound is the size of the raw file, 64786 bytes for 320 x 200 and 1347 for 33
                // x 17, so the packets must really save space.
                EXPECT_LT(bytes.size(), 18u + 768u + static_cast<std::size_t>(width * height));
            }
        }
    }
}

// One column too wide, one row too high, and a type other than 1 and 9. The three calls share a
// stream that must still be empty at the end, so a refusal has to come before the first byte is
// written.
TEST(SampleImage, RefusesWhatItCannotWrite) {
    image_test::Stream out = image_test::empty_stream();
    EXPECT_FALSE(image_support::write_sample_tga(out.get(), 321, 10, 1));
    EXPECT_FALSE(image_support::write_sample_tga(out.get(), 10, 201, 1));
    EXPECT_FALSE(image_support::write_sample_tga(out.get(), 10, 10, 2));
    EXPECT_EQ(image_test::stream_contents(out.get()), "");
}

}  // namespace
