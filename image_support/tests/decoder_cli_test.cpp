// Both decoders as a person runs them: an encoder's file turned back into the image, every byte
// of it, and every refusal with its message, its reason, status 1 and the output path as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "image_support/tests/image_test_files.h"
#include "tests/support/process.h"

namespace {

using image_test::DecodedImage;
using test_support::ProcessResult;
using test_support::read_file;
using test_support::run_program;
using test_support::TempDir;
using test_support::write_file;

struct DecoderCase {
    const char* program;
    const char* encoder;
    int type_offset;
    const char* kind;     // as the messages name the file
    int other_only_mark;  // a mark of the other encoder that is none of this decoder's
    friend void PrintTo(const DecoderCase& c, std::ostream* os) { *os << c.program; }
};

const DecoderCase DECODERS[] = {
    {"pyrdec", "pyrenc", 128, "a pyramid file", 132},
    {"ilvdec", "ilvenc", 129, "an interlaced file", 129},
};

const char* const DONE = "Done.\n\n";

// The image a decoder must give back for a TGA input: the header with no image ID and the raw
// type of a run-length type, the colour map as stored, the rows as the input holds them.
std::string restored_image(const std::string& input) {
    const DecodedImage image = image_test::decode_tga(input);
    image_support::TgaHeader h = image.header;
    h.id_length = 0;
    if (h.image_type >= 9) {
        h.image_type = static_cast<std::uint8_t>(h.image_type - 8);
    }
    return image_test::header_bytes(h) +
           input.substr(18 + image.header.id_length, image_test::colour_map_bytes(image.header)) +
           image_test::pixel_bytes(image.rows);
}

// A file of a decoder's kind, made byte by byte: header, 256-entry colour map, rows.
std::string marked_bytes(int type_offset, int width, int height) {
    image_support::TgaHeader h = image_test::mapped_header(width, height);
    h.image_type = static_cast<std::uint8_t>(1 + type_offset);
    return image_test::header_bytes(h) + test_support::tga_test_colour_map(256) +
           std::string(static_cast<std::size_t>(width * height), '\x07');
}

class DecoderCli : public ::testing::TestWithParam<DecoderCase> {
  protected:
    ProcessResult run(const std::string& program, const std::vector<std::string>& args) {
        test_support::RunOptions options;
        options.cwd = dir.path();
        return run_program(test_support::bin_path(program), args, options);
    }
    ProcessResult decode(const std::vector<std::string>& args) {
        return run(GetParam().program, args);
    }
    // The encoder's file of the image at `tga` (a path in the folder), as in.enc.
    void encode(const std::string& tga) {
        const ProcessResult r = run(GetParam().encoder, {tga, "in.enc"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    // The image through the encoder and back: the decoder's output, after a clean run.
    std::string round_trip(const std::string& tga, const std::string& expected_err = "") {
        encode(tga);
        std::filesystem::remove(dir.file("out.tga"));
        const ProcessResult r = decode({"in.enc", "out.tga"});
        EXPECT_EQ(r.out, DONE);
        EXPECT_EQ(r.err, expected_err);
        EXPECT_EQ(r.status, 0);
        return read_file(dir.file("out.tga"));
    }
    std::string marked_file(int width = 8, int height = 4) const {
        return marked_bytes(GetParam().type_offset, width, height);
    }
    std::string reason(const std::string& name, const std::string& text) const {
        return std::string(GetParam().program) + ": " + name + ": " + text + "\n";
    }
    TempDir dir;
};

// The pictures the image tests use: ImageMagick's plasma fractals raw and run-length, 16-bit
// maps, ID fields, a map starting at 16; and a photograph.
TEST_P(DecoderCli, RealPicturesComeBackByteForByte) {
    std::vector<image_test::ImageFile> images = image_test::make_real_images(dir.path());
    const std::string photo = dir.file("rose_photo.tga");
    image_test::run_convert({"rose:", "-resize", "320x200!", "-colors", "256", "-type", "Palette",
                             "-compress", "None", photo});
    images.push_back({"rose_photo", photo});
    for (const image_test::ImageFile& image : images) {
        SCOPED_TRACE(image.name);
        const std::string input = read_file(image.path);
        const std::string out = round_trip(image.path);
        EXPECT_TRUE(out == restored_image(input)) << out.size() << " bytes";
        // Raw rows and no ID: the very file the encoder read.
        if (input[0] == 0 && input[2] == 1) {
            EXPECT_TRUE(out == input);
        }
    }
}

// Every type the encoders take, raw and run-length, comes back raw; the rest of the header is
// the input's.
TEST_P(DecoderCli, EveryImageTypeComesBackRaw) {
    ASSERT_EQ(run("make_sample_tga", {"raw.tga", "40", "12", "1"}).status, 0);
    ASSERT_EQ(run("make_sample_tga", {"rle.tga", "40", "12", "9"}).status, 0);
    for (int type : {1, 2, 3, 9, 10, 11}) {
        SCOPED_TRACE(type);
        std::string input = read_file(dir.file(type < 9 ? "raw.tga" : "rle.tga"));
        input[2] = static_cast<char>(type);
        input[17] = 0x20;  // the descriptor, copied through
        write_file(dir.file("typed.tga"), input);
        // A true-colour type's pyramid mark is also an interlaced colour-mapped image's.
        const int mark = type + GetParam().type_offset;
        const std::string warning =
            GetParam().type_offset == 128 && (type == 2 || type == 10)
                ? reason("in.enc", "warning: type " + std::to_string(mark) +
                                       " also marks an interlaced file of a colour-mapped "
                                       "image; if that is what this is, use ilvdec")
                : "";
        const std::string out = round_trip("typed.tga", warning);
        ASSERT_EQ(out.size(), 18u + 768u + 40u * 12u);
        EXPECT_EQ(out[2], type < 9 ? type : type - 8);
        EXPECT_TRUE(out == restored_image(input));
    }
}

// An image ID in the file (the encoders write none) is skipped, and none is written.
TEST_P(DecoderCli, ImageIdInTheFileIsSkipped) {
    const std::string file = marked_file();
    std::string with_id = file;
    with_id[0] = 5;
    with_id.insert(18, "IDENT");
    write_file(dir.file("in.enc"), with_id);
    const ProcessResult r = decode({"in.enc", "out.tga"});
    EXPECT_EQ(r.out, DONE);
    EXPECT_EQ(r.status, 0);
    const std::string out = read_file(dir.file("out.tga"));
    ASSERT_EQ(out.size(), file.size());
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out.substr(3, 15 + 768), file.substr(3, 15 + 768));
}

TEST_P(DecoderCli, FurtherArgumentsAreIgnored) {
    write_file(dir.file("in.enc"), marked_file());
    const ProcessResult r = decode({"in.enc", "out.tga", "more.tga"});
    EXPECT_EQ(r.out, DONE);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir.file("out.tga")).size(), 18u + 768u + 32u);
    EXPECT_FALSE(test_support::file_exists(dir.file("more.tga")));
}

// No display is opened, even where one is named, and no key is waited for.
TEST_P(DecoderCli, NeedsNoDisplay) {
    write_file(dir.file("in.enc"), marked_file());
    test_support::RunOptions options;
    options.cwd = dir.path();
    options.env = {"DISPLAY=:31999", "WAYLAND_DISPLAY=wayland-31999"};
    options.timeout_seconds = 20;
    const ProcessResult r =
        run_program(test_support::bin_path(GetParam().program), {"in.enc", "out.tga"}, options);
    EXPECT_EQ(r.out, DONE);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST_P(DecoderCli, TooFewArgumentsGiveTheUsageAndTouchNothing) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"in.enc"}}) {
        const ProcessResult r = decode(args);
        EXPECT_EQ(r.out, "Must specify a filename for both input and output\n\n");
        const std::string program = GetParam().program;
        EXPECT_EQ(r.err,
                  program + ": give the " + (program == "pyrdec" ? "pyramid" : "interlaced") +
                      " file to read and the TGA image to write; see " + program + " --help\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

struct RefusedCase {
    const char* name;
    std::string input;
    std::string stdout_text;  // with "in.enc" for the input's name
    std::string stderr_text;  // the reason, after "<program>: in.enc: "
};

std::vector<RefusedCase> refused_cases(const DecoderCase& d) {
    auto marked = [&](int width, int height) { return marked_bytes(d.type_offset, width, height); };
    const std::string kind = d.kind;
    const std::string encoder = d.encoder;
    const std::string not_kind = "Error: in.enc is not " + kind + "\n";
    const std::string marks =
        d.type_offset == 128 ? "129, 130, 131, 137, 138 or 139" : "130, 131, 132, 138, 139 or 140";
    auto type_reason = [&](int type) {
        return "its image type is " + std::to_string(type) + "; " + kind + ", as " + encoder +
               " writes it, has type " + marks;
    };
    const std::string too_large = "Can only handle images of dimension 320x200\n\n";
    const std::string cut = "Error: in.enc is cut short\n";
    const std::string good = marked(8, 4);
    std::string plain = good;
    plain[2] = 1;
    std::string type_0 = good;
    type_0[2] = 0;
    std::string other = good;
    other[2] = static_cast<char>(d.other_only_mark);
    const std::string short_header = "the file is shorter than the 18-byte image header; " + kind +
                                     " is what " + encoder + " writes";
    return {
        {"empty", "", not_kind, short_header},
        {"seventeen_bytes", good.substr(0, 17), not_kind, short_header},
        {"plain_tga", plain, not_kind, type_reason(1)},
        {"type_0", type_0, not_kind, type_reason(0)},
        {"other_encoders_mark", other, not_kind, type_reason(d.other_only_mark)},
        {"width_321", marked(321, 4), too_large,
         "the header says 321x4 pixels; the screen holds at most 320x200"},
        {"height_201", marked(4, 201), too_large,
         "the header says 4x201 pixels; the screen holds at most 320x200"},
        {"height_6", marked(8, 6), "Image height must be a multiple of 4\n\n",
         "the height is 6; " + encoder + " writes only images whose rows come in groups of four"},
        {"last_byte_missing", good.substr(0, good.size() - 1), cut,
         "the header announces 8x4 pixels, 32 bytes after the colour map; the file holds 31 of "
         "them"},
        {"rows_missing", good.substr(0, 18 + 768), cut,
         "the header announces 8x4 pixels, 32 bytes after the colour map; the file holds 0 of "
         "them"},
        {"colour_map_cut_short", good.substr(0, 18 + 500), cut,
         "the header announces 8x4 pixels, 32 bytes after the colour map; the file holds 0 of "
         "them"},
    };
}

// Each refusal leaves no output where there was none, and an existing output as it was.
TEST_P(DecoderCli, RefusedFilesLeaveTheOutputAsItWas) {
    for (const RefusedCase& c : refused_cases(GetParam())) {
        SCOPED_TRACE(c.name);
        write_file(dir.file("in.enc"), c.input);
        for (const bool existing : {false, true}) {
            std::filesystem::remove(dir.file("out.tga"));
            if (existing) {
                write_file(dir.file("out.tga"), "old picture");
            }
            const ProcessResult r = decode({"in.enc", "out.tga"});
            EXPECT_EQ(r.out, c.stdout_text);
            EXPECT_EQ(r.err, reason("in.enc", c.stderr_text));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(test_support::file_exists(dir.file("out.tga")), existing);
            if (existing) {
                EXPECT_EQ(read_file(dir.file("out.tga")), "old picture");
            }
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
                      existing ? 2 : 1)
                << "a temporary was left behind";
        }
    }
}

TEST_P(DecoderCli, InputThatCannotBeOpenedOrRead) {
    ProcessResult r = decode({"missing.enc", "out.tga"});
    // The reasons and hints of the encoders.
    const std::string program = GetParam().program;
    EXPECT_EQ(r.out, "Error opening missing.enc for input\n");
    EXPECT_EQ(r.err, program +
                         ": cannot read missing.enc: No such file or directory; check the name "
                         "and the folder it is in (ls .)\n");
    EXPECT_EQ(r.status, 1);

    std::filesystem::create_directory(dir.file("folder"));
    r = decode({"folder", "out.tga"});
    EXPECT_EQ(r.out, "Error reading folder\n");
    EXPECT_EQ(r.err,
              reason("folder", "a directory, not a regular file; give a file in it instead"));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(test_support::file_exists(dir.file("out.tga")));
}

TEST_P(DecoderCli, OutputThatCannotBeCreatedOrWritten) {
    write_file(dir.file("in.enc"), marked_file());
    ProcessResult r = decode({"in.enc", "no/such/dir/out.tga"});
    const std::string program = GetParam().program;
    EXPECT_EQ(r.out, "Error opening no/such/dir/out.tga for output\n");
    EXPECT_EQ(r.err, program +
                         ": cannot create no/such/dir/out.tga: No such file or directory; the "
                         "folder no/such/dir does not exist: make it first (mkdir -p "
                         "no/such/dir) or write somewhere else\n");
    EXPECT_EQ(r.status, 1);

    if (test_support::file_exists("/dev/full")) {
        r = decode({"in.enc", "/dev/full"});
        EXPECT_EQ(r.out, "Error writing /dev/full\n");
        EXPECT_EQ(r.err, program +
                             ": cannot write /dev/full: No space left on device; free some space "
                             "or write somewhere else\n");
        EXPECT_EQ(r.status, 1);
    }
}

// Writing the output would replace the file being read: refused, whatever the spelling.
TEST_P(DecoderCli, SameFileForInputAndOutputIsRefused) {
    const std::string file = marked_file();
    write_file(dir.file("in.enc"), file);
    std::filesystem::create_directory(dir.file("sub"));
    ASSERT_EQ(link(dir.file("in.enc").c_str(), dir.file("hard.enc").c_str()), 0);
    ASSERT_EQ(symlink("in.enc", dir.file("soft.enc").c_str()), 0);
    for (const std::string& output :
         {std::string("in.enc"), std::string("./sub/../in.enc"), dir.file("in.enc"),
          std::string("hard.enc"), std::string("soft.enc")}) {
        SCOPED_TRACE(output);
        const ProcessResult r = decode({"in.enc", output});
        EXPECT_EQ(r.out, "Error: " + output + " is the input file and cannot be the output\n");
        EXPECT_EQ(r.err, std::string(GetParam().program) + ": " + output +
                             " is the input file; give the output another name\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(dir.file("in.enc")), file);
    }
}

INSTANTIATE_TEST_SUITE_P(Decoders, DecoderCli, ::testing::ValuesIn(DECODERS),
                         [](const auto& p) { return std::string(p.param.program); });

// The marks 130 and 138 are also the interlaced files of colour-mapped images (types 1 and 9):
// pyrdec decodes them as asked, and says what they most likely are.
TEST(PyrdecOnAnInterlacedFile, DecodesWithAWarning) {
    TempDir dir;
    for (const int mark : {130, 138}) {
        SCOPED_TRACE(mark);
        image_support::TgaHeader h = image_test::mapped_header(8, 4);
        h.image_type = static_cast<std::uint8_t>(mark);
        write_file(dir.file("in.ilv"), image_test::header_bytes(h) +
                                           test_support::tga_test_colour_map(256) +
                                           std::string(32, 'x'));
        const ProcessResult r =
            run_program(test_support::bin_path("pyrdec"), {dir.file("in.ilv"), dir.file("o")});
        EXPECT_EQ(r.out, DONE);
        EXPECT_EQ(r.err, "pyrdec: " + dir.file("in.ilv") + ": warning: type " +
                             std::to_string(mark) +
                             " also marks an interlaced file of a colour-mapped image; if that "
                             "is what this is, use ilvdec\n");
        EXPECT_EQ(r.status, 0);
        // ilvdec takes the same file without a word.
        const ProcessResult i =
            run_program(test_support::bin_path("ilvdec"), {dir.file("in.ilv"), dir.file("o")});
        EXPECT_EQ(i.out + i.err, DONE);
        EXPECT_EQ(i.status, 0);
    }
}

// The whole chain a stored picture takes: TGA -> pyrenc -> tavik -> untavik -> pyrdec gives the
// image back (the very file, for raw rows without an ID).
TEST(DecoderChain, PyramidCompressedAndRestoredGivesBackTheImage) {
    TempDir dir;
    auto step = [&](const std::string& program, const std::vector<std::string>& args) {
        const ProcessResult r = run_program(test_support::bin_path(program), args);
        EXPECT_EQ(r.status, 0) << program << ": " << r.out << r.err;
        return r.status == 0;
    };
    const std::string sample = dir.file("sample.tga");
    ASSERT_TRUE(step("make_sample_tga", {sample}));
    const std::string photo = dir.file("photo.tga");
    image_test::run_convert({"rose:", "-resize", "320x200!", "-colors", "256", "-type", "Palette",
                             "-compress", "None", photo});
    const std::string drawing = dir.file("drawing_rle.tga");
    image_test::run_convert({"logo:", "-resize", "320x200!", "-colors", "256", "-type", "Palette",
                             "-compress", "RLE", drawing});
    for (const std::string& tga : {sample, photo, drawing}) {
        SCOPED_TRACE(tga);
        const std::string pyr = tga + ".pyr";
        const std::string tvk = tga + ".tvk";
        const std::string back = tga + ".back";
        const std::string out = tga + ".out";
        ASSERT_TRUE(step("pyrenc", {tga, pyr}));
        ASSERT_TRUE(step("tavik", {pyr, tvk}));
        ASSERT_LT(read_file(tvk).size(), read_file(pyr).size());
        ASSERT_TRUE(step("untavik", {tvk, back}));
        ASSERT_TRUE(step("pyrdec", {back, out}));
        const std::string input = read_file(tga);
        EXPECT_TRUE(read_file(out) == restored_image(input));
        if (tga != drawing) {
            EXPECT_TRUE(read_file(out) == input);
        }
    }
}

}  // namespace
