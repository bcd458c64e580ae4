// A test program for the presenters: enters graphics mode, draws a known pattern in known
// colours row by row, waits for a key (or for a key to be pending) and leaves.
//
//   platform_show_pattern wait|pending RESULT_FILE
//
// Writes RESULT_FILE.pid at start, RESULT_FILE.drawn once the last row is written ("drawn in N
// ms": how long the 200 rows took, paced or not), and RESULT_FILE at the end: "key:N" (wait) or
// "pending" (pending).
//
// The pattern: rows 0-49 blue (entry 3); rows 50-199 red (entry 1) on the left half and, on the
// right half, pixel value 0x82, which the pixel mask 7Fh turns into entry 2 (green 32 of 63);
// a white block (entry 4) at rows 150-199, columns 280-319.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/pc/keyboard.h"
#include "platform/pc/vga.h"

namespace {

void write_text(const std::string& path, const std::string& text) {
    if (std::FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
}

void set_entry(int index, int r, int g, int b) {
    platform::port_write(platform::PORT_PALETTE_WRITE_INDEX, static_cast<std::uint8_t>(index));
    platform::port_write(platform::PORT_PALETTE_DATA, static_cast<std::uint8_t>(r));
    platform::port_write(platform::PORT_PALETTE_DATA, static_cast<std::uint8_t>(g));
    platform::port_write(platform::PORT_PALETTE_DATA, static_cast<std::uint8_t>(b));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "wait") != 0 && std::strcmp(argv[1], "pending") != 0)) {
        std::fputs("usage: platform_show_pattern wait|pending RESULT_FILE\n", stderr);
        return 2;
    }
    std::string result = argv[2];
    write_text(result + ".pid", std::to_string(getpid()) + "\n");

    platform::set_video_mode(platform::MODE_GRAPHICS);
    set_entry(1, 63, 0, 0);
    set_entry(2, 0, 32, 0);
    set_entry(3, 0, 0, 63);
    set_entry(4, 63, 63, 63);
    platform::port_write(platform::PORT_PIXEL_MASK, 0x7F);

    const auto drawing_began = std::chrono::steady_clock::now();
    std::uint8_t* frame = platform::frame_memory();
    for (int row = 0; row < platform::FRAME_HEIGHT; ++row) {
        std::uint8_t* p = frame + row * platform::FRAME_WIDTH;
        for (int col = 0; col < platform::FRAME_WIDTH; ++col) {
            std::uint8_t v = row < 50 ? 3 : col < 160 ? 1 : 0x82;
            if (row >= 150 && col >= 280) {
                v = 4;
            }
            p[col] = v;
        }
        platform::frame_rows_written(row, 1);
    }
    const auto drawing_took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - drawing_began);
    write_text(result + ".drawn", "drawn in " + std::to_string(drawing_took.count()) + " ms\n");

    std::string outcome;
    if (std::strcmp(argv[1], "wait") == 0) {
        outcome = "key:" + std::to_string(platform::wait_key());
    } else {
        while (!platform::key_pending()) {
            platform::wait_for_input(platform::KEYBOARD, -1);
        }
        outcome = "pending";
    }
    platform::set_video_mode(platform::MODE_TEXT);
    write_text(result, outcome + "\n");
    return 0;
}
