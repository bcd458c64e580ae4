// From image to pyramid file and back: the encoder's transform and then the viewer give back
// every pixel on the emulated screen, in process and as the programs pyrenc and pyrstages run
// on generated pictures and on one made by ImageMagick.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image_support/converter_driver.h"
#include "image_support/screen.h"
#include "platform/pc/presenter.h"
#include "platform/pc/vga.h"
#include "progressive_viewer/tests/pyramid_bytes.h"
#include "progressive_viewer/view_pyramid.h"
#include "pyramid_encoder/pyramid_transform.h"
#include "tests/support/process.h"

namespace {

using test_support::bin_path;
using test_support::run_program;
using test_support::TempDir;

// An uncompressed colour-mapped TGA: what it holds, as the programs read it (rows in stored
// order).
struct Tga {
    int width = 0;
    int height = 0;
    // Red, green, blue for each index; entries that the file does not supply stay black.
    std::uint8_t rgb[256][3] = {};
    std::vector<std::uint8_t> pixels;
    // Set only at the very end of parse_tga. Width and height may already be filled in when it is
    // false, so check this first.
    bool ok = false;
};

Tga parse_tga(const std::string& bytes) {
    Tga t;
    if (bytes.size() < 18) {
        return t;
    }
    // The cast to an unsigned byte comes first, since char may be signed: 0xC8 would otherwise
    // widen to -56 instead of 200.
    const auto u8 = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    // Two-byte values are stored low byte first: 0x40, 0x01 gives 64 + 256 = 320.
    const auto u16 = [&](std::size_t i) { return static_cast<int>(u8(i) | (u8(i + 1) << 8)); };
    const int first = u16(3);
    const int length = u16(5);
    const int entry_size = u8(7);
    t.width = u16(12);
    t.height = u16(14);
    // Accepts only an uncompressed colour-mapped image with 24-bit entries starting at index 0.
    // The limit of 256 entries also keeps the loop below inside rgb.
    if (u8(1) == 0 || u8(2) != 1 || entry_size != 24 || first != 0 || length > 256) {
        return t;  // only what these tests make
    }
    // The colour map follows the 18-byte header and an optional identification field, whose length
    // is in byte 0.
    std::size_t at = 18 + u8(0);
    for (int i = 0; i < length; ++i, at += 3) {
        // Entries are stored as blue, green, red, so the order is turned round here.
        t.rgb[i][0] = u8(at + 2);
        t.rgb[i][1] = u8(at + 1);
        t.rgb[i][2] = u8(at);
    }
    const std::size_t count = static_cast<std::size_t>(t.width * t.height);
    if (bytes.size() < at + count) {
        return t;
    }
    t.pixels.assign(bytes.begin() + static_cast<long>(at),
                    bytes.begin() + static_cast<long>(at + count));
    t.ok = true;
    return t;
}

// Uses the plain TGA fields and not HeaderFields, which would give the pyramid type 129 that
// parse_tga rejects. Palette and rows are the same kind that pyramid_file works from.
std::string make_tga(const viewer_test::Image& image) {
    test_support::TgaFields h;
    h.width = static_cast<std::uint16_t>(image.width);
    h.height = static_cast<std::uint16_t>(image.height);
    std::uint8_t rgb[256][3];
    viewer_test::test_palette(rgb);
    return test_support::tga_header(h) + test_support::tga_colour_map(rgb) +
           std::string(image.pixels.begin(), image.pixels.end());
}

// The caller owns the stream, and closing it also deletes the temporary file. Without the rewind,
// reading would start at the end of the bytes just written.
std::FILE* stream_of(const std::string& bytes) {
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

// Pixels of the emulated screen that differ from the image (rows in stored order).
int wrong_pixels(const Tga& t) {
    // Compares palette indices, not colours. Frame rows are FRAME_WIDTH apart while image rows are
    // t.width apart, so each side needs its own offset; the screen outside the image is not looked
    // at.
    const std::uint8_t* frame = platform::vga().frame;
    int wrong = 0;
    for (int r = 0; r < t.height; ++r) {
        for (int c = 0; c < t.width; ++c) {
            wrong += frame[r * platform::FRAME_WIDTH + c] !=
                     t.pixels[static_cast<std::size_t>(r * t.width + c)];
        }
    }
    return wrong;
}

TEST(RoundTrip, TransformThenViewerGivesBackEveryPixel) {
    platform::install_presenter(nullptr);
    std::mt19937 rng(2024);
    struct Size {
        int width, height;
    };
    // The full screen, the smallest image, both thin extremes, and two empty images that must pass
    // through both steps without failing.
    std::vector<Size> sizes = {{320, 200}, {1, 4}, {320, 4}, {1, 200}, {0, 8}, {7, 0}};
    std::uniform_int_distribution<int> width(1, 320);
    std::uniform_int_distribution<int> groups(1, 50);
    for (int i = 0; i < 12; ++i) {
        // Heights are 4 times 1 to 50, so they are multiples of 4 between 4 and 200 and fit the
        // screen.
        sizes.push_back({width(rng), 4 * groups(rng)});
    }
    for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const std::string tga = make_tga(viewer_test::random_image(size.width, size.height, rng));
        const Tga reference = parse_tga(tga);
        // Confirms that the reference was read; an unparsed one would hold no pixels to compare
        // with.
        ASSERT_TRUE(reference.ok);

        std::FILE* in = stream_of(tga);
        std::FILE* out = std::tmpfile();
        image_support::set_graphics_mode();
        EXPECT_FALSE(pyramid_encoder::pyramid_transform(in, out).failed());
        std::fclose(in);
        // The viewer reads the same stream that the transform has just written, so it must go back
        // to the first byte; C also requires a repositioning or a flush between writing and
        // reading.
        std::rewind(out);
        image_support::set_graphics_mode();
        EXPECT_FALSE(progressive_viewer::view_pyramid(out).failed());
        std::fclose(out);
        EXPECT_EQ(wrong_pixels(reference), 0);
        image_support::set_text_mode();
    }
}

// ---------------------------------------------------------------------------------------------
// The programs: pyrenc writes the file, pyrstages shows its last pass as a picture.

std::vector<std::uint8_t> read_png_rgb(const std::string& path, int& width, int& height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    std::vector<std::uint8_t> buffer;
    // On failure the function returns an empty buffer and leaves width and height alone. Its
    // caller starts them at 0, so its size assertions fail before the buffer is indexed.
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return buffer;
    }
    // The format has to be chosen before the size is computed: PNG_IMAGE_SIZE depends on it, here
    // 3 bytes per pixel. The row stride of 0 below means tightly packed rows.
    image.format = PNG_FORMAT_RGB;
    buffer.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr) == 0) {
        buffer.clear();
        return buffer;
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return buffer;
}

// One component of the colour on the screen, using the palette of the file under test: 200 is cut
// to 50, and (50 * 255 + 31) / 63 gives 202.
std::uint8_t shown(const Tga& t, std::uint8_t index, int component) {
    const int six_bit = index == 255 ? platform::default_mode13_palette()[255][component]
                                     : t.rgb[index][component] >> 2;
    return static_cast<std::uint8_t>((six_bit * 255 + 31) / 63);
}

// pyrenc, then pyrview and pyrstages on its output; the last pass must show every pixel of the
// image in its palette's colours.
void expect_programs_round_trip(const std::string& tga_path, const TempDir& dir) {
    const Tga t = parse_tga(test_support::read_file(tga_path));
    // A fatal assertion leaves only this helper, not the test that called it, so the caller goes
    // on to its next picture.
    ASSERT_TRUE(t.ok) << tga_path;
    const std::string pyramid = dir.file("image.pyr");
    auto r = run_program(bin_path("pyrenc"), {tga_path, pyramid});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = run_program(bin_path("pyrview"), {pyramid});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The two streams are joined so that one check proves both empty.
    EXPECT_EQ(r.out + r.err, "");
    r = run_program(bin_path("pyrstages"), {pyramid, dir.file("stages")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    int width = 0;
    int height = 0;
    const std::vector<std::uint8_t> rgb = read_png_rgb(dir.file("stages-pass4.png"), width, height);
    // The screen at 4:3: each of the 240 rows of the picture shows the screen row nearest to
    // its centre.
    ASSERT_EQ(width, 320);
    ASSERT_EQ(height, 240);
    int wrong = 0;
    for (int y = 0; y < 240; ++y) {
        const int row = (2 * y + 1) * 200 / 480;
        for (int col = 0; row < t.height && col < t.width; ++col) {
            const std::uint8_t index = t.pixels[static_cast<std::size_t>(row * t.width + col)];
            for (int c = 0; c < 3; ++c) {
                // Counts wrong colour components, so one wrong pixel can add up to 3. Column 2 of
                // row 1 starts at byte (320 + 2) * 3 = 966.
                wrong +=
                    rgb[static_cast<std::size_t>((y * 320 + col) * 3 + c)] != shown(t, index, c);
            }
        }
    }
    EXPECT_EQ(wrong, 0) << tga_path;
}

TEST(RoundTrip, ProgramsOnGeneratedPictures) {
    // The sizes are text because they are passed on as command arguments; all the heights are
    // multiples of 4.
    const char* const sizes[][2] = {{"320", "200"}, {"17", "12"}, {"1", "4"}, {"319", "196"}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::string(size[0]) + "x" + size[1]);
        // A new folder for each size, so no image.pyr or picture from the previous round can be
        // mistaken for a new one.
        TempDir dir;
        const std::string tga = dir.file("sample.tga");
        const auto r = run_program(bin_path("make_sample_tga"), {tga, size[0], size[1]});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        expect_programs_round_trip(tga, dir);
    }
}

TEST(RoundTrip, ProgramsOnImageMagickPictures) {
    if (!test_support::file_exists("/usr/bin/convert")) {
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    }
    // Built-in pictures of ImageMagick: a photograph and a drawing, reduced to 256 colours.
    const char* const pictures[][2] = {{"rose:", "320x200!"}, {"logo:", "240x160!"}};
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture[0]);
        TempDir dir;
        const std::string tga = dir.file("picture.tga");
        // The "!" in the size forces exact dimensions, whatever the picture's shape, which keeps
        // the heights at multiples of 4. Palette type and no compression are what parse_tga
        // accepts.
        const auto r = run_program("/usr/bin/convert",
                                   {picture[0], "-resize", picture[1], "-colors", "256", "-type",
                                    "Palette", "-compress", "None", "-orient", "TopLeft", tga});
        ASSERT_EQ(r.status, 0) << r.err;
        expect_programs_round_trip(tga, dir);
    }
}

}  // namespace
