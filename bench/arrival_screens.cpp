// arrival_screens <order> <file> <bytes>...: what the screen shows while a file arrives, for
// bench/experiment. For each byte count given (in ascending order) it writes to standard output
// the picture on the emulated 320 x 200 screen at the moment the first that many bytes of the
// file have arrived and the program waits for the next one: 320 x 200 pixels of red, green and
// blue bytes, row by row, in the colours the display shows. Orders:
//
//   pyramid     the viewer itself (view_pyramid) on a pyramid file: its passes, the current one
//               drawn as far as the rows that have arrived;
//   interlace   an interlaced file shown as its rows arrive: each row on its image row and
//               repeated down to the next row received;
//   sequential  the image's rows top down (a TGA of raw rows, such as pyrdec writes); rows not
//               yet received are black.
//
// The file is read through a stream that hands out its bytes only up to the next count: when
// the reader asks for more, it is waiting for the bytes that have not arrived, and the screen
// is taken. Nothing is shown and no key is waited for.
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/prefix_args.h"
#include "image_support/converter_driver.h"
#include "image_support/image_program.h"
#include "image_support/screen.h"
#include "image_support/tga_header.h"
#include "interlace_encoder/deinterlace.h"
#include "platform/pc/display.h"
#include "platform/pc/presenter.h"
#include "platform/pc/vga.h"
#include "progressive_viewer/view_pyramid.h"

namespace {

constexpr std::size_t MAX_FILE = 1 << 20;

enum class Order { pyramid, interlace, sequential };

std::uint8_t file_bytes[MAX_FILE];
std::size_t file_size = 0;
std::size_t position = 0;

std::size_t cuts[bench::MAX_CUTS];
int cut_count = 0;
int next_cut = 0;

Order order = Order::pyramid;
// The plain orders: the image rows that have arrived, and the screen rows drawn from them.
bool arrived[image_support::FRAME_HEIGHT];
bool drawn[image_support::FRAME_HEIGHT];
bool write_failed = false;

std::uint8_t screen_rgb[platform::FRAME_HEIGHT][platform::FRAME_WIDTH][3];

// The screen as shown; for the two plain orders, rows not yet received are black.
void take_screen() {
    const platform::VgaState& vga = platform::vga();
    platform::Rgb colours[256];
    platform::shown_colours(vga, colours);
    for (int y = 0; y < platform::FRAME_HEIGHT; ++y) {
        const bool blank = order != Order::pyramid && !drawn[y];
        for (int x = 0; x < platform::FRAME_WIDTH; ++x) {
            const platform::Rgb c =
                blank ? platform::Rgb{} : colours[vga.frame[y * platform::FRAME_WIDTH + x]];
            screen_rgb[y][x][0] = c.r;
            screen_rgb[y][x][1] = c.g;
            screen_rgb[y][x][2] = c.b;
        }
    }
    if (std::fwrite(screen_rgb, sizeof screen_rgb, 1, stdout) != 1) {
        write_failed = true;
    }
}

// The reader wants bytes from `position` on: every count reached so far has arrived in full.
void take_screens_up_to(std::size_t reached) {
    while (next_cut < cut_count && cuts[next_cut] <= reached) {
        take_screen();
        ++next_cut;
    }
}

ssize_t arriving_read(void*, char* buffer, std::size_t size) {
    // At the end the reader waits for bytes that never come: every count has arrived.
    take_screens_up_to(position < file_size ? position : static_cast<std::size_t>(-1));
    std::size_t end = file_size;
    if (next_cut < cut_count && cuts[next_cut] < end) {
        end = cuts[next_cut];
    }
    const std::size_t n = end - position < size ? end - position : size;
    std::memcpy(buffer, file_bytes + position, n);
    position += n;
    return static_cast<ssize_t>(n);
}

// Rows of a plain file as they arrive: file row s goes to image row `row_of(s)` and down to the
// next row received.
void show_rows_as_they_arrive(std::FILE* file) {
    image_support::TgaHeader header;
    if (!image_support::read_image_header(file, header)) {
        return;
    }
    if (header.width > image_support::FRAME_WIDTH || header.height > image_support::FRAME_HEIGHT) {
        image_support::fatal(image_support::ImageFault::too_large);
    }
    image_support::skip_image_id(file, header.id_length);
    if (header.colour_map_type != 0) {
        image_support::PaletteTable table;
        image_support::read_colour_map(file, header, table);
        image_support::load_palette(table);
    }
    const int width = header.width;
    const int height = header.height;
    std::uint8_t row[image_support::FRAME_WIDTH];
    for (int s = 0; s < height; ++s) {
        if (std::fread(row, 1, static_cast<std::size_t>(width), file) !=
            static_cast<std::size_t>(width)) {
            return;
        }
        const int r =
            order == Order::interlace ? interlace_encoder::deinterlaced_row(s, height) : s;
        arrived[r] = true;
        for (int y = r; y < height && (y == r || (order == Order::interlace && !arrived[y])); ++y) {
            image_support::put_row(row, static_cast<std::int16_t>(y),
                                   static_cast<std::int16_t>(width));
            drawn[y] = true;
        }
    }
}

int run(int argc, char** argv, image_support::ImageRun&) {
    if (argc < 4) {
        std::fputs("Usage: arrival_screens pyramid|interlace|sequential <file> <bytes>...\n",
                   stderr);
        return 1;
    }
    const std::string order_name = argv[1];
    if (order_name == "pyramid") {
        order = Order::pyramid;
    } else if (order_name == "interlace") {
        order = Order::interlace;
    } else if (order_name == "sequential") {
        order = Order::sequential;
    } else {
        std::fprintf(stderr, "arrival_screens: unknown order %s\n", argv[1]);
        return 1;
    }
    cut_count = argc - 3;
    if (!bench::parse_counts("arrival_screens", argv + 3, cut_count, cuts) ||
        !bench::read_whole_file("arrival_screens", argv[2], file_bytes, MAX_FILE, file_size)) {
        return 1;
    }

    platform::install_presenter(nullptr);
    cookie_io_functions_t io = {};
    io.read = arriving_read;
    std::FILE* file = fopencookie(nullptr, "rb", io);
    if (file == nullptr) {
        std::fputs("arrival_screens: cannot open the arriving stream\n", stderr);
        return 1;
    }
    image_support::set_graphics_mode();
    if (order == Order::pyramid) {
        progressive_viewer::view_pyramid(file);
    } else {
        show_rows_as_they_arrive(file);
    }
    std::fclose(file);
    // Counts the reader never waited for: the whole file was in.
    take_screens_up_to(static_cast<std::size_t>(-1));
    image_support::set_text_mode();
    if (std::fflush(stdout) != 0 || write_failed) {
        std::fputs("arrival_screens: cannot write the screens\n", stderr);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return image_support::run_image_program(run, argc, argv);
}
