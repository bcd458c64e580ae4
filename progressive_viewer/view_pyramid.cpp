#include "progressive_viewer/view_pyramid.h"

#include <cerrno>
#include <utility>

#include "image_support/image_hints.h"
#include "image_support/screen.h"
#include "image_support/tga_header.h"
#include "platform/os/explain.h"
#include "platform/os/files.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/live_input.h"
#include "platform/pc/presenter.h"

namespace progressive_viewer {

namespace {

using image_support::FRAME_HEIGHT;
using image_support::FRAME_WIDTH;
using image_support::get_row;
using image_support::put_row;

void after_pass(const PassHook& hook, int pass) {
    if (hook.after_pass != nullptr) {
        hook.after_pass(pass, hook.context);
    }
}

// Next group start: g + 4, as a 16-bit row number (g stays below 200 + 4).
std::int16_t next_group(std::int16_t g) {
    return static_cast<std::int16_t>(g + 4);
}

std::int16_t row_at(std::int16_t g, int offset) {
    return static_cast<std::int16_t>(g + offset);
}

}  // namespace

void refine_rows(const std::uint8_t* difference, std::uint8_t* upper, std::uint8_t* lower,
                 std::int16_t width) {
    for (std::int16_t i = 0; i < width; ++i) {
        const int d = static_cast<std::int8_t>(difference[i]);
        const int half = d / 2;  // truncated toward zero
        int up = upper[i] + half;
        int low = lower[i] - half;
        if (d % 2 != 0) {
            if (d >= 0) {
                ++up;
            } else {
                ++low;
            }
        }
        upper[i] = static_cast<std::uint8_t>(up & 0xFF);
        lower[i] = static_cast<std::uint8_t>(low & 0xFF);
    }
}

// How passes 2 to 4 refine a group of four rows: the rows (as offsets within the group) that
// the upper and lower buffers are fetched from, and the first of the `copies` rows each is stored
// to afterwards, the upper buffer first.
struct Refinement {
    int upper_from;
    int lower_from;
    int upper_to;
    int lower_to;
    int copies;
};
constexpr Refinement REFINEMENTS[3] = {
    {0, 2, 0, 2, 2},  // pass 2: the group splits into its upper and lower pair
    {0, 1, 0, 1, 1},  // pass 3: the upper pair becomes exact
    {2, 3, 2, 3, 1},  // pass 4: the lower pair becomes exact
};

std::uint32_t draw_passes(std::FILE* file, std::uint16_t row_width, std::uint16_t row_count,
                          std::uint8_t* difference, const PassHook& hook) {
    std::uint8_t upper[FRAME_WIDTH];
    std::uint8_t lower[FRAME_WIDTH];
    const std::int16_t width = static_cast<std::int16_t>(row_width);
    const std::int16_t height = static_cast<std::int16_t>(row_count);
    const std::size_t row_bytes = row_width;
    std::uint32_t bytes_read = 0;
    auto read_difference_row = [&] {
        bytes_read += static_cast<std::uint32_t>(std::fread(difference, 1, row_bytes, file));
    };

    // Pass 1: each group's coarse row, four times.
    for (std::int16_t g = 0; g < height; g = next_group(g)) {
        read_difference_row();
        put_row(difference, row_at(g, 0), width);
        put_row(difference, row_at(g, 1), width);
        put_row(difference, row_at(g, 2), width);
        put_row(difference, row_at(g, 3), width);
    }
    after_pass(hook, 1);

    // Passes 2 to 4: read the difference row, fetch the upper and the lower row, refine, store.
    for (int pass = 2; pass <= 4; ++pass) {
        const Refinement& r = REFINEMENTS[pass - 2];
        for (std::int16_t g = 0; g < height; g = next_group(g)) {
            read_difference_row();
            get_row(upper, row_at(g, r.upper_from), width);
            get_row(lower, row_at(g, r.lower_from), width);
            refine_rows(difference, upper, lower, width);
            for (int c = 0; c < r.copies; ++c) {
                put_row(upper, row_at(g, r.upper_to + c), width);
            }
            for (int c = 0; c < r.copies; ++c) {
                put_row(lower, row_at(g, r.lower_to + c), width);
            }
        }
        after_pass(hook, pass);
    }

    return bytes_read;
}

image_support::ImageFailure view_pyramid(std::FILE* file) {
    image_support::ImageRun run;
    return view_pyramid(file, run, PassHook{});
}

image_support::ImageFailure view_pyramid(std::FILE* file, const PassHook& hook) {
    image_support::ImageRun run;
    return view_pyramid(file, run, hook);
}

image_support::ImageFailure view_pyramid(std::FILE* file, image_support::ImageRun& run,
                                         const PassHook& hook) {
    image_support::TgaHeader header;
    // The palette table, and once the palette is loaded the difference row (first `width` bytes).
    image_support::PaletteTable table;

    if (!image_support::read_image_header(file, header)) {
        image_support::note_image_start(run, file, nullptr);
        return image_support::ImageFailure{image_support::ImageFault::short_header};
    }
    image_support::note_image_start(run, file, &header);
    // The row buffers and the screen hold at most 320 x 200; a larger file is refused before
    // anything else is read.
    if (header.width > FRAME_WIDTH || header.height > FRAME_HEIGHT) {
        image_support::fatal(image_support::ImageFault::too_large);
    }
    image_support::skip_image_id(file, header.id_length);
    if (header.colour_map_type != 0) {
        image_support::read_colour_map(file, header, table);
        image_support::load_palette(table);
    }

    // Pixel bytes the file must hold after the colour map; reads past them (the last group of a
    // height that is not a multiple of 4) may come up empty.
    const std::uint32_t bytes_needed = std::uint32_t{header.width} * header.height;
    const std::uint32_t bytes_read =
        draw_passes(file, header.width, header.height, &table.rgb[0][0], hook);
    if (bytes_read < bytes_needed) {
        return image_support::ImageFailure{image_support::ImageFault::pixels_short, 0, bytes_read};
    }
    return image_support::NO_FAILURE;
}

int run_viewer(int argc, char** argv, image_support::ImageRun& run) {
    if (argc <= 1) {
        std::fputs("Must specify a filename\n", stdout);
        std::fputs("\n", stdout);
        platform::explain_usage("pyrview", "the pyramid file to show");
        return 1;
    }
    const char* name = argv[argc - 1];
    image_support::begin_image_run(run, "pyrview", name, image_support::ImageRole::viewer);
    platform::FileHandle opened = platform::open_file(name, "rb");
    if (!opened) {
        const int error = errno;
        std::printf("Error opening %s\n", name);
        platform::explain_open_failure("pyrview", name, error, false);
        return 1;
    }
    // The file on standard input (`... | pyrview /dev/stdin`): the keys come from the terminal.
    if (platform::is_standard_input(opened.get())) {
        platform::take_keys_from_terminal();
    }
    // A file still arriving is read as it comes, the screen and the keys alive meanwhile; once
    // the window is closed there is nothing left to show, and the rest is not waited for.
    platform::ArrivingInput file(std::move(opened), platform::ArrivingInput::OnClose::stop_reading);
    platform::set_shown_file(name);
    platform::set_key_left_for_shell(true);
    image_support::set_graphics_mode();
    const image_support::ImageFailure failure = view_pyramid(file.get(), run, PassHook{});
    file.reset();
    // The key stays pending for whoever reads the keyboard next.
    while (!platform::key_pending()) {
        platform::wait_for_input(platform::KEYBOARD, -1);
    }
    image_support::set_text_mode();
    if (file.ended_by_close()) {
        platform::explain("pyrview",
                          "%s: the window was closed while the file was still arriving, so the "
                          "picture was not complete; keep the window open until it is",
                          name);
        return 1;
    }
    image_support::explain_viewer_end(run, failure);
    return failure.failed() ? 1 : 0;
}

}  // namespace progressive_viewer
