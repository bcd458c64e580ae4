/*
 * Computes a picture from coordinates alone and writes it as a TGA file, so the same size and type
 * give the same bytes. write_sample_tga emits the header, then the colour map, then the rows, the
 * order in which the format expects them. sample_pixel picks indices that sample_palette gives
 * their colours: the background uses the ramp below 192, the shapes fixed entries above it.
 */
#include "tools/sample_image.h"

#include "image_support/screen.h"

namespace image_support {

namespace {

std::uint8_t clamp_byte(int v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Run-length packets of one row: runs of two or more equal pixels as run packets, the rest as
// raw packets, each at most 128 pixels.
void write_packets(std::FILE* output, const std::uint8_t* row, int width) {
    int i = 0;
    while (i < width) {
        int run = 1;
        while (i + run < width && run < 128 && row[i + run] == row[i]) {
            ++run;
        }
        if (run >= 2) {
            // The top bit marks a run and the low seven bits hold its length less one, hence the
            // limit of 128. Five equal pixels give 0x84 and the pixel value.
            std::fputc(0x80 | (run - 1), output);
            std::fputc(row[i], output);
            i += run;
            continue;
        }
        // A raw packet stops before a pixel that equals its right neighbour, leaving it to start a
        // run. The row 1 2 3 3 becomes 01 01 02, then 81 03.
        int raw = 1;
        while (i + raw < width && raw < 128 &&
               !(i + raw + 1 < width && row[i + raw] == row[i + raw + 1])) {
            ++raw;
        }
        std::fputc(raw - 1, output);
        std::fwrite(row + i, 1, static_cast<std::size_t>(raw), output);
        i += raw;
    }
}

}  // namespace

void sample_palette(PaletteTable& table) {
    for (int i = 0; i < 192; ++i) {
        // Deep blue through cyan and yellow to red.
        const int t = i * 4;  // 0 .. 764
        // Clamping shapes the ramp: entry 0 is (0, 0, 255), entry 128 with t = 512 is (255, 255,
        // 0), and entry 191 is (255, 3, 0).
        table.rgb[i][0] = clamp_byte(t - 256);
        table.rgb[i][1] = clamp_byte(t < 512 ? t / 2 : 255 - (t - 512));
        table.rgb[i][2] = clamp_byte(255 - t / 2);
    }
    for (int i = 192; i < 256; ++i) {
        const int j = i - 192;
        // The masks wrap the products into a byte, scattering the colours; entry 193 is (37, 155,
        // 181).
        table.rgb[i][0] = static_cast<std::uint8_t>((j * 37) & 0xFF);
        table.rgb[i][1] = static_cast<std::uint8_t>((j * 91 + 64) & 0xFF);
        table.rgb[i][2] = static_cast<std::uint8_t>((j * 53 + 128) & 0xFF);
    }
}

std::uint8_t sample_pixel(int x, int y, int width, int height) {
    // A size of zero counts as one, so the divisions below stay defined.
    const int w = width > 0 ? width : 1;
    const int h = height > 0 ? height : 1;
    // A disc left of the centre.
    const int cx = w / 3;
    const int cy = h / 2;
    const int r = (w < h ? w : h) / 4;
    const int dx = x - cx;
    const int dy = y - cy;
    // Shapes are tested in order and the first hit wins. At 320 x 200 the centre is (106, 100) and
    // the radius 50; index 200 fills the inner half of that radius.
    if (dx * dx + dy * dy <= r * r) {
        return static_cast<std::uint8_t>(dx * dx + dy * dy <= r * r / 4 ? 200 : 201);
    }
    // A chequered rectangle on the right.
    if (x >= w * 3 / 5 && x < w * 9 / 10 && y >= h / 5 && y < h * 3 / 5) {
        // Squares of 8 pixels alternate: at (192, 40), 24 + 5 is odd, which gives 221.
        return static_cast<std::uint8_t>(((x / 8 + y / 8) % 2) == 0 ? 220 : 221);
    }
    // A band of stripes along the bottom.
    if (y >= h * 4 / 5) {
        // Stripes are 16 pixels wide and use 240 to 247, repeating every 128 pixels.
        return static_cast<std::uint8_t>(240 + (x / 16) % 8);
    }
    // Background: a diagonal gradient over the ramp with a gentle ripple.
    const int ripple = ((x * 7 + y * 3) % 23) < 3 ? 5 : 0;
    // The remainder keeps the index on the ramp. At 320 x 200, pixel (160, 100) gets 60 + 35 + 0 =
    // 95.
    return static_cast<std::uint8_t>((x * 120 / w + y * 70 / h + ripple) % 192);
}

TgaHeader colour_mapped_header(int width, int height, int image_type) {
    TgaHeader header;
    header.colour_map_type = 1;
    header.image_type = static_cast<std::uint8_t>(image_type);
    header.colour_map_first = 0;
    header.colour_map_length = 256;
    header.colour_map_entry_size = 24;
    header.width = static_cast<std::uint16_t>(width);
    header.height = static_cast<std::uint16_t>(height);
    header.pixel_depth = 8;
    header.image_descriptor = 0x20;  // rows stored from the top
    return header;
}

bool write_sample_tga(std::FILE* output, int width, int height, int image_type) {
    // Checked before anything is written, so a refused call leaves `output` untouched; the width
    // limit also keeps the loop within `row`.
    if (width < 0 || width > FRAME_WIDTH || height < 0 || height > FRAME_HEIGHT ||
        (image_type != 1 && image_type != 9)) {
        return false;
    }
    const TgaHeader header = colour_mapped_header(width, height, image_type);
    std::uint8_t bytes[TGA_HEADER_SIZE];
    encode_header(header, bytes);
    std::fwrite(bytes, 1, TGA_HEADER_SIZE, output);

    PaletteTable table;
    sample_palette(table);
    for (const auto& entry : table.rgb) {
        // TGA stores a colour-map entry as blue, green, red.
        const std::uint8_t bgr[3] = {entry[2], entry[1], entry[0]};
        std::fwrite(bgr, 1, 3, output);
    }

    std::uint8_t row[FRAME_WIDTH];
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            row[x] = sample_pixel(x, y, width, height);
        }
        // Each row is packed by itself, so no packet crosses into the next.
        if (image_type == 9) {
            write_packets(output, row, width);
        } else {
            std::fwrite(row, 1, static_cast<std::size_t>(width), output);
        }
    }
    // The stream's error flag stays set after a failed write, so one test here covers the
    // unchecked calls above.
    return std::ferror(output) == 0;
}

}  // namespace image_support
