// pyrstages <pyramid file> <output prefix>: runs the viewer on the emulated screen, without
// showing anything, and writes the picture after each of its four passes as
// <prefix>-pass1.png .. <prefix>-pass4.png (320 x 240: the screen at 4:3, as the window shows it,
// in the colours the display shows), and the four side by side as <prefix>-sheet.png. All five are
// written to temporaries first and put in place together at the end: a failure leaves every one of
// those paths as it was.
#include <png.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "image_support/image_hints.h"
#include "image_support/image_program.h"
#include "image_support/screen.h"
#include "image_support/tga_header.h"
#include "platform/os/explain.h"
#include "platform/os/files.h"
#include "platform/os/output_file.h"
#include "platform/os/program_help.h"
#include "platform/pc/display.h"
#include "platform/pc/presenter.h"
#include "platform/pc/vga.h"
#include "progressive_viewer/view_pyramid.h"

namespace {

constexpr int PASSES = 4;
constexpr int WIDTH = platform::FRAME_WIDTH;
constexpr int HEIGHT = platform::FRAME_HEIGHT;
// The 200 rows shown at 4:3, each screen pixel 1.2 times as tall as wide.
constexpr int SHOWN_HEIGHT = platform::SHOWN_HEIGHT;
constexpr int SHEET_GAP = 8;
constexpr int SHEET_WIDTH = PASSES * WIDTH + (PASSES - 1) * SHEET_GAP;
constexpr std::uint8_t SHEET_BACKGROUND = 48;

// The screen after one pass: its pixels, and the colour the display shows for each value.
struct Snapshot {
    std::uint8_t frame[platform::FRAME_SIZE];
    platform::Rgb colours[256];
};

Snapshot snapshots[PASSES];
std::uint8_t pass_rgb[SHOWN_HEIGHT][WIDTH][3];
std::uint8_t sheet_rgb[SHOWN_HEIGHT][SHEET_WIDTH][3];

void take_snapshot(int pass, void*) {
    const platform::VgaState& vga = platform::vga();
    Snapshot& s = snapshots[pass - 1];
    std::memcpy(s.frame, vga.frame, sizeof s.frame);
    platform::shown_colours(vga, s.colours);
}

// The screen at 4:3: each of the 240 rows takes the screen row nearest to its centre.
void render(const Snapshot& s) {
    for (int y = 0; y < SHOWN_HEIGHT; ++y) {
        const int source = (2 * y + 1) * HEIGHT / (2 * SHOWN_HEIGHT);
        for (int x = 0; x < WIDTH; ++x) {
            const platform::Rgb& c = s.colours[s.frame[source * WIDTH + x]];
            pass_rgb[y][x][0] = c.r;
            pass_rgb[y][x][1] = c.g;
            pass_rgb[y][x][2] = c.b;
        }
    }
}

// Copies the rendered pass into its cell of the sheet.
void place_on_sheet(int pass) {
    const int left = (pass - 1) * (WIDTH + SHEET_GAP);
    for (int y = 0; y < SHOWN_HEIGHT; ++y) {
        std::memcpy(sheet_rgb[y][left], pass_rgb[y], sizeof pass_rgb[y]);
    }
}

// Writes an RGB image to `file` (the output named `path`); on failure prints why and returns
// false.
bool write_png(std::FILE* file, const std::string& path, const void* rgb, int width, int height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    errno = 0;
    const int ok = png_image_write_to_stdio(&image, file, 0, rgb, width * 3, nullptr);
    if (ok == 0) {
        if (errno != 0) {
            platform::explain_open_failure("pyrstages", path.c_str(), errno, true);
        } else {
            platform::explain("pyrstages", "cannot write %s: %s", path.c_str(), image.message);
        }
    }
    png_image_free(&image);
    return ok != 0;
}

// The message for an output that could not be opened; the status.
int cannot_create(const std::string& path) {
    platform::explain_open_failure("pyrstages", path.c_str(), errno, true);
    return 1;
}

// The message for an output that could not be written or put in place; the status.
int cannot_write(const std::string& path) {
    platform::explain_write_failure("pyrstages", path.c_str(), errno);
    return 1;
}

int run_pyrstages(int argc, char** argv, image_support::ImageRun& run) {
    if (argc != 3) {
        std::fputs("Usage: pyrstages <pyramid file> <output prefix>\n", stderr);
        platform::explain_usage("pyrstages",
                                "the pyramid file to read and the start of the "
                                "pictures' names");
        return 1;
    }
    const char* input_name = argv[1];
    const std::string prefix = argv[2];
    if (prefix.empty()) {
        std::fputs("pyrstages: the output prefix is empty\n", stderr);
        return 1;
    }
    // The pictures go into the prefix's folder, which must be there: checked before the work.
    const std::string first_path = prefix + "-pass1.png";
    struct stat folder {};
    int folder_error = 0;
    if (stat(platform::folder_of(first_path.c_str()).c_str(), &folder) != 0) {
        folder_error = errno;
    } else if (!S_ISDIR(folder.st_mode)) {
        folder_error = ENOTDIR;
    }
    if (folder_error != 0) {
        platform::explain_open_failure("pyrstages", first_path.c_str(), folder_error, true);
        return 1;
    }

    platform::install_presenter(nullptr);
    image_support::begin_image_run(run, "pyrstages", input_name, image_support::ImageRole::viewer);
    platform::FileHandle file = platform::open_file(input_name, "rb");
    if (!file) {
        platform::explain_open_failure("pyrstages", input_name, errno, false);
        return 1;
    }
    std::string paths[PASSES + 1];
    for (int pass = 1; pass <= PASSES; ++pass) {
        paths[pass - 1] = prefix + "-pass" + std::to_string(pass) + ".png";
    }
    paths[PASSES] = prefix + "-sheet.png";
    // A picture written over the pyramid would lose it.
    for (const std::string& path : paths) {
        if (platform::is_regular_file(file.get()) &&
            platform::names_same_file(file.get(), path.c_str())) {
            std::fprintf(stderr, "Error: %s is the input file and cannot be the output\n",
                         path.c_str());
            platform::explain_same_file("pyrstages", path.c_str());
            return 1;
        }
    }

    image_support::set_graphics_mode();
    progressive_viewer::PassHook hook;
    hook.after_pass = take_snapshot;
    image_support::ImageFailure failure;
    try {
        failure = progressive_viewer::view_pyramid(file.get(), run, hook);
    } catch (const image_support::ImageFailure& refusal) {
        // A file larger than the screen: the message too goes to standard error.
        std::fprintf(stderr, "%s\n", image_support::refusal_message(refusal.what));
        image_support::explain_refusal(run, refusal.what);
        return 1;
    }
    file.reset();
    image_support::set_text_mode();
    image_support::explain_viewer_end(run, failure);
    if (failure.failed()) {
        return 1;
    }

    // All five are opened before any is written: one that cannot be stops the run at once.
    platform::OutputFile outputs[PASSES + 1];
    for (int i = 0; i <= PASSES; ++i) {
        if (!outputs[i].open(paths[i].c_str())) {
            return cannot_create(paths[i]);
        }
    }
    std::memset(sheet_rgb, SHEET_BACKGROUND, sizeof sheet_rgb);
    for (int pass = 1; pass <= PASSES; ++pass) {
        render(snapshots[pass - 1]);
        if (!write_png(outputs[pass - 1].stream(), paths[pass - 1], pass_rgb, WIDTH,
                       SHOWN_HEIGHT)) {
            return 1;
        }
        place_on_sheet(pass);
    }
    if (!write_png(outputs[PASSES].stream(), paths[PASSES], sheet_rgb, SHEET_WIDTH, SHOWN_HEIGHT)) {
        return 1;
    }
    // Together: when one of the five cannot be put in place, those placed before it get their
    // old files back.
    int failed = 0;
    if (!platform::OutputFile::commit_all(outputs, PASSES + 1, &failed)) {
        return cannot_write(paths[failed]);
    }
    return 0;
}

constexpr platform::ProgramHelp HELP = {
    "pyrstages", "pyrstages <pyramid file> <output prefix>",
    "Runs the progressive display of pyrview on a pyramid file without showing\n"
    "anything, and writes the screen after each of its four passes as\n"
    "<prefix>-pass1.png .. <prefix>-pass4.png (320 x 240: the 320 x 200 screen at\n"
    "4:3, in the colours the display shows, as the window shows it) and the four\n"
    "side by side as <prefix>-sheet.png. The prefix's folder must exist. Its\n"
    "messages go to standard error."};

}  // namespace

int main(int argc, char** argv) {
    return image_support::run_image_program(run_pyrstages, argc, argv, &HELP);
}
