// Helpers for the image tests: TGA files built byte by byte, files decoded through the image
// support code, files written and read by ImageMagick, and the viewer's rebuilding rule.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "image_support/converter_driver.h"
#include "image_support/tga_header.h"
#include "tests/support/tga_bytes.h"

namespace image_test {

using Row = std::vector<std::uint8_t>;

// A stream holding `bytes`, positioned at its start (a temporary file).
struct StreamCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;
Stream stream_with(const std::string& bytes);
Stream empty_stream();
std::string stream_contents(std::FILE* stream);  // everything written so far

// A colour-mapped 8-bit image header (type 1 unless told), 256 entries of 24 bits from 0.
image_support::TgaHeader mapped_header(int width, int height, int image_type = 1);
// The header's 18 bytes, built by the tests' own TGA builder (tests/support/tga_bytes.h).
std::string header_bytes(const image_support::TgaHeader& header);
// Rows as stored, W bytes each.
std::string pixel_bytes(const std::vector<Row>& rows);

// The TGA file as this code reads it: header, palette, and rows in stored order.
struct DecodedImage {
    image_support::TgaHeader header;
    image_support::PaletteTable palette;
    std::vector<Row> rows;
    bool complete = false;  // every row was delivered in full
};
DecodedImage decode_tga(const std::string& bytes);

// Runs ImageMagick's convert with `args`; throws on failure.
void run_convert(const std::vector<std::string>& args);
// The image's pixels as 8-bit red, green, blue triples, row by row as ImageMagick reads the file
// (in the order the rows are stored, whatever the origin bits say).
std::string imagemagick_rgb(const std::string& path);

// The viewer's rule for one pair: s = difference read as signed, h = s / 2 truncated; upper =
// average + h, lower = average - h (mod 256); when s is odd, 1 more on upper for s >= 0, else on
// lower.
void decode_pair(std::uint8_t average, std::uint8_t difference, std::uint8_t& upper,
                 std::uint8_t& lower);
// The image rebuilt from the pixel rows of a pyramid file (height a multiple of 4).
std::vector<Row> rebuild_pyramid(const std::vector<Row>& file_rows);
// The image's rows back from the pixel rows of an interlaced file (height a multiple of 4).
std::vector<Row> deinterlace(const std::vector<Row>& file_rows);
// The H rows of W bytes that follow `offset` in `bytes`.
std::vector<Row> split_rows(const std::string& bytes, std::size_t offset, int width, int height);

// Success when both hold the same rows; otherwise names the first place they differ.
::testing::AssertionResult same_rows(const std::vector<Row>& actual,
                                     const std::vector<Row>& expected);

// How many colour-map bytes the encoders copy for this header.
std::size_t colour_map_bytes(const image_support::TgaHeader& header);

// Real pictures as TGA files, made in `dir`: ImageMagick's own colour-mapped files of a
// photo-like picture (raw and run-length, 320 x 200 and smaller) and files built from them or
// from the sample picture with a 16-bit colour map, an ID field, and a colour map starting
// above 0. Heights are multiples of 4.
struct ImageFile {
    std::string name;
    std::string path;
};
std::vector<ImageFile> make_real_images(const std::string& dir);

// Column 0 of screen rows 0 .. height - 1.
Row screen_column(int height);

// A whole transform on an image file held in memory: what it wrote (checking what it reported).
std::string run_transform(image_support::Transform transform, const std::string& file,
                          image_support::ImageFault expected);

// Every real image through the encoder `program`, which adds `type_offset` to the image type:
// a clean run, the marked header (ID length 0, the rest unchanged), the colour map copied byte
// for byte, and `restore` applied to the file's pixel rows gives back the image's rows.
void check_real_images(const std::string& program, int type_offset,
                       std::vector<Row> (*restore)(const std::vector<Row>&));

}  // namespace image_test
