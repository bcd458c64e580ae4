/*
 * Turns TGA pictures into bytes and rows that tests can compare. Bytes go into temporary streams,
 * decode_tga reads them through the image support code, and rebuild_pyramid and deinterlace put
 * rearranged pixel rows back in picture order. make_real_images gathers pictures from ImageMagick
 * and edits some at byte level; check_real_images sends each through an encoder program, then
 * checks header, colour map and restored rows against the decoded input. Set-up failures throw,
 * while mismatches are reported as GoogleTest failures. The path of the installed convert is
 * looked up once and kept for the whole process.
 */
#include "image_support/tests/image_test_files.h"

#include <algorithm>

#include <cstdlib>
#include <stdexcept>

#include "image_support/screen.h"
#include "tests/support/process.h"
#include "tools/sample_image.h"

namespace image_test {

using image_support::TgaHeader;

Stream stream_with(const std::string& bytes) {
    std::FILE* f = std::tmpfile();
    if (f == nullptr) {
        throw std::runtime_error("tmpfile failed");
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Needed twice over: reading starts at byte 0, and C requires a reposition between writing and
    // reading on the same stream.
    std::rewind(f);
    return Stream(f);
}

Stream empty_stream() {
    return stream_with("");
}

// Takes the current position as the length, so the stream must stand just after its last written
// byte. Straight from stream_with it stands at 0 and the result is empty, whatever the file holds.
std::string stream_contents(std::FILE* stream) {
    std::fflush(stream);
    const long end = std::ftell(stream);
    std::string bytes(static_cast<std::size_t>(end), '\0');
    std::rewind(stream);
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), stream);
    bytes.resize(got);
    // Back to the end, so that later writes append and a second call sees the full length again.
    std::fseek(stream, 0, SEEK_END);
    return bytes;
}

TgaHeader mapped_header(int width, int height, int image_type) {
    return image_support::colour_mapped_header(width, height, image_type);
}

std::string header_bytes(const TgaHeader& header) {
    test_support::TgaFields f;
    f.id_length = header.id_length;
    f.colour_map_type = header.colour_map_type;
    f.image_type = header.image_type;
    f.colour_map_first = header.colour_map_first;
    f.colour_map_length = header.colour_map_length;
    f.colour_map_entry_size = header.colour_map_entry_size;
    f.x_origin = header.x_origin;
    f.y_origin = header.y_origin;
    f.width = header.width;
    f.height = header.height;
    f.pixel_depth = header.pixel_depth;
    f.descriptor = header.image_descriptor;
    return test_support::tga_header(f);
}

std::string pixel_bytes(const std::vector<Row>& rows) {
    std::string bytes;
    for (const Row& row : rows) {
        bytes.append(row.begin(), row.end());
    }
    return bytes;
}

// Reads in file order: header, ID, colour map, pixels. Each step leaves the stream where the next
// one starts, so none can be moved or left out. Only a short header throws; short pixel data
// clears `complete` instead, and `rows` still gets one entry per header row.
DecodedImage decode_tga(const std::string& bytes) {
    DecodedImage image;
    Stream in = stream_with(bytes);
    if (!image_support::read_image_header(in.get(), image.header)) {
        throw std::runtime_error("short TGA header");
    }
    image_support::skip_image_id(in.get(), image.header.id_length);
    if (image.header.colour_map_type != 0) {
        image_support::read_colour_map(in.get(), image.header, image.palette);
    }
    image_support::PixelReader reader(in.get(), image.header);
    image.complete = true;
    for (int r = 0; r < image.header.height; ++r) {
        Row row(image.header.width);
        // read_row stands left of the && so that it runs even after an earlier short row; the
        // other way round, the first failure would stop all further reading.
        image.complete = reader.read_row(row.data(), row.size()) == row.size() && image.complete;
        image.rows.push_back(row);
    }
    return image;
}

namespace {
std::string convert_path() {
    // Looked up on the first call only. An empty result is kept too, so once convert is not found,
    // every later call throws as well.
    static const std::string path = test_support::find_tool("convert");
    if (path.empty()) {
        throw std::runtime_error("ImageMagick's convert is not installed");
    }
    return path;
}
}  // namespace

void run_convert(const std::vector<std::string>& args) {
    // Labelled as stored, top row first, as the recipe's -auto-orient leaves a picture; a made
    // picture has no orientation of its own, and ImageMagick would label it bottom row first.
    std::vector<std::string> labelled = args;
    if (std::find(args.begin(), args.end(), "-orient") == args.end()) {
        // ImageMagick applies settings to the output named after them, so the label goes just
        // before the last argument, which must be the output path: {"xc:blue", "a.tga"} becomes
        // {"xc:blue", "-orient", "TopLeft", "a.tga"}. `args` must not be empty.
        labelled.insert(labelled.end() - 1, {"-orient", "TopLeft"});
    }
    const test_support::ProcessResult r = test_support::run_program(convert_path(), labelled);
    if (r.status != 0) {
        throw std::runtime_error("convert failed: " + r.err);
    }
}

// The rgb: format has no header and "-" sends it to standard output, so at 8 bits a sample the
// result is width * height * 3 bytes.
std::string imagemagick_rgb(const std::string& path) {
    const test_support::ProcessResult r =
        test_support::run_program(convert_path(), {path, "-depth", "8", "rgb:-"});
    if (r.status != 0) {
        throw std::runtime_error("convert failed: " + r.err);
    }
    return r.out;
}

// Average 100 with difference 5 gives h = 2, upper 103 and lower 98; difference 251 reads as -5,
// so h = -2, upper 98 and lower 103. In both cases upper - lower is the signed difference again.
// Average 250 with difference 20 gives upper 260, which wraps to 4.
void decode_pair(std::uint8_t average, std::uint8_t difference, std::uint8_t& upper,
                 std::uint8_t& lower) {
    const int s = static_cast<std::int8_t>(difference);
    const int h = s / 2;
    int u = average + h;
    int l = average - h;
    // An odd negative s leaves -1 here, not 1, so the test has to be against 0.
    if (s % 2 != 0) {
        if (s >= 0) {
            ++u;
        } else {
            ++l;
        }
    }
    upper = static_cast<std::uint8_t>(u & 0xFF);
    lower = static_cast<std::uint8_t>(l & 0xFF);
}

// The file holds four blocks of q rows: averages, then d3, d1 and d2. d3 splits an average into
// the values of the upper and lower row pair, which d1 and d2 split into single rows, so the d3
// step must come first. With s = 100, d3 = 4, d1 = 2 and d2 = 0 the pair values are 102 and 98,
// and the four rows get 103, 101, 98 and 98.
std::vector<Row> rebuild_pyramid(const std::vector<Row>& file_rows) {
    const std::size_t q = file_rows.size() / 4;
    std::vector<Row> image;
    for (std::size_t k = 0; k < q; ++k) {
        const Row& s = file_rows[k];
        const Row& d3 = file_rows[q + k];
        const Row& d1 = file_rows[2 * q + k];
        const Row& d2 = file_rows[3 * q + k];
        Row r0(s.size()), r1(s.size()), r2(s.size()), r3(s.size());
        for (std::size_t i = 0; i < s.size(); ++i) {
            std::uint8_t u = 0;
            std::uint8_t l = 0;
            decode_pair(s[i], d3[i], u, l);
            decode_pair(u, d1[i], r0[i], r1[i]);
            decode_pair(l, d2[i], r2[i], r3[i]);
        }
        image.push_back(r0);
        image.push_back(r1);
        image.push_back(r2);
        image.push_back(r3);
    }
    return image;
}

std::vector<Row> deinterlace(const std::vector<Row>& file_rows) {
    const std::size_t q = file_rows.size() / 4;
    std::vector<Row> image;
    for (std::size_t r = 0; r < file_rows.size(); ++r) {
        // Image row r lies in block r % 4 at place r / 4. For 8 rows, q is 2 and the file rows are
        // taken in the order 0, 2, 4, 6, 1, 3, 5, 7.
        image.push_back(file_rows[(r % 4) * q + r / 4]);
    }
    return image;
}

std::vector<Row> split_rows(const std::string& bytes, std::size_t offset, int width, int height) {
    std::vector<Row> rows;
    for (int r = 0; r < height; ++r) {
        const std::size_t at = offset + static_cast<std::size_t>(r * width);
        // Checked before the iterators are formed, as they must not pass the end of `bytes`. Bytes
        // after the last row are ignored.
        if (at + static_cast<std::size_t>(width) > bytes.size()) {
            throw std::runtime_error("file too short for its rows");
        }
        rows.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at) + width);
    }
    return rows;
}

::testing::AssertionResult same_rows(const std::vector<Row>& actual,
                                     const std::vector<Row>& expected) {
    // Row counts, and then each row's length, are compared before any element, which keeps the
    // indexing of `expected` in range.
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << actual.size() << " rows instead of " << expected.size();
    }
    for (std::size_t r = 0; r < actual.size(); ++r) {
        if (actual[r].size() != expected[r].size()) {
            return ::testing::AssertionFailure() << "row " << r << " has " << actual[r].size()
                                                 << " bytes instead of " << expected[r].size();
        }
        for (std::size_t i = 0; i < actual[r].size(); ++i) {
            if (actual[r][i] != expected[r][i]) {
                // Widened to int because a std::uint8_t would be streamed as a character.
                return ::testing::AssertionFailure()
                       << "row " << r << " column " << i << ": " << int{actual[r][i]}
                       << " instead of " << int{expected[r][i]};
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// The length field is used as an end bound on entry numbers, not as a count, and is capped at 256.
// First 16, length 256 and 24 bits give 240 entries, 720 bytes; a first entry at or past the bound
// gives 0, as does any entry size but 16 or 24.
std::size_t colour_map_bytes(const TgaHeader& header) {
    const int size = header.colour_map_entry_size;
    if (size != 16 && size != 24) {
        return 0;
    }
    const int bound = header.colour_map_length < 256 ? header.colour_map_length : 256;
    const int entries = bound > header.colour_map_first ? bound - header.colour_map_first : 0;
    return static_cast<std::size_t>(entries * (size == 16 ? 2 : 3));
}

namespace {

std::string imagemagick_tga(const std::string& path, int width, int height, int seed,
                            bool run_length) {
    std::vector<std::string> args = {"-seed",
                                     std::to_string(seed),
                                     "-size",
                                     std::to_string(width) + "x" + std::to_string(height),
                                     "plasma:fractal",
                                     "-blur",
                                     "0x1",
                                     "-colors",
                                     "256",
                                     "-type",
                                     "Palette"};
    if (run_length) {
        args.insert(args.end(), {"-compress", "RLE"});
    }
    // The path goes in last, after any compression option, because run_convert puts its
    // orientation label before the final argument.
    args.push_back(path);
    run_convert(args);
    return test_support::read_file(path);
}

// The same picture with 16-bit colour-map entries (5 bits a component).
std::string with_16_bit_map(const std::string& file) {
    const DecodedImage image = decode_tga(file);
    TgaHeader h = image.header;
    h.colour_map_entry_size = 16;
    std::string map;
    for (int i = h.colour_map_first; i < h.colour_map_length && i < 256; ++i) {
        const auto& e = image.palette.rgb[i];
        // Each component keeps its top 5 bits, with red highest. (255, 128, 8) becomes 31, 16, 1,
        // packed as 0x7E01 and stored low byte first as 01 7E.
        const int w = ((e[0] >> 3) << 10) | ((e[1] >> 3) << 5) | (e[2] >> 3);
        map += static_cast<char>(w & 0xFF);
        map += static_cast<char>(w >> 8);
    }
    // The pixels are found with the old header, whose entry size still matches `file`; `h` already
    // describes the smaller map. They are copied as they are, so run-length packets stay encoded.
    return header_bytes(h) + map + file.substr(18 + h.id_length + colour_map_bytes(image.header));
}

// The same file with an image ID field of `id` bytes.
std::string with_id(const std::string& file, int id) {
    TgaHeader h;
    image_support::decode_header(reinterpret_cast<const std::uint8_t*>(file.data()), h);
    h.id_length = static_cast<std::uint8_t>(id);
    std::string text;
    for (int i = 0; i < id; ++i) {
        text += static_cast<char>('A' + i % 26);
    }
    return header_bytes(h) + text + file.substr(18);
}

// The sample picture with indices 16-255 only and a colour map that starts at entry 16.
std::string sample_from_16(int width, int height) {
    TgaHeader h = mapped_header(width, height, 1);
    h.colour_map_first = 16;
    // Drops entries 0 to 15, 48 bytes, leaving 240 entries. The header's length stays the end
    // bound 256, as colour_map_bytes counts it.
    std::string map = test_support::tga_test_colour_map(256).substr(16 * 3);
    std::string pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The remainder keeps each index within the stored entries 16 to 255: a sample value
            // of 250 becomes 26.
            pixels +=
                static_cast<char>(16 + image_support::sample_pixel(x, y, width, height) % 240);
        }
    }
    return header_bytes(h) + map + pixels;
}

}  // namespace

std::vector<ImageFile> make_real_images(const std::string& dir) {
    std::vector<ImageFile> files;
    auto add = [&](const std::string& name, const std::string& bytes) {
        const std::string path = dir + "/" + name + ".tga";
        // Empty bytes mean that ImageMagick has already written the file under this name, so it is
        // only listed.
        if (!bytes.empty()) {
            test_support::write_file(path, bytes);
        }
        files.push_back({name, path});
    };
    const std::string raw = imagemagick_tga(dir + "/plasma_320x200_raw.tga", 320, 200, 5, false);
    add("plasma_320x200_raw", "");
    const std::string rle = imagemagick_tga(dir + "/plasma_320x200_rle.tga", 320, 200, 6, true);
    add("plasma_320x200_rle", "");
    imagemagick_tga(dir + "/plasma_64x40_rle.tga", 64, 40, 7, true);
    add("plasma_64x40_rle", "");
    // The smallest height the encoders' four-row groups allow, giving one row to each quarter of
    // the output.
    imagemagick_tga(dir + "/plasma_1x4_raw.tga", 1, 4, 8, false);
    add("plasma_1x4_raw", "");
    add("plasma_16bit_map", with_16_bit_map(raw));
    add("plasma_rle_16bit_map", with_16_bit_map(rle));
    add("plasma_id_255", with_id(rle, 255));
    add("plasma_id_200", with_id(raw, 200));
    add("sample_map_from_16", sample_from_16(150, 100));
    return files;
}

Row screen_column(int height) {
    Row column;
    for (int r = 0; r < height; ++r) {
        // A row that get_row leaves unwritten shows up as 0xEE in the column.
        std::uint8_t b = 0xEE;
        image_support::get_row(&b, static_cast<std::int16_t>(r), 1);
        column.push_back(b);
    }
    return column;
}

std::string run_transform(image_support::Transform transform, const std::string& file,
                          image_support::ImageFault expected) {
    auto in = stream_with(file);
    auto out = empty_stream();
    image_support::ImageRun run;
    // A wrong fault is recorded without stopping, so the caller still gets whatever was written.
    EXPECT_EQ(transform(in.get(), out.get(), run).what, expected);
    return stream_contents(out.get());
}

void check_real_images(const std::string& program, int type_offset,
                       std::vector<Row> (*restore)(const std::vector<Row>&)) {
    test_support::TempDir dir;
    for (const ImageFile& image : make_real_images(dir.path())) {
        SCOPED_TRACE(image.name);
        const std::string input = test_support::read_file(image.path);
        const DecodedImage decoded = decode_tga(input);
        ASSERT_TRUE(decoded.complete);
        const std::string output_path = dir.file(image.name + ".out");
        const auto r =
            test_support::run_program(test_support::bin_path(program), {image.path, output_path});
        EXPECT_EQ(r.out, "Done.\n\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        const std::string out = test_support::read_file(output_path);
        const std::size_t map_bytes = colour_map_bytes(decoded.header);
        const int w = decoded.header.width;
        const int h = decoded.header.height;
        // Fatal, because the substr and split_rows calls below rely on this layout. A 320 x 200
        // picture with 256 entries of 24 bits needs 18 + 768 + 64000 = 64786 bytes, run-length
        // input included, since the output rows are unpacked.
        ASSERT_EQ(out.size(), 18 + map_bytes + static_cast<std::size_t>(w * h));
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(static_cast<std::uint8_t>(out[2]), decoded.header.image_type + type_offset);
        EXPECT_EQ(out.substr(3, 15), input.substr(3, 15));
        // The output has no ID, so its map starts at byte 18; in the input it follows the ID, at
        // byte 273 when that is 255 bytes long.
        EXPECT_EQ(out.substr(18, map_bytes),
                  input.substr(18 + decoded.header.id_length, map_bytes));
        EXPECT_TRUE(same_rows(restore(split_rows(out, 18 + map_bytes, w, h)), decoded.rows));
    }
}

}  // namespace image_test
